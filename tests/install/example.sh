#!/usr/bin/env bash
# Builds the example game against the package in PREFIX alone (its build makes its data with the
# package's tools), then plays it as a LAN server and a LAN client side by side in a network of
# their own whose only address is the loopback's. Each copy's exit status says whether every part
# of it happened.
#   example.sh <prefix> <work folder> <example folder> <generator> <c++ compiler> <build type>
set -euo pipefail
prefix=$1
work=$2
example=$3

# A network namespace of its own where the machine allows one: the search and the game stay on its
# loopback interface, which no other program serves.
# shellcheck source=../../demo/privatelan.sh
source "$(dirname "$0")/../../demo/privatelan.sh"
private=${DEMO_TEST_PRIVATE_LAN:-}

rm -rf "$work"
mkdir -p "$work"
cmake -S "$example" -B "$work/build" -G "$4" -DCMAKE_CXX_COMPILER="$5" -DCMAKE_BUILD_TYPE="$6" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
game=$work/build/game
data=$work/build/data
unset ENGINE_MODULE_PATH

if [[ -z $private ]]; then
    # Outside a network of its own a LAN game would search the machine's networks: it plays alone.
    echo "example: no private network on this machine (unshare -n): the LAN game is left out"
    "$game" --data "$data" --out "$work/alone"
    exit
fi
"$game" --data "$data" --out "$work/server" --server >"$work/server.log" 2>&1 &
server=$!
status=0
"$game" --data "$data" --out "$work/client" --client >"$work/client.log" 2>&1 || status=1
wait "$server" || status=1
for side in server client; do
    echo "== the $side"
    cat "$work/$side.log"
done
exit $status
