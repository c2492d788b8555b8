#!/usr/bin/env bash
# Installs what the tests need, builds the engine with AddressSanitizer and UBSan (g++) and
# its fuzz targets (clang), and runs every test: unit tests and a short run of each fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

jobs=$(nproc)
fuzz_dir="$root/build/fuzz"
test_dir="$root/build/asan"

cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DENGINE_FUZZ=ON >/dev/null
cmake --build "$fuzz_dir" -j "$jobs"

cmake -S . -B "$test_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON \
      -DENGINE_FUZZ_BINARY_DIR="$fuzz_dir" >/dev/null
cmake --build "$test_dir" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$test_dir"
ctest --output-on-failure -j "$jobs" --timeout 900
