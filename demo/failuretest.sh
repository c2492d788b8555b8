#!/usr/bin/env bash
# Runs whose asked actions fail. A screenshot under a regular file: the demo runs the rest, says
# what failed and exits 1. A --client with no --server to find: the client is what the run was
# for, so the demo says so and stops before its game loop and its other asked actions, status 1.
# Usage: bash failuretest.sh <demo program> <scratch folder>
set -u
# shellcheck source=SCRIPTDIR/privatelan.sh
source "$(dirname "$0")/privatelan.sh"
demo=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
touch "$out/file"
failed=0

# run NAME UNEXPECTED EXPECTED... -- ARGUMENT...: the demo exits 1, prints every EXPECTED line on
# its error stream and never prints UNEXPECTED (nothing when empty) on either stream.
run() {
    local name=$1 unexpected=$2
    shift 2
    local expected=()
    while [[ $1 != -- ]]; do
        expected+=("$1")
        shift
    done
    shift
    local errors status
    errors=$("$demo" "$@" 2>&1 >"$out/$name.out")
    status=$?
    local bad=0
    if [[ $status != 1 ]]; then
        echo "$name: the demo exited $status, expected 1"
        bad=1
    fi
    for line in "${expected[@]}"; do
        if [[ $errors != *"$line"* ]]; then
            echo "$name: the demo did not print \"$line\""
            bad=1
        fi
    done
    if [[ -n $unexpected ]] && { cat "$out/$name.out" && printf '%s\n' "$errors"; } | grep -qF -- "$unexpected"; then
        echo "$name: the demo printed \"$unexpected\""
        bad=1
    fi
    if [[ $bad != 0 ]]; then
        printf '%s\n' "$errors"
        failed=1
    fi
}

run screenshot "" "demo: the screenshot $out/file/shot.tga could not be saved" "demo: 1 step(s) failed" -- \
    --out "$out/run" --frames 1 --screenshot "$out/file/shot.tga"
run client "frames in" "demo: client: no game answered" "demo: the client did not join a game; the demo stops" \
    "demo: 1 step(s) failed" -- --out "$out/run" --frames 1 --client --screenshot "$out/file/shot.tga"
if [[ $failed != 0 ]]; then
    exit 1
fi
rm -rf "$out"
