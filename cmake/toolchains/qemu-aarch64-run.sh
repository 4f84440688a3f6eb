#!/bin/sh
# Runs a 64-bit ARM Linux program under user-mode emulation, with the cross
# runtime (loader, libc, libstdc++) taken from the Debian cross packages.
set -u
qemu=${PELK_QEMU_AARCH64:-qemu-aarch64}
if ! command -v "$qemu" >/dev/null 2>&1; then
    echo "qemu-aarch64-run: no $qemu found (install qemu-user)" >&2
    exit 127
fi
# The guest's /lib (the sysroot's) is searched first: without it the loader
# falls back to the host's multiarch folder, and a libc installed there
# (e.g. libc6:armhf) meets the sysroot's loader of another version, which
# crashes threaded programs.
exec "$qemu" -E LD_LIBRARY_PATH=/lib -L "${PELK_AARCH64_SYSROOT:-/usr/aarch64-linux-gnu}" "$@"
