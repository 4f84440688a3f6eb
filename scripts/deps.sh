#!/usr/bin/env bash
# Installs the Debian packages a build needs, skipping those already present,
# and shows a line per package as apt fetches and sets it up.
# Usage: scripts/deps.sh [core|tools|python|demo|cross|fuzz|bench|check|all]...
#        scripts/deps.sh --list GROUP...   (print the packages, install nothing)
set -euo pipefail

# build: what any build of the library and pelk needs; core adds the test
# and benchmark toolchain; demo is what scripts/demo.sh uses and no more.
build="cmake ninja-build g++ pkg-config"
declare -A GROUPS_=(
  [core]="$build clang libgtest-dev libgmock-dev libbenchmark-dev"
  [tools]="libcli11-dev libsndfile1-dev libflac-dev libwavpack-dev libcue-dev libebur128-dev python3"
  # The Python module for Debian's interpreter, and its tests' reference reader.
  [python]="python3 python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest python3-soundfile"
  [demo]="$build libcli11-dev libsndfile1-dev libflac-dev libwavpack-dev libcue-dev libebur128-dev python3"
  [cross]="wine64 g++-mingw-w64-x86-64 g++-arm-linux-gnueabihf g++-aarch64-linux-gnu qemu-user libcli11-dev python3"
  [fuzz]="clang libclang-rt-14-dev"
  [bench]="flac wavpack sox hyperfine time"
  # Programs the tests check pelk against: flac, and wavpack/wvunpack, which
  # make the WavPack fixtures and decode them for reference.
  [check]="valgrind libid3tag0-dev flac wavpack"
  [package]="lintian dpkg-dev file"
  # pelk's libraries for the ARM targets, as Debian's multiarch packages.
  [cross-pelk]="$(for arch in armhf arm64; do
                     printf '%s:%s ' libsndfile1-dev $arch libflac-dev $arch libcue-dev $arch \
                                     libebur128-dev $arch libwavpack-dev $arch
                   done)"
)

list_only=0
if [[ ${1:-} == --list ]]; then
  list_only=1
  shift
fi

want=()
for group in "${@:-core}"; do
  if [[ $group == all ]]; then
    for g in "${!GROUPS_[@]}"; do want+=(${GROUPS_[$g]}); done
  else
    [[ -n ${GROUPS_[$group]:-} ]] || { echo "deps: unknown group $group" >&2; exit 2; }
    want+=(${GROUPS_[$group]})
  fi
done
mapfile -t want < <(printf '%s\n' "${want[@]}" | sort -u)

if ((list_only)); then
  printf '%s\n' "${want[@]}"
  exit 0
fi

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  # Packages of another architecture (name:arch) need it added to dpkg first.
  for pkg in "${missing[@]}"; do
    [[ $pkg == *:* ]] || continue
    arch=${pkg##*:}
    [[ $arch == "$(dpkg --print-architecture)" ]] && continue
    dpkg --print-foreign-architectures | grep -qx "$arch" || $SUDO dpkg --add-architecture "$arch"
  done
  echo "deps: updating the package lists"
  $SUDO apt-get update -qq
  # apt's own lines for each package fetched, unpacked and set up.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}" |
    { grep --line-buffered -E '^(Get:|Setting up |Need to get|After this operation)' || true; }
  echo "deps: done"
fi
