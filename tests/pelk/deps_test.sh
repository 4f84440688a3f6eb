#!/usr/bin/env bash
# The package groups of scripts/deps.sh: the demo's group holds what its
# build uses and nothing of the test or benchmark toolchain, and the demo
# installs that group only.
# Usage: deps_test.sh SOURCE_DIR
set -euo pipefail
root=$1
deps=$root/scripts/deps.sh
fail() { echo "deps_test: $*" >&2; exit 1; }

demo=$("$deps" --list demo)
for pkg in cmake ninja-build g++ pkg-config libcli11-dev libsndfile1-dev libflac-dev libcue-dev python3; do
  grep -qx "$pkg" <<<"$demo" || fail "the demo group lacks $pkg"
done
while read -r pkg; do
  case $pkg in
    clang* | *gtest* | *gmock* | *benchmark* | valgrind | wine* | qemu* | *mingw* | hyperfine | flac | wavpack | sox)
      fail "the demo group holds $pkg, which the demo never uses" ;;
  esac
done <<<"$demo"

# The test toolchain is still in core, which scripts/test.sh installs.
core=$("$deps" --list core)
for pkg in clang libgtest-dev libgmock-dev libbenchmark-dev; do
  grep -qx "$pkg" <<<"$core" || fail "the core group lacks $pkg"
done

# The demo asks for its own group and nothing else.
calls=$(grep -Eo 'scripts/deps\.sh( [a-z]+)*' "$root/scripts/demo.sh" | sort -u)
[[ $calls == "scripts/deps.sh demo" ]] || fail "demo.sh installs: $calls"

# An unknown group is refused, nothing is installed.
if "$deps" --list nosuchgroup 2>/dev/null; then fail "an unknown group was accepted"; fi
echo "deps groups ok"
