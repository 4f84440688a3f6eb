#!/usr/bin/env bash
# Every fuzz target for about a minute from fresh seeds; any crash, leak,
# sanitizer report, broken invariant, hang or oversized allocation fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzz/run_long "${PELK_FUZZ_SECONDS:-60}"
