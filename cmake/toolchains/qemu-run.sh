#!/bin/sh
# Runs an ARM Linux program under user-mode emulation, with the cross
# runtime (loader, libc, libstdc++) taken from the Debian cross packages.
# Usage: qemu-run.sh ARCH SYSROOT PROGRAM [ARGS...] (ARCH: arm or aarch64);
# PELK_QEMU names another emulator, PELK_QEMU_SYSROOT another runtime.
set -u
if [ $# -lt 3 ]; then
    echo "usage: qemu-run.sh ARCH SYSROOT PROGRAM [ARGS...]" >&2
    exit 2
fi
qemu=${PELK_QEMU:-qemu-$1}
sysroot=${PELK_QEMU_SYSROOT:-$2}
shift 2
if ! command -v "$qemu" >/dev/null 2>&1; then
    echo "qemu-run: no $qemu found (install qemu-user)" >&2
    exit 127
fi
# The guest's /lib (the sysroot's) is searched first: without it the loader
# falls back to the host's multiarch folder, and a libc installed there
# (e.g. libc6:armhf) meets the sysroot's loader of another version, which
# crashes threaded programs.
exec "$qemu" -E LD_LIBRARY_PATH=/lib -L "$sysroot" "$@"
