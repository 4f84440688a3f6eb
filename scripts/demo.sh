#!/usr/bin/env bash
# The main job in one command: installs what is needed (Debian 12, as root or
# with sudo), builds pelk, and runs it on a short sample it makes, or on the
# audio file you name: encode, test, inspect, decode back, and compare every
# sample of the result with the original, showing sizes and speed.
# Your file is only read; everything made goes to build-demo/demo/.
# Usage: scripts/demo.sh [FILE]
set -euo pipefail

input=""
if (($#)); then
  [[ -f $1 ]] || { echo "demo: $1: no such file" >&2; exit 2; }
  input=$(realpath "$1")
fi
cd "$(dirname "$0")/.."

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

step "Installing what is needed"
# The build and pelk's libraries only: no test or benchmark toolchain.
scripts/deps.sh demo

step "Building pelk (Release, build-demo/)"
mkdir -p build-demo
log=build-demo/demo-build.log
if ! { cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DPELK_BUILD_TESTS=OFF -DPELK_BUILD_BENCH=OFF -DPELK_BUILD_EXAMPLES=OFF -DPELK_BUILD_FUZZ=OFF &&
       cmake --build build-demo --parallel "$(nproc)" --target pelk; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "demo: the build failed; the whole log is in $log" >&2
  exit 1
fi
pelk=$PWD/build-demo/tools/pelk/pelk
work=$PWD/build-demo/demo
mkdir -p "$work"

if [[ -z $input ]]; then
  step "Making a sample: 10 s of stereo 16-bit music-like sound"
  input=$work/sample.wav
  python3 - "$input" <<'PY'
import math, random, struct, sys, wave

rate, seconds = 44100, 10
random.seed(7)
# A slow chord progression with a plucked melody over it: tones with
# harmonics, decaying envelopes, a little stereo spread and some noise.
chords = [(220.0, 277.18, 329.63), (196.0, 246.94, 293.66), (174.61, 220.0, 261.63), (196.0, 246.94, 311.13)]
melody = [659.25, 587.33, 523.25, 587.33, 659.25, 783.99, 659.25, 523.25]
frames = bytearray()
two_pi = 2 * math.pi
for i in range(rate * seconds):
    t = i / rate
    chord = chords[int(t / 2.5) % len(chords)]
    pad = sum(math.sin(two_pi * f * t) + 0.3 * math.sin(two_pi * 2 * f * t) for f in chord) / 4.0
    pad *= 0.55 + 0.45 * math.sin(two_pi * 0.2 * t)
    beat = t * 4 % 1.0
    note = melody[int(t * 4) % len(melody)]
    pluck = math.exp(-6 * beat) * (math.sin(two_pi * note * t) + 0.5 * math.sin(two_pi * 2 * note * t)
                                   + 0.25 * math.sin(two_pi * 3 * note * t))
    noise = random.uniform(-1, 1) * 0.01
    left = 0.45 * pad + 0.35 * pluck + noise
    right = 0.45 * pad * 0.9 + 0.35 * pluck * 1.1 + noise
    frames += struct.pack("<hh", int(max(-1, min(1, left)) * 32000), int(max(-1, min(1, right)) * 32000))
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(bytes(frames))
PY
  echo "made $input"
fi

name=$(basename "${input%.*}")
tta=$work/$name.tta
back=$work/$name.decoded.wav
now() { date +%s.%N; }

step "Encoding (with --verify)"
t0=$(now)
"$pelk" encode --force --verify "$input" -o "$tta"
t1=$(now)

step "Testing the stream"
"$pelk" test "$tta"

step "What the stream holds"
"$pelk" info "$tta"

step "Decoding back to WAV"
t2=$(now)
"$pelk" decode --force "$tta" -o "$back"
t3=$(now)

step "Comparing every sample with the original"
"$pelk" compare "$input" "$back"

step "Summary"
in_size=$(stat -c %s "$input")
tta_size=$(stat -c %s "$tta")
python3 - "$in_size" "$tta_size" "$t0" "$t1" "$t2" "$t3" <<'PY'
import sys
inp, tta, t0, t1, t2, t3 = (float(x) for x in sys.argv[1:])
print(f"original {inp / 1e6:.2f} MB, TTA {tta / 1e6:.2f} MB ({100 * tta / inp:.1f}% of the original)")
print(f"encode with verify {t1 - t0:.2f} s, decode {t3 - t2:.2f} s (wall clock, with start-up)")
PY
echo "The decoded samples are identical to the original. Files are in $work/"
