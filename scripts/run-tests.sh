#!/usr/bin/env bash
# Installs what the tests need and proves the tree three ways: a g++ Release build of the
# library, benchmarks, tools and demo with one short run of every benchmark and a row of every
# strategy of the join flood table that is not open; the unit tests built
# with g++ under ThreadSanitizer; and one clang build with AddressSanitizer and UBSan of
# everything else, fuzz targets included: the unit tests and a short run of each fuzz target.
# CTest's summary of that last run stays the last lines of the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=SCRIPTDIR/configure.sh
source scripts/configure.sh

bash scripts/install-deps.sh

jobs=${ENGINE_CI_JOBS:-$(nproc)}
# Two builds run side by side, each with a compiler per core: neither leaves cores idle through
# its last slow steps while the other has work. A compiler here takes under half a gigabyte.
build_jobs=(-j "$jobs")
# Each fuzz target runs this long on one core: with some seventy targets, ten seconds each keeps
# the fuzz runs near 700 CPU-seconds. Fuzz at length outside CI.
fuzz_seconds=${ENGINE_CI_FUZZ_SECONDS:-10}
# Each test program runs as this many processes, each taking every eighth test: a process start
# under a sanitizer costs more than most tests, and eight keep the cores busy to the end.
shards=8
# A unit test process spends most of its time waiting on timers, sockets and other threads, more
# so under a sanitizer: three a core, and at least twelve, keep the cores busy. Fuzz targets use
# their core whole, one a core.
test_jobs=$((jobs * 3 > 12 ? jobs * 3 : 12))
# Every build is a unity build: a compiler reads the headers once for a batch of sources, which
# is most of what compiling one costs here.
unity=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8)
test_dir="$root/build/asan"
release_dir="$root/build/release"
tsan_dir="$root/build/tsan"
logs="$root/build/ci-logs"
mkdir -p "$logs"

# Runs "name command..." and keeps its wall time and the CPU time of every process it ran in
# $logs/name.time: on a small or shared machine the CPU time says whether CI fits.
timed() {
    local name=$1
    shift
    local TIMEFORMAT="%R %U %S"
    { time "$@" 2>&3; } 3>&2 2>"$logs/$name.time"
}
took() {
    awk '{ printf "%.0f s wall, %.0f CPU-seconds (user + sys)", $1, $2 + $3 }' "$logs/$1.time"
}

# Runs "name command..." in the background, its output in a log that is shown if it fails.
declare -A running=()
start() {
    local name=$1
    shift
    (timed "$name" "$@") >"$logs/$name.log" 2>&1 &
    running[$name]=$!
}
finish() {
    local name=$1
    if ! wait "${running[$name]}"; then
        echo "CI: $name failed; its output:"
        cat "$logs/$name.log"
        exit 1
    fi
    echo "CI: $name done: $(took "$name")"
}

# The tests are built and run in the sanitizer builds only: with g++ and every warning an error
# under ThreadSanitizer, with clang under AddressSanitizer.
build_release() {
    configure "$release_dir" Release "${unity[@]}" \
          -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DENGINE_TESTS=OFF &&
        cmake --build "$release_dir" -- "${build_jobs[@]}"
}
# The benchmarks run only from the Release build; a sanitizer build of them would never run.
build_asan() {
    configure "$test_dir" Debug "${unity[@]}" -DENGINE_SANITIZE=ON -DENGINE_FUZZ_TARGETS=ON \
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DENGINE_FUZZ_SECONDS="$fuzz_seconds" -DENGINE_TEST_SHARDS="$shards" \
          -DENGINE_BENCHMARKS=OFF &&
        cmake --build "$test_dir" -- "${build_jobs[@]}"
}
# Line tables (-g1) are all a race report needs of the debug information, at a fraction of its
# cost to build. The install tests run here too, and the package they install holds the data
# tools.
build_tsan() {
    configure "$tsan_dir" RelWithDebInfo "${unity[@]}" -DENGINE_SANITIZE_THREAD=ON \
          -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
          -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
          -DENGINE_TEST_SHARDS="$shards" &&
        cmake --build "$tsan_dir" --target engine_unit_tests engine_package -- "${build_jobs[@]}"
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

# A row of every attacker strategy of the join flood table that is not open (one the engine does
# not withstand yet): the engine's own clients must each get in at their first attempt while the
# engine's server is flooded. Two processes, each in a
# network namespace of its own.
run_flood_table() {
    "$release_dir"/bin/floodtable --jobs 2
}

# With the unit tests, a game program built against this tree's installed package must start.
run_tsan_tests() {
    cd "$tsan_dir"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
        ctest --output-on-failure -j "$test_jobs" -L 'unit|install' --timeout 900
}

start asan build_asan
start release build_release
finish release
start tsan build_tsan
timed benchmarks run_benchmarks >"$logs/benchmarks.log" 2>&1 ||
    { echo "CI: a benchmark failed:"; cat "$logs/benchmarks.log"; exit 1; }
echo "CI: benchmarks done: $(took benchmarks)"
timed flood-table run_flood_table >"$logs/flood-table.log" 2>&1 ||
    { echo "CI: a player did not get in at its first attempt in the flood table:"; cat "$logs/flood-table.log"; exit 1; }
echo "CI: flood table done: $(took flood-table)"
finish asan
finish tsan
timed tsan-tests run_tsan_tests >"$logs/tsan-tests.log" 2>&1 ||
    { echo "CI: unit tests failed under ThreadSanitizer:"; cat "$logs/tsan-tests.log"; exit 1; }
echo "CI: unit tests under ThreadSanitizer done: $(took tsan-tests)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$test_dir"
timed asan-unit-tests ctest --output-on-failure -j "$test_jobs" -L unit --timeout 900 \
    >"$logs/asan-unit-tests.log" 2>&1 ||
    { echo "CI: unit tests failed under AddressSanitizer and UBSan:"; cat "$logs/asan-unit-tests.log"; exit 1; }
echo "CI: unit tests under AddressSanitizer and UBSan done: $(took asan-unit-tests)"
# The fuzz runs, the layout checks and the installed package. Its time is left in
# asan-tests.time, so that CTest's summary stays last.
timed asan-tests ctest --output-on-failure -j "$jobs" -LE unit --timeout 900
