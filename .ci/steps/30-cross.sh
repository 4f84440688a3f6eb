#!/usr/bin/env bash
# Cross targets: builds the project (pelk too) for Windows x64 (mingw-w64), 32-bit and
# 64-bit ARM Linux, runs their test suites under Wine, qemu-arm and
# qemu-aarch64, and checks that the encoded streams and WAV images of the
# identity inputs are the same bytes on every target.
set -euo pipefail
# Every step that stops the stage says which one it was, even when the
# command itself prints nothing (a signal, a timeout, a silent tool).
stopped() {
    local status=$1 line=$2 command=$3 why="exit status $1"
    ((status == 124)) && why="timed out"
    echo "-- cross: stopped at line $line by: $command ($why)" >&2
}
trap 'stopped $? $LINENO "$BASH_COMMAND"' ERR
cd "$(dirname "$0")/../.."
root=$PWD

scripts/deps.sh core cross cross-pelk

jobs=${PELK_JOBS:-$(nproc)}
test_timeout=${PELK_CROSS_TEST_TIMEOUT:-900}
# The optimisation and checks of the native build, without its debug
# information: that halves the compile time of the three targets, the
# longest part of this stage on a small machine.
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_WERROR=ON
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
        -DPELK_BUILD_TOOLS=OFF -DPELK_BUILD_BENCH=OFF -DPELK_BUILD_EXAMPLES=OFF -DPELK_BUILD_FUZZ=OFF)

# One fresh Wine prefix for every Windows program of this stage, removed at
# the end together with its server.
wine_prefix=$(mktemp -d "${TMPDIR:-/tmp}/pelk-wine-ci.XXXXXX")
identity_root=$(mktemp -d "${TMPDIR:-/tmp}/pelk-identity.XXXXXX")
cleanup() {
    WINEPREFIX=$wine_prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    rm -rf "$wine_prefix" "$identity_root"
}
trap cleanup EXIT
export PELK_WINEPREFIX=$wine_prefix

echo "-- configure with the default options: Windows x64 (build-mingw-defaults)"
# What the target lacks (no Google Benchmark for mingw) is left out with a
# message; configuring never stops at it, and pelk is not left out.
defaults_log=$(cmake -S . -B build-mingw-defaults -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" 2>&1) ||
    { echo "$defaults_log"; echo "-- a Windows build with the default options failed to configure"; exit 1; }
if grep -q "Not building the pelk tool" <<<"$defaults_log"; then
    echo "$defaults_log"; echo "-- a Windows build with the default options leaves pelk out"; exit 1
fi
rm -rf build-mingw-defaults

echo "-- configure and build: Windows x64 (build-mingw)"
cmake -S . -B build-mingw "${common[@]}" -DPELK_BUILD_TOOLS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake"
cmake --build build-mingw --parallel "$jobs"

echo "-- configure and build: 32-bit ARM Linux (build-arm)"
# pelk too on ARM, against Debian's multiarch packages of its libraries.
cmake -S . -B build-arm "${common[@]}" -DPELK_BUILD_TOOLS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm-linux-gnueabihf.cmake"
cmake --build build-arm --parallel "$jobs"

echo "-- configure and build: 64-bit ARM Linux (build-aarch64)"
# The suites of the format and the tools; the component's and the tag
# model's suites (no code that differs by target) run on the other three.
cmake -S . -B build-aarch64 "${common[@]}" -DPELK_BUILD_TOOLS=ON \
    "-DPELK_TEST_DIRS=codec;stream;pelk;platforms;fastpath;hostile;exports" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake"
cmake --build build-aarch64 --parallel "$jobs"

echo "-- preparing the Wine prefix"
timeout 300 cmake/toolchains/wine-run.sh wineboot --init >/dev/null 2>&1 || true

echo "-- tests under Wine (Windows x64)"
timeout 2400 ctest --test-dir build-mingw --output-on-failure --timeout "$test_timeout" -j "$jobs"

echo "-- pelk.exe from an unpacked folder (the Windows zip's layout)"
unpacked=$identity_root/unpacked
cmake --install build-mingw --prefix "$unpacked" >/dev/null
timeout 120 cmake/toolchains/wine-run.sh "$unpacked/bin/pelk.exe" --version
x86_64-w64-mingw32-objdump -p "$unpacked/bin/pelk.exe" | grep "DLL Name" | grep -viE "kernel32|msvcrt|shell32" &&
    { echo "-- pelk.exe needs a DLL beyond the system's"; exit 1; }

echo "-- tests under qemu-arm (32-bit ARM)"
timeout 2400 ctest --test-dir build-arm --output-on-failure --timeout "$test_timeout" -j "$jobs"

echo "-- tests under qemu-aarch64 (64-bit ARM)"
timeout 2400 ctest --test-dir build-aarch64 --output-on-failure --timeout "$test_timeout" -j "$jobs"

echo "-- identical streams and WAV images on every target"
# The native program comes from the build that .ci/run made first; a run of
# this stage alone builds it there.
native_dir=${PELK_NATIVE_BUILD_DIR:-build}
if [[ ! -f $native_dir/CMakeCache.txt ]]; then
    cmake -S . -B "$native_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$native_dir" --parallel "$jobs" --target pelk_identity pelk_writer_identity pelk
tests/platforms/compare_identity.sh "$identity_root" \
    "linux-x86_64=$native_dir" "windows-x64=build-mingw" "linux-arm=build-arm" "linux-aarch64=build-aarch64"
echo "-- cross targets passed"
