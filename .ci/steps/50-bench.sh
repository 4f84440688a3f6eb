#!/usr/bin/env bash
# Builds the benchmarks and runs each once, briefly, without judging times:
# the library benchmarks, then bench/compare on a short generated file with
# one run per command (which also checks that pelk round-trips it),
# bench/extra_cost in one round, and bench/python_bench.py on 10 s of audio when the Python module is built.
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/deps.sh core tools python bench
# Debian's interpreter, which apt's numpy and pybind11 serve.
python=python3
if [[ -x /usr/bin/python3 ]]; then python=/usr/bin/python3; fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_BUILD_TESTS=OFF -DPELK_BUILD_BENCH=ON \
  -DPELK_BUILD_TOOLS=ON "-DPython3_EXECUTABLE=$(command -v "$python")" >/dev/null
cmake --build build-bench --parallel "$(nproc)" --target pelk_codec_bench pelk_writer_memory pelk_make_wav pelk

timeout 600 build-bench/bench/pelk_codec_bench --benchmark_min_time=0.01
timeout 300 build-bench/bench/pelk_writer_memory 0.36
timeout 600 bench/compare --build-dir build-bench --seconds 15 --runs 1
timeout 120 bench/extra_cost --build-dir build-bench --seconds 10 --runs 1
if ninja -C build-bench -t targets all | grep -q '^pelk_python:'; then
  cmake --build build-bench --parallel "$(nproc)" --target pelk_python tta_codec
  PYTHONPATH=build-bench/python timeout 300 "$python" bench/python_bench.py \
    --lib build-bench/tta/libtta_codec.so --seconds 10 --runs 1
fi
