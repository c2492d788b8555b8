#!/usr/bin/env bash
# Installs what the demo needs, builds the engine and the demo (Release) and runs it.
# Arguments are passed to the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=SCRIPTDIR/configure.sh
source scripts/configure.sh

bash scripts/install-deps.sh

# The folder and compilers of CI's Release build, so that either script builds on the other's.
build="$root/build/release"
configure "$build" Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build "$build" -j "$(nproc)" --target demo
# The demo takes the last --out it is given: one among the arguments replaces this default.
exec "$build/bin/demo" --out "$root/demo-out" "$@"
