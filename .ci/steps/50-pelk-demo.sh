#!/usr/bin/env bash
# The README's main-job command: installs, builds pelk (Release) and runs it
# on the sample it makes: encode, test, info, decode, compare.
set -euo pipefail
cd "$(dirname "$0")/../.."
timeout 1200 scripts/demo.sh
