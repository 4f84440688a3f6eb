#!/bin/sh
# Runs a 64-bit ARM Linux program under user-mode emulation, with the cross
# runtime (loader, libc, libstdc++) taken from the Debian cross packages.
set -u
qemu=${PELK_QEMU_AARCH64:-qemu-aarch64}
if ! command -v "$qemu" >/dev/null 2>&1; then
    echo "qemu-aarch64-run: no $qemu found (install qemu-user)" >&2
    exit 127
fi
exec "$qemu" -L "${PELK_AARCH64_SYSROOT:-/usr/aarch64-linux-gnu}" "$@"
