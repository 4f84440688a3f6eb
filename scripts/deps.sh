#!/usr/bin/env bash
# Installs the Debian packages a build needs, skipping those already present.
# Usage: scripts/deps.sh [core|tools|cross|fuzz|bench|all]...
set -euo pipefail

declare -A GROUPS_=(
  [core]="cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev pkg-config"
  [tools]="libcli11-dev libsndfile1-dev python3"
  [cross]="wine64 g++-mingw-w64-x86-64 g++-arm-linux-gnueabihf qemu-user"
  [fuzz]="clang libclang-rt-14-dev"
  [bench]="flac wavpack sox hyperfine time"
  [check]="valgrind"
)

want=()
for group in "${@:-core}"; do
  if [[ $group == all ]]; then
    for g in "${!GROUPS_[@]}"; do want+=(${GROUPS_[$g]}); done
  else
    want+=(${GROUPS_[$group]:?unknown group $group})
  fi
done

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
