#!/usr/bin/env bash
# Installs what the demo needs, builds the engine and the demo (Release) and runs it.
# Arguments are passed to the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

build="$root/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target demo
exec "$build/bin/demo" --out "$root/demo-out" "$@"
