#!/usr/bin/env bash
# Runs the identity program of every given build and checks that all of them
# wrote the same files with the same bytes.
# Usage: compare_identity.sh WORK_FOLDER LABEL=BUILD_DIR [LABEL=BUILD_DIR]...
# Each build dir holds pelk_identity_run.sh (written by CMake), which starts
# the program through the target's emulator if it needs one.
set -euo pipefail
trap 'status=$?; echo "identity: stopped by \"$BASH_COMMAND\" (line $LINENO, exit status $status)" >&2' ERR
(($# >= 3)) || { echo "usage: $0 WORK_FOLDER LABEL=BUILD_DIR LABEL=BUILD_DIR..." >&2; exit 2; }
work=$1; shift
mkdir -p "$work"
work=$(cd "$work" && pwd)

labels=()
for target in "$@"; do
    label=${target%%=*}
    dir=$(cd "${target#*=}" && pwd)
    runner=$dir/pelk_identity_run.sh
    [[ -x $runner ]] || { echo "identity: $runner missing (build targets pelk_identity and pelk_writer_identity)" >&2; exit 1; }
    echo "identity: $label"
    rm -rf "${work:?}/$label"
    # Relative output path: the same spelling works for Linux and for Windows
    # programs under Wine.
    run_status=0
    (cd "$work" && timeout "${PELK_IDENTITY_TIMEOUT:-600}" "$runner" "$label") > "$work/$label.log" 2>&1 ||
        run_status=$?
    if ((run_status)); then
        why="exit status $run_status"
        ((run_status == 124)) && why="timed out after ${PELK_IDENTITY_TIMEOUT:-600} s"
        ((run_status > 128 && run_status != 124)) && why="killed by signal $((run_status - 128))"
        echo "identity: $label failed ($why); its output:" >&2
        cat "$work/$label.log" >&2
        exit 1
    fi
    head -n 1 "$work/$label.log"
    files=("$work/$label"/*)
    [[ -e ${files[0]} ]] || { echo "identity: $label wrote no files into $work/$label" >&2; exit 1; }
    (cd "$work/$label" && sha256sum -- * | sort -k 2) > "$work/$label.sha256"
    labels+=("$label")
done

first=${labels[0]}
count=$(wc -l < "$work/$first.sha256")
((count > 0)) || { echo "identity: $first wrote no files" >&2; exit 1; }
status=0
for label in "${labels[@]:1}"; do
    if diff -u "$work/$first.sha256" "$work/$label.sha256"; then
        echo "identity: $label matches $first ($count files)"
    else
        echo "identity: $label differs from $first" >&2
        status=1
    fi
done
exit $status
