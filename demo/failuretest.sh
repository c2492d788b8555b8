#!/usr/bin/env bash
# A run whose asked actions fail: a --client with no --server to find, and a screenshot under a
# regular file. The demo runs the rest, says what failed and exits 1.
# Usage: bash failuretest.sh <demo program> <scratch folder>
set -u
demo=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
touch "$out/file"
errors=$("$demo" --out "$out/run" --frames 1 --client --screenshot "$out/file/shot.tga" 2>&1 >"$out/output")
status=$?
failed=0
if [[ $status != 1 ]]; then
    echo "the demo exited $status, expected 1"
    failed=1
fi
for expected in "demo: client: no game answered" "demo: the screenshot $out/file/shot.tga could not be saved" \
    "demo: 2 step(s) failed"; do
    if [[ $errors != *"$expected"* ]]; then
        echo "the demo did not print \"$expected\""
        failed=1
    fi
done
if [[ $failed != 0 ]]; then
    printf '%s\n' "$errors"
    exit 1
fi
rm -rf "$out"
