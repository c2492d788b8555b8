#!/usr/bin/env bash
# Installs what the tests need and proves the tree four ways: a g++ Release build of everything
# (library, tests, benchmarks, tools, demo) with one short run of every benchmark; the unit
# tests under ThreadSanitizer; the fuzz targets (clang); and every test with AddressSanitizer
# and UBSan (g++): unit tests and a short run of each fuzz target. CTest's summary of that last
# run stays the last lines of the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

jobs=${ENGINE_CI_JOBS:-$(nproc)}
# Two builds at a time share the cores; each compiler process of a sanitizer build can take
# well over a gigabyte, so no more than one per core in all.
half=$(((jobs + 1) / 2))
fuzz_dir="$root/build/fuzz"
test_dir="$root/build/asan"
release_dir="$root/build/release"
tsan_dir="$root/build/tsan"
logs="$root/build/ci-logs"
mkdir -p "$logs"

# Runs "name command..." in the background, its output in a log that is shown if it fails.
declare -A running=()
start() {
    local name=$1
    shift
    ("$@") >"$logs/$name.log" 2>&1 &
    running[$name]=$!
}
finish() {
    local name=$1
    if ! wait "${running[$name]}"; then
        echo "CI: $name failed; its output:"
        cat "$logs/$name.log"
        exit 1
    fi
    echo "CI: $name done"
}

build_fuzz() {
    cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DENGINE_FUZZ=ON &&
        cmake --build "$fuzz_dir" -j "$half"
}
build_release() {
    cmake -S . -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ &&
        cmake --build "$release_dir" -j "$half"
}
build_asan() {
    cmake -S . -B "$test_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON \
          -DENGINE_FUZZ_BINARY_DIR="$fuzz_dir" &&
        cmake --build "$test_dir" -j "$half"
}
build_tsan() {
    cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE_THREAD=ON &&
        cmake --build "$tsan_dir" -j "$half" --target engine_unit_tests
}

# Every benchmark once, as briefly as the library allows: a broken or crashing benchmark fails.
run_benchmarks() {
    local scratch
    scratch=$(mktemp -d)
    local bench
    for bench in "$release_dir"/bin/*_bench; do
        echo "== $(basename "$bench")"
        (cd "$scratch" && "$bench" --benchmark_min_time=0.001) || return 1
    done
    rm -rf "$scratch"
}

run_tsan_tests() {
    cd "$tsan_dir"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
        ctest --output-on-failure -j "$jobs" -L unit --timeout 900
}

start fuzz build_fuzz
start release build_release
finish fuzz
finish release
start asan build_asan
start tsan build_tsan
run_benchmarks >"$logs/benchmarks.log" 2>&1 || { echo "CI: a benchmark failed:"; cat "$logs/benchmarks.log"; exit 1; }
echo "CI: benchmarks done"
finish asan
finish tsan
run_tsan_tests >"$logs/tsan-tests.log" 2>&1 || { echo "CI: unit tests failed under ThreadSanitizer:"; cat "$logs/tsan-tests.log"; exit 1; }
echo "CI: unit tests under ThreadSanitizer done"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$test_dir"
ctest --output-on-failure -j "$jobs" --timeout 900
