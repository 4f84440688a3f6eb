#!/usr/bin/env bash
# Builds the benchmarks and runs each once, briefly, without judging times:
# the library benchmarks, then bench/compare on a short generated file with
# one run per command (which also checks that pelk round-trips it).
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/deps.sh core tools bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_BUILD_TESTS=OFF -DPELK_BUILD_BENCH=ON \
  -DPELK_BUILD_TOOLS=ON >/dev/null
cmake --build build-bench --parallel "$(nproc)" --target pelk_codec_bench pelk_writer_memory pelk_make_wav pelk

timeout 600 build-bench/bench/pelk_codec_bench --benchmark_min_time=0.01
timeout 300 build-bench/bench/pelk_writer_memory 0.36
timeout 600 bench/compare --build-dir build-bench --seconds 15 --runs 1
