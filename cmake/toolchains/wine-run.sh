#!/bin/sh
# Runs a Windows program under Wine without a display and without prompts.
# Each run gets a fresh Wine prefix that is removed afterwards, unless
# PELK_WINEPREFIX names a prefix to share (the CI step makes one fresh prefix
# for all its runs, which saves the few seconds of setting one up per test).
# The program's exit status is passed through.
set -u

wine=${PELK_WINE:-}
if [ -z "$wine" ]; then
    for candidate in /usr/lib/wine/wine64 wine64 wine; do
        if command -v "$candidate" >/dev/null 2>&1; then wine=$candidate; break; fi
    done
fi
if [ -z "$wine" ]; then
    echo "wine-run: no Wine found (install wine64)" >&2
    exit 127
fi
wineserver=$(dirname "$(command -v "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

own_prefix=
if [ -n "${PELK_WINEPREFIX:-}" ]; then
    WINEPREFIX=$PELK_WINEPREFIX
else
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pelk-wine.XXXXXX") || exit 1
    own_prefix=$WINEPREFIX
fi
export WINEPREFIX

cleanup() {
    if [ -n "$own_prefix" ]; then
        # Stops only the server of the prefix made above, then removes it.
        "$wineserver" -k >/dev/null 2>&1
        rm -rf "$own_prefix"
    fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

if [ -n "$own_prefix" ]; then
    # Sets the new prefix up before the program starts, so that its output
    # and exit status are the program's alone.
    # (Into a file: Wine's background services keep a pipe open.)
    if ! "$wine" wineboot --init >"$own_prefix/setup.log" 2>&1; then
        echo "wine-run: could not set up a Wine prefix:" >&2
        cat "$own_prefix/setup.log" >&2
        exit 125
    fi
fi

"$wine" "$@"
status=$?
exit $status
