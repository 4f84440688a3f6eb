#!/bin/sh
# The example against pelk: usage run_example.sh MAKE_WAV PELK EXAMPLE
set -eu
make_wav=$1 pelk=$2 example=$3
dir=$(mktemp -d "${TMPDIR:-/tmp}/pelk-example.XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$make_wav" "$dir/a.wav" 3 2 16 44100 >/dev/null
"$pelk" -q encode "$dir/a.wav" -o "$dir/a.tta"
for first in 0 50000; do
    "$example" "$dir/a.tta" "$dir/example.raw" "$first" 3
    "$pelk" -q decode --raw --skip "${first}s" "$dir/a.tta" -o "$dir/pelk.raw"
    cmp "$dir/example.raw" "$dir/pelk.raw"
    rm -f "$dir/pelk.raw"
done
echo "example decodes as pelk does"
