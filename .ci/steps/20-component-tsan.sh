#!/usr/bin/env bash
# The component's concurrency suite under ThreadSanitizer (clang).
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/deps.sh core tools fuzz

# One ThreadSanitizer build for both TSan stages (the same options).
build_dir=build-tsan
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPELK_SANITIZE=thread \
  -DPELK_BUILD_BENCH=OFF -DPELK_BUILD_TOOLS=OFF -DPELK_BUILD_EXAMPLES=OFF -DPELK_BUILD_FUZZ=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target component_concurrency_test component_server_test

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 \
  -R '^component_(concurrency|server)_test$'
