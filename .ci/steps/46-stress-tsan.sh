#!/usr/bin/env bash
# Under ThreadSanitizer: the component's stress test (threads creating,
# querying, releasing and decoding at once), and the library's threaded
# reader and writer with cancelling from the progress callback, sink and
# source failures mid-stream and passwords changed between reads, and the
# audio's MD5 computed on its own thread beside them.
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/deps.sh core tools fuzz

# One ThreadSanitizer build for both TSan stages (the same options).
build_dir=build-tsan
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPELK_SANITIZE=thread \
  -DPELK_BUILD_BENCH=OFF -DPELK_BUILD_TOOLS=OFF -DPELK_BUILD_EXAMPLES=OFF -DPELK_BUILD_FUZZ=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target hostile_component_stress_test stream_reader_test stream_writer_test stream_md5_test

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -R '^hostile_component_stress_test$'
"$build_dir/tests/stream/stream_reader_test" \
  --gtest_filter='Reader.PasswordChangedBetweenReadsAppliesFromThePosition:Reader.FailingSourceIsAnErrorEvenWithPadding:Reader.DamagedFrameAloneIsSilencedAndReported'
"$build_dir/tests/stream/stream_writer_test" \
  --gtest_filter='StreamWriter.ProgressCountsUpAndCanCancel:StreamWriter.SinkFailuresEndTheStream:StreamWriter.VerificationStopsAtTheFirstFrameThatDoesNotDecodeBack:StreamWriter.UnknownLengthGivesTheBytesOfTheKnownLength'
"$build_dir/tests/stream/stream_md5_test" \
  --gtest_filter='Md5.FeedGivesTheDigestOfEverythingAddedAndStartsAgainOnReset:Md5.WriterAndReaderDigestThePcmOnEveryPath'
