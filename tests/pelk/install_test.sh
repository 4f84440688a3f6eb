#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs programs
# against the installed package: with find_package(PelkTTA) (shared and
# static) and with pkg-config; and runs the installed pelk.
# Usage: install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX
set -euo pipefail
build=$1 consumer=$2 cxx=$3
work=$(mktemp -d /tmp/pelk-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/tta/codec.h bin/pelk share/man/man1/pelk.1; do
  [[ -e $prefix/$f ]] || { echo "not installed: $f"; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name 'libtta_codec.so' | head -1)")
[[ -e $libdir/libtta_codec.a ]] || { echo "static library not installed"; exit 1; }

# CMake package.
cmake -S "$consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/cmake-build/consumer_shared"
"$work/cmake-build/consumer_static"

# pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
"$cxx" -std=c++17 "$consumer/consumer.cpp" -o "$work/consumer_pc" $(pkg-config --cflags --libs pelk-tta) \
  -Wl,-rpath,"$libdir"
"$work/consumer_pc"

# The installed tool, with the component found beside the library.
"$prefix/bin/pelk" --version
if [[ -e $libdir/libPelkNative.so ]]; then
  "$work/consumer_pc" >/dev/null
  python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", int(9000 * math.sin(i / 20)), int(7000 * math.sin(i / 31)))
                           for i in range(30000)))
PY
  "$prefix/bin/pelk" -q encode "$work/tone.wav"
  "$prefix/bin/pelk" -q decode --via-component "$work/tone.tta" -o "$work/back.wav"
  cmp "$work/tone.wav" "$work/back.wav"
  echo "installed pelk and component ok"
fi
