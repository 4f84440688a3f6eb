#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs programs
# against the installed package, as users would: C++ and C99 programs with
# find_package(PelkTTA) (shared and static) and with pkg-config, and a host
# of the component (the test's and examples/host); and runs the installed
# pelk. Programs start without LD_LIBRARY_PATH: CMake's builds carry the
# library's path, the pkg-config builds are linked with an rpath (README's
# advice for a private prefix).
# Usage: install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR EXAMPLES_DIR CXX [CC]
set -euo pipefail
build=$1 consumer=$2 examples=$3 cxx=$4 cc=${5:-cc}
work=$(mktemp -d /tmp/pelk-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install_test: $*" >&2; exit 1; }
unset LD_LIBRARY_PATH

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/tta/codec.h include/tta/tta.h bin/pelk share/man/man1/pelk.1; do
  [[ -e $prefix/$f ]] || fail "not installed: $f"
done
libdir=$(dirname "$(find "$prefix" -name 'libtta_codec.so' | head -1)")
[[ -e $libdir/libtta_codec.a ]] || fail "static library not installed"

# One version everywhere: the installed header's, in the library file and
# its SONAME, the pkg-config and CMake packages (below), pelk --version and
# the manual page; the C consumer checks the library's own calls.
version=$(awk '$1 == "#define" && $2 ~ /^TTA_VERSION_(MAJOR|MINOR|PATCH)$/ {v[$2] = $3}
  END {print v["TTA_VERSION_MAJOR"] "." v["TTA_VERSION_MINOR"] "." v["TTA_VERSION_PATCH"]}' \
  "$prefix/include/tta/tta.h")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version in the installed tta.h ('$version')"
[[ -e $libdir/libtta_codec.so.$version ]] || fail "no libtta_codec.so.$version (the header's version)"
soname=$(objdump -p "$libdir/libtta_codec.so.$version" | awk '$1 == "SONAME" {print $2}')
[[ $soname == "libtta_codec.so.${version%%.*}" ]] || fail "libtta_codec's SONAME is '$soname' for version $version"
pc_version=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --modversion pelk-tta)
[[ $pc_version == "$version" ]] || fail "pkg-config says $pc_version, the header $version"
pelk_version=$("$prefix/bin/pelk" --version)
[[ $pelk_version == "pelk $version" ]] || fail "pelk --version says '$pelk_version', the header $version"
grep -q "^\.TH PELK 1 .*\"PelkNative $version\"" "$prefix/share/man/man1/pelk.1" ||
  fail "the manual page does not give version $version: $(head -1 "$prefix/share/man/man1/pelk.1")"

# The component: versioned name, and the host header with what it includes.
component=0
if [[ -e $libdir/libPelkNative.so.1 ]]; then
  component=1
  soname=$(objdump -p "$libdir/libPelkNative.so.1" | awk '$1 == "SONAME" {print $2}')
  [[ $soname == libPelkNative.so.1 ]] || fail "libPelkNative.so's SONAME is '$soname'"
  [[ -e $libdir/libPelkNative.so.$version ]] || fail "no libPelkNative.so.$version (the header's version)"
  echo '#include <pelk/pelk_native.h>
int main() { return PELK_NATIVE_LIBRARY_NAME[0] == 0; }' >"$work/header.cpp"
  "$cxx" -std=c++17 -fsyntax-only -I"$prefix/include" "$work/header.cpp" || fail "pelk_native.h does not compile as installed"
fi

# A stream of several frames (8 kHz: 8359 sample frames a frame), made by
# the installed pelk from a WAV file the C programs compare against.
python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(8000)
    w.writeframes(b"".join(struct.pack("<hh", int(9000 * math.sin(i / 20)), int(7000 * math.sin(i / 31)))
                           for i in range(30000)))
PY
"$prefix/bin/pelk" -q encode "$work/tone.wav"
stream=("$work/tone.tta" "$work/tone.wav")

# CMake package.
cmake -S "$consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DPELK_EXPECTED_VERSION="$version" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer_shared"
"$work/cmake-build/consumer_static"
"$work/cmake-build/consumer_c" "${stream[@]}"
"$work/cmake-build/consumer_c_static" "${stream[@]}"
if ((component)); then
  [[ -x $work/cmake-build/component_host ]] || fail "no PelkTTA::pelk_platform in the CMake package"
  "$work/cmake-build/component_host" "$libdir"
fi

# The example host, as a user would build it from the sources against the
# installed package: it loads the component by its installed name.
if ((component)); then
  cmake -S "$examples/host" -B "$work/host-build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null || fail "examples/host does not configure against the installed package"
  cmake --build "$work/host-build" >/dev/null || fail "examples/host does not build against the installed package"
  "$work/host-build/pelk_host" "$work/tone.tta" "$work/host.wav" 2>/dev/null || fail "the example host failed"
  cmp "$work/tone.wav" "$work/host.wav" || fail "the example host's WAV differs from the input"
fi

# pkg-config: plain paths of the prefix.
export PKG_CONFIG_PATH=$libdir/pkgconfig
cflags=$(pkg-config --cflags pelk-tta)
libs=$(pkg-config --libs pelk-tta)
cflags=${cflags%% } libs=${libs%% }
[[ $cflags == "-I$prefix/include" ]] || fail "pkg-config --cflags gives '$cflags'"
[[ $libs == "-L$libdir -ltta_codec" ]] || fail "pkg-config --libs gives '$libs'"
"$cxx" -std=c++17 "$consumer/consumer.cpp" -o "$work/consumer_pc" $cflags $libs -Wl,-rpath,"$libdir"
"$work/consumer_pc"
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$consumer/consumer.c" -o "$work/consumer_c_pc" $cflags $libs \
  -Wl,-rpath,"$libdir"
"$work/consumer_c_pc" "${stream[@]}"
# A C program linked with the static library: --static brings the C++ runtime.
"$cc" -std=c99 -Wall -Wextra -Werror "$consumer/consumer.c" -o "$work/consumer_c_pc_static" $cflags \
  "$libdir/libtta_codec.a" $(pkg-config --static --libs-only-other --libs-only-l pelk-tta | sed 's/-ltta_codec//')
"$work/consumer_c_pc_static" "${stream[@]}"

# The installed tool, with the component found beside the library.
"$prefix/bin/pelk" --version
if ((component)); then
  "$prefix/bin/pelk" -q decode --via-component "$work/tone.tta" -o "$work/back.wav"
  cmp "$work/tone.wav" "$work/back.wav"
  # A runtime-only install has the versioned name alone.
  rm "$libdir/libPelkNative.so"
  "$prefix/bin/pelk" -q decode -f --via-component "$work/tone.tta" -o "$work/back.wav" ||
    fail "the installed pelk does not find the component by its versioned name"
  cmp "$work/tone.wav" "$work/back.wav"
  echo "installed pelk and component ok"
fi

# The uninstall target removes every file the installation wrote, and the
# package's own folders with them.
cmake --build "$build" --target uninstall >/dev/null || fail "the uninstall target failed"
left=$(find "$prefix" -mindepth 1 \( -type f -o -type l -o -path "*/tta" -o -path "*/pelk" -o -name PelkTTA \) -print)
[[ -z $left ]] || fail "left after uninstall:$(printf '\n  %s' $left)"
echo "uninstall ok"
