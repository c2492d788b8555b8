#!/usr/bin/env bash
# Builds the benchmarks in Release, runs every one and prints one table: each engine case, the
# raw peer it is measured beside, and the ratio of their times.
#
# An engine case names its peer with state.SetLabel("beside <peer>"), optionally followed by
# " within <ratio>" for the ratio it should not exceed. The peer is paired by the arguments the
# two share (a peer run with threads by the same thread count), or named with its own arguments.
# A case no raw peer could do the same work beside gives its budget per item instead
# (state.SetLabel("budget <seconds> per <item>")) and shows as an absolute row.
#
# Each repetition runs every program afresh and the fastest of each case counts, so that a shared,
# noisy machine still gives steady ratios. A process mostly keeps the CPU it started on, and on a
# shared machine some CPUs run far slower than others for minutes at a time: repetitions inside
# one process would all share its CPU.
#
#   bash scripts/bench.sh [--repetitions N] [--filter REGEX] [--min-time SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=SCRIPTDIR/configure.sh
source scripts/configure.sh

repetitions=5
filter=.
min_time=0.1
while [ $# -gt 0 ]; do
    case "$1" in
    --repetitions) repetitions=$2; shift 2 ;;
    --filter) filter=$2; shift 2 ;;
    --min-time) min_time=$2; shift 2 ;;
    *) echo "bench: unknown argument $1" >&2; exit 2 ;;
    esac
done

build="$root/build/rel"
configure "$build" Release >/dev/null
targets=$(cd bench && ls ./*_bench.cpp | sed 's|^\./||; s|\.cpp$||')
# shellcheck disable=SC2086
cmake --build "$build" -j "${BENCH_JOBS:-3}" --target $targets >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for round in $(seq "$repetitions"); do
    for target in $targets; do
        echo "bench: running $target ($round of $repetitions)" >&2
        "$build/bin/$target" --benchmark_filter="$filter" --benchmark_enable_random_interleaving=true \
            --benchmark_min_time="$min_time" --benchmark_format=json \
            --benchmark_out="$out/$target.$round.json" --benchmark_out_format=json \
            >/dev/null 2> >(grep -v "^Failed to match any benchmarks" >&2)
    done
done
python3 "$root/scripts/benchtable.py" "$out"/*.json
