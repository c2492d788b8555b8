#!/usr/bin/env bash
# A dedicated server with the overlays on: the sound statistics page queues debug shapes every
# frame and a server draws none of them. Once it has run more frames than the debug renderer waits
# for a flush (120), however many it runs, the last frame's start finds one frame's shapes
# waiting, as many as one update of the page queues. Its settings keep
# router port mapping off: nothing the demo runs looks for a router beyond this machine.
# Usage: bash overlaystest.sh <demo program> <scratch folder>
set -u
# shellcheck source=SCRIPTDIR/privatelan.sh
source "$(dirname "$0")/privatelan.sh"
demo=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
output=$("$demo" --out "$out/run" --server --overlays --frames 150 2>&1)
status=$?
upnp=$(sed -n 's/^demo: settings in .*, UPnP \(on\|off\)$/\1/p' <<<"$output")
if [[ $upnp != off ]]; then
    echo "the demo's settings left UPnP \"$upnp\", not off"
    exit 1
fi
waiting=$(sed -n 's/^demo: the last of [0-9]* frame starts found \(.*\) waiting to be drawn$/\1/p' <<<"$output")
page=$(sed -n 's/^demo: sound page drew \(.*\) for the debug renderer$/\1/p' <<<"$output")
if [[ $status != 0 || -z $page || $page == "0 rings, 0 lines and 0 labels" || $waiting != "$page" ]]; then
    echo "the demo exited $status; the last frame's start found \"$waiting\" waiting, one update of the page" \
        "drew \"$page\""
    printf '%s\n' "$output" | tail -n 20
    exit 1
fi
rm -rf "$out"
