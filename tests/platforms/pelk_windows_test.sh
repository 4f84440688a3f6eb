#!/usr/bin/env bash
# pelk.exe under Wine, with Windows' own semantics: round trips, the safety
# rows (no replacing without -f, a read-only or open target, damage exits 1,
# a killed run leaves nothing), names Windows refuses, wildcards expanded by
# pelk itself, and names in several scripts.
# Usage: pelk_windows_test.sh WINE_RUN PELK_EXE HOLD_OPEN_EXE
set -uo pipefail
wine_run=$1 pelk=$2 hold_open=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/pelk-windows.XXXXXX")
own_prefix=
if [[ -z ${PELK_WINEPREFIX:-} ]]; then
    # One prefix for every run here: a file held open by one program must
    # be seen by the next (one Wine server).
    own_prefix=$work/prefix
    mkdir -p "$own_prefix"
    export PELK_WINEPREFIX=$own_prefix
fi
cleanup() {
    [[ -n $own_prefix ]] && WINEPREFIX=$own_prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

failures=0 rows=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# pelk ARGS...: exit status in $status, standard error in $err, output in $out.
pelk() {
    out=$(timeout 120 "$wine_run" "$pelk" "$@" 2>"$work/err"); status=$?
    err=$(<"$work/err")
}
# row NAME EXPECTED_STATUS MESSAGE_PART: checks the last pelk run.
row() {
    rows=$((rows + 1))
    [[ $status == "$2" ]] || { fail "$1: exit status $status, not $2 ($err)"; return; }
    [[ -z $3 || $err == *"$3"* ]] || fail "$1: no \"$3\" in: $err"
}
same() { cmp -s "$1" "$2" || fail "$3: $1 and $2 differ"; }

# A WAV of sine and noise: 16-bit stereo, 2 s.
/usr/bin/python3 - <<'PY'
import math, random, struct
random.seed(7)
rate, n = 44100, 88200
frames = bytearray()
for i in range(n):
    for c in range(2):
        v = int(12000 * math.sin(2 * math.pi * (440 + 110 * c) * i / rate) + random.randint(-300, 300))
        frames += struct.pack('<h', v)
head = b'RIFF' + struct.pack('<I', 36 + len(frames)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 2, rate, rate * 4, 4, 16)
open('song.wav', 'wb').write(head + b'data' + struct.pack('<I', len(frames)) + frames)
PY

echo "-- round trip, test, info, compare, tag"
pelk encode song.wav; row "encode" 0 ""
cp song.tta plain.tta
pelk decode -o back.wav song.tta; row "decode" 0 ""
same song.wav back.wav "decode"
pelk test song.tta; row "test" 0 "OK"
pelk info song.tta; row "info" 0 ""
[[ $out == *"44100 Hz, 16 bit, 2 channels"* ]] || fail "info: $out"
pelk compare song.wav song.tta; row "compare" 0 ""
pelk tag -T "ARTIST=Ñandú 楽団" song.tta; row "tag" 0 ""
pelk tag song.tta; row "tag read back" 0 ""
[[ $out == *"ARTIST=Ñandú 楽団"* ]] || fail "tag read back: $out"
timeout 120 "$wine_run" "$pelk" decode -q -c plain.tta > piped.wav 2>"$work/err"; status=$? err=$(<"$work/err")
row "decode to standard output" 0 ""
same song.wav piped.wav "decode to standard output"
pelk encode -q -o piped.tta - < song.wav; row "encode from standard input" 0 ""
pelk decode -q -o piped-back.wav piped.tta; same song.wav piped-back.wav "a pipe in and out"

echo "-- W64 through pelk's own reader and writer"
# song.wav's samples as W64, with a chunk after the data that is not a
# multiple of 8 bytes (its padding follows).
/usr/bin/python3 - <<'PY'
import struct
wav = open('song.wav', 'rb').read()
guid = lambda tag: tag + bytes.fromhex('f3acd3118cd100c04f8edb8a')
fmt, data = wav[20:36], wav[44:]
chunk = lambda g, body: g + struct.pack('<Q', 24 + len(body)) + body + bytes(-len(body) % 8)
body = chunk(guid(b'fmt '), fmt) + chunk(guid(b'data'), data) + chunk(guid(b'note'), b'kept')
riff = b'riff' + bytes.fromhex('2e91cf11a5d628db04c10000')
open('song.w64', 'wb').write(riff + struct.pack('<Q', 40 + len(body)) + guid(b'wave') + body)
PY
pelk encode -o w64.tta song.w64; row "encode W64" 0 ""
pelk decode -o w64-back.w64 w64.tta; row "decode to W64, its chunks kept" 0 ""
same song.w64 w64-back.w64 "W64 to W64"
pelk decode -o w64-back.wav w64.tta; row "decode W64's stream to WAV" 0 ""
same song.wav w64-back.wav "W64 to WAV"
pelk decode -o plain.w64 plain.tta; row "decode to W64 by pelk's own writer" 0 ""
pelk encode -o plain-w64.tta plain.w64; row "encode pelk's own W64" 0 ""
pelk decode -o plain-w64.wav plain-w64.tta; row "decode it to WAV" 0 ""
same song.wav plain-w64.wav "own W64 to WAV"
pelk compare song.w64 plain.w64; row "compare two W64 files" 0 ""

echo "-- safety"
cp song.tta kept.tta
pelk encode -o kept.tta song.wav; row "no replacing without -f" 1 "already exists"
pelk encode -f -o kept.tta song.wav; row "-f replaces" 0 ""
cp song.tta readonly.tta; chmod a-w readonly.tta
pelk encode -f -o readonly.tta song.wav; row "read-only attribute" 1 "read-only"
same song.tta readonly.tta "read-only attribute"
chmod u+w readonly.tta
cp song.tta held.tta
timeout 120 "$wine_run" "$hold_open" held.tta ready stop &
holder=$!
for _ in $(seq 100); do [[ -e ready ]] && break; sleep 0.1; done
[[ -e ready ]] || fail "hold_open did not start"
pelk encode -f -o held.tta song.wav; row "an open target" 1 "open in another program"
touch stop; wait "$holder"
same song.tta held.tta "an open target"
cp song.tta damaged.tta
printf '\xff\x00\xff\x00' | dd of=damaged.tta bs=1 seek=20000 conv=notrunc status=none
pelk test damaged.tta; row "damage" 1 ""
printf 'fLaCnot really' > fake.flac
pelk encode fake.flac; row "FLAC named as missing" 1 "FLAC input is not available in this build"
for name in "dot." "space " "NUL.tta" "con" "COM1.tta" "aux.x.tta"; do
    pelk encode -o "$name" song.wav; row "refused output name '$name'" 1 "not written"
done
mkdir killed
( (head -c 200000 song.wav; sleep 30) | timeout -s KILL 5 "$wine_run" "$pelk" encode -o killed/out.tta - ) 2>/dev/null
sleep 1
[[ -z $(ls -A killed) ]] || fail "a killed run left: $(ls -A killed)"
rows=$((rows + 1))

echo "-- wildcards and names"
mkdir names && cd names || exit 1
names=("Привет мир" "日本語の歌" "emoji 🎵🎶" "café" $'cafe\xcc\x81 combining' "b second" "a first")
for n in "${names[@]}"; do cp ../song.wav "$n.wav"; done
cp ../song.wav .hidden.wav
pelk encode '*.wav'; row "*.wav expanded" 0 ""
for n in "${names[@]}"; do
    [[ -f "$n.tta" ]] || fail "*.wav: no $n.tta"
done
[[ ! -e .hidden.tta ]] || fail "*.wav took a name starting with a dot"
order=$(grep -o '^[^>]*\.wav ->' <<<"$err" | sed 's/ ->$//; s/^file [0-9]* of [0-9]*: //' | tr '\n' '|')
expected=$(printf '%s.wav\n' "${names[@]}" | LC_ALL=C sort | tr '\n' '|')
[[ $order == "$expected" ]] || fail "*.wav order: $order, not $expected"
for n in "${names[@]}"; do
    pelk decode -f -o "$n.out.wav" "$n.tta"; row "decode '$n'" 0 ""
    same ../song.wav "$n.out.wav" "decode '$n'"
done
for n in "${names[@]}"; do
    # The library opens the name itself here (the tags).
    pelk info "$n.tta"; row "info '$n'" 0 ""
    [[ $out != *unreadable* ]] || fail "info '$n': $out"
done
pelk encode 'none*.wav'; row "a pattern that matches nothing" 1 "No such file"
# Files that pelk reads by a name given inside an option.
printf '%s.wav\n' "Привет мир" > "список.txt"
pelk encode -f --files-from "список.txt"; row "--files-from with a Cyrillic name" 0 ""
printf 'Ñandú 楽団' > "ноты 日本.txt"
pelk tag --tag-from-file "COMMENT=ноты 日本.txt" "Привет мир.tta"; row "--tag-from-file with a non-ASCII name" 0 ""
pelk tag "Привет мир.tta"; [[ $out == *"Ñandú 楽団"* ]] || fail "--tag-from-file: the value read back is: $out"
# The console: Wine gives a terminal one; pelk's text reaches it as UTF-16
# and comes out as the same UTF-8 (emoji aside: Wine's terminal console
# shows a character outside the BMP as two replacement marks). The pty
# stays open a moment after pelk ends: Wine's console writes to it after.
if command -v script >/dev/null; then
    script -qec "timeout 120 $wine_run $pelk info 'Привет мир.tta' '日本語の歌.tta'; sleep 1" ../typescript >/dev/null 2>&1
    # Wine's console moves the cursor over a space instead of writing one:
    # the text is compared without its sequences and spaces.
    shown=$(sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g; s/ //g' ../typescript)
    rows=$((rows + 1))
    [[ $shown == *"Приветмир.tta:"* && $shown == *"日本語の歌.tta:"* ]] || fail "console output: $shown"
fi
cd ..

echo "$((rows - failures)) passed, $failures failed"
((failures == 0))
