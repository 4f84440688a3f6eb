#!/usr/bin/env bash
# Makes the release packages into out/: the Debian package of a Linux
# release build (checked with lintian), the Windows x64 zip of a mingw-w64
# build, and the source tarball.
# Usage: scripts/package.sh [deb] [zip] [source]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/out
jobs=${PELK_JOBS:-$(nproc)}
want=("${@:-deb zip source}")
want=(${want[*]})
has() { [[ " ${want[*]} " == *" $1 "* ]]; }
mkdir -p "$out"

release=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_BUILD_TESTS=OFF -DPELK_BUILD_BENCH=OFF
         -DPELK_BUILD_EXAMPLES=OFF -DPELK_BUILD_FUZZ=OFF -DPELK_TEST_HOOKS=OFF)

if has deb || has source; then
    scripts/deps.sh demo package
    cmake -S . -B build-package "${release[@]}" -DCMAKE_INSTALL_PREFIX=/usr
    cmake --build build-package --parallel "$jobs"
fi
if has deb; then
    (cd build-package && cpack -G DEB -B "$out")
    deb=$(ls -t "$out"/pelknative_*.deb | head -n 1)
    echo "package: $deb"
    # Errors fail the script; warnings are shown.
    lintian --no-tag-display-limit "$deb" | tee "$out/lintian.txt" || true
    if grep -q '^E:' "$out/lintian.txt"; then
        echo "package: lintian found errors in $deb" >&2
        exit 1
    fi
fi
if has source; then
    (cd build-package && cpack --config CPackSourceConfig.cmake -B "$out")
    echo "package: $(ls -t "$out"/pelknative-*.tar.gz | head -n 1)"
fi
if has zip; then
    scripts/deps.sh cross
    cmake -S . -B build-package-mingw "${release[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake"
    cmake --build build-package-mingw --parallel "$jobs"
    (cd build-package-mingw && cpack -G ZIP -B "$out")
    echo "package: $(ls -t "$out"/pelknative-*-windows-x64.zip | head -n 1)"
fi
rm -rf "$out/_CPack_Packages"
