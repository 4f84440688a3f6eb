#!/usr/bin/env bash
# One definition of each type: the library, the component and pelk built with
# link-time optimisation, where GCC compares the types of every translation
# unit and -Werror=odr stops at two different types under one name (two
# headers' structs called the same in one namespace, say). No optimisation:
# only the check is wanted.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build-odr}

scripts/deps.sh core tools
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    "-DCMAKE_C_FLAGS=-flto=auto -Werror=odr" "-DCMAKE_CXX_FLAGS=-flto=auto -Werror=odr" \
    -DPELK_BUILD_TESTS=OFF -DPELK_BUILD_BENCH=OFF -DPELK_BUILD_EXAMPLES=OFF \
    -DPELK_BUILD_FUZZ=OFF -DPELK_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build_dir" --parallel "${PELK_JOBS:-$(nproc)}"
echo "-- one definition of each type"
