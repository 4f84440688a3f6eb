#!/usr/bin/env bash
# Valgrind's memcheck over one full encode and decode: the round-trip
# program (codec and component), then pelk encoding and decoding a file.
# Any invalid access, use of uninitialised memory or leak fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/deps.sh core tools check

# The plain build that .ci/run made first has these programs with the same
# options; a run of this stage alone makes its own.
build_dir=${PELK_NATIVE_BUILD_DIR:-build}
if [[ ! -f $build_dir/CMakeCache.txt ]]; then
  build_dir=build-hostile
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_WERROR=ON \
    -DPELK_BUILD_BENCH=OFF -DPELK_BUILD_EXAMPLES=OFF -DPELK_BUILD_FUZZ=OFF
fi
cmake --build "$build_dir" --parallel "$(nproc)" --target hostile_memcheck_roundtrip pelk

memcheck=(valgrind --quiet --error-exitcode=99 --leak-check=full
          --errors-for-leak-kinds=definite,indirect,possible --show-leak-kinds=definite,indirect,possible
          --track-origins=yes)

echo "memcheck: round trip through the codec and the component"
"${memcheck[@]}" "$build_dir/tests/hostile/hostile_memcheck_roundtrip"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/in.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(22050)
    frames = bytearray()
    for i in range(22050 * 3):
        for c in range(2):
            frames += struct.pack("<h", int(9000 * math.sin(0.01 * i * (c + 1))) + (i * 7919 % 61) - 30)
    w.writeframes(bytes(frames))
PY
pelk=$build_dir/tools/pelk/pelk
echo "memcheck: pelk encode, test, decode"
"${memcheck[@]}" "$pelk" -q encode "$work/in.wav" -o "$work/a.tta"
"${memcheck[@]}" "$pelk" -q test "$work/a.tta"
"${memcheck[@]}" "$pelk" -q decode "$work/a.tta" -o "$work/out.wav"
cmp <(tail -c $((22050 * 3 * 4)) "$work/in.wav") <(tail -c $((22050 * 3 * 4)) "$work/out.wav")
echo "memcheck: clean"
