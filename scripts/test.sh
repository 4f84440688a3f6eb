#!/usr/bin/env bash
# Installs what the build needs, configures, builds and runs every test.
# Usage: scripts/test.sh [--sanitize address,undefined|thread] [--build-dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
build_dir=""
while (($#)); do
  case $1 in
    --sanitize) sanitize=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    *) echo "usage: $0 [--sanitize LIST] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done
build_dir=${build_dir:-build${sanitize:+-${sanitize//,/-}}}

scripts/deps.sh core tools python check

# Warnings are errors here and in CI (users build without -Werror).
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_WERROR=ON)
if [[ -n $sanitize ]]; then
  # clang gives the same sanitizer runtime as the fuzz targets.
  cmake_args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "-DPELK_SANITIZE=$sanitize"
               -DPELK_BUILD_BENCH=OFF)
elif [[ -x /usr/bin/python3 ]]; then
  # The Python module (left out of sanitized builds) is built for Debian's
  # interpreter, which apt's numpy and pybind11 serve, whatever python3 comes
  # first on PATH.
  cmake_args+=(-DPython3_EXECUTABLE=/usr/bin/python3)
fi
cmake -S . -B "$build_dir" "${cmake_args[@]}"
cmake --build "$build_dir" --parallel "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
ctest --test-dir "$build_dir" --output-on-failure --timeout 900 -j "$(nproc)"
