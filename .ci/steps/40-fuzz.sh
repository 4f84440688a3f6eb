#!/usr/bin/env bash
# Every fuzz target for a bounded time from fresh seeds; any crash, leak,
# sanitizer report, broken invariant, hang or oversized allocation fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
# A minute per target; half that where fewer than four processors share
# the eight targets, to keep the whole run within its budget there.
seconds=60
(($(nproc) < 4)) && seconds=30
fuzz/run_long "${PELK_FUZZ_SECONDS:-$seconds}"
