#!/usr/bin/env python3
"""Prints the engine-beside-peer table from Google Benchmark JSON files (see bench.sh)."""
import json
import os
import re
import sys

LABEL = re.compile(r"^beside (\S+)(?: within ([0-9.]+))?$")
# A case with no raw peer doing the same work states what one item may cost instead.
BUDGET = re.compile(r"^budget ([0-9.eE+-]+) per (\S+)$")
# Run-name parts that say how a case was run rather than what it did.
RUN_OPTION = re.compile(r"^(iterations|repeats|min_time|min_warmup_time):|^(real_time|manual_time)$")

LEGEND = """\
ratio: the engine case's time over its raw peer's, each the fastest of its repetitions (every
       repetition a fresh run of the program).
absolute: no raw library or plain loop does the same work, so the row gives the time per item
          beside the budget one item may take; the goal column holds that budget."""


def fastest_runs(path):
    """Name -> (seconds per iteration, seconds per item, label); the fastest repetition of each case."""
    with open(path) as f:
        text = f.read()
    # A program whose cases the filter left out writes nothing.
    if not text.strip():
        return {}
    report = json.loads(text)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    runs = {}
    for run in report["benchmarks"]:
        if run.get("run_type") == "aggregate" or "error_occurred" in run:
            continue
        name = run.get("run_name", run["name"])
        # Cases measured in real time say so in their name; the others count their thread's time.
        time = run["real_time"] if "real_time" in name or "manual_time" in name else run["cpu_time"]
        seconds = time * scale[run.get("time_unit", "ns")]
        per_item = 1.0 / run["items_per_second"] if run.get("items_per_second") else seconds
        if name not in runs or seconds < runs[name][0]:
            runs[name] = (seconds, per_item, run.get("label", ""))
    return runs


def split_name(name):
    """BM_Case/4/threads:2 -> ("BM_Case", ["4", "threads:2"])."""
    parts = name.split("/")
    return parts[0], parts[1:]


def peer_candidates(peer, engine_name):
    """Names the peer may run under, most specific first.

    A peer is paired by the arguments it shares with the engine case: BM_Engine/4/threads:2 is
    measured beside BM_Peer/4/threads:2, else BM_Peer/4, else BM_Peer; a label that names the
    peer with its arguments (BM_Peer/5000) is taken as it is. Options that only say how a case
    was run (iterations:4000, manual_time) are not arguments and never need to match.
    """
    _, engine_args = split_name(engine_name)
    args = [a for a in engine_args if not RUN_OPTION.match(a)]
    threads = [a for a in args if a.startswith("threads:")]
    values = [a for a in args if not a.startswith("threads:")]
    candidates = [peer]
    if "/" not in peer:
        candidates = []
        for keep in range(len(values), -1, -1):
            candidates.append("/".join([peer] + values[:keep] + threads))
            if threads:
                candidates.append("/".join([peer] + values[:keep]))
    return candidates


def find_peer(runs, peer, engine_name):
    """The run name of the peer: exact first, then a run that differs only in run options."""
    by_plain_name = {}
    for name in runs:
        base, args = split_name(name)
        plain = "/".join([base] + [a for a in args if not RUN_OPTION.match(a)])
        by_plain_name.setdefault(plain, name)
    for candidate in peer_candidates(peer, engine_name):
        if candidate in runs:
            return candidate
        if candidate in by_plain_name:
            return by_plain_name[candidate]
    return None


def show(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def program_runs(paths):
    """Program -> its cases' fastest runs over all its files (program.round.json), in path order."""
    programs = {}
    for path in paths:
        program = os.path.basename(path).split(".")[0]
        runs = programs.setdefault(program, {})
        for name, run in fastest_runs(path).items():
            if name not in runs or run[0] < runs[name][0]:
                runs[name] = run
    return programs


def main(paths):
    rows = []
    missing = []
    for runs in program_runs(paths).values():
        # Interleaved runs come in a random order: list each program's cases by name.
        for name, (seconds, per_item, label) in sorted(runs.items()):
            budget = BUDGET.match(label)
            if budget:
                limit = float(budget.group(1))
                verdict = "met" if per_item <= limit else "MISSED"
                rows.append((name, f"{show(per_item)}/{budget.group(2)}", "(absolute)", "", "",
                             f"<= {show(limit)}/{budget.group(2)}", verdict))
                continue
            match = LABEL.match(label)
            if not match:
                continue
            peer = find_peer(runs, match.group(1), name)
            if peer is None:
                missing.append(f"{name}: no peer {match.group(1)}")
                continue
            ratio = seconds / runs[peer][0]
            goal = match.group(2)
            verdict = "" if goal is None else ("met" if ratio <= float(goal) else "MISSED")
            rows.append((name, show(seconds), peer, show(runs[peer][0]), f"{ratio:.2f}x",
                         "" if goal is None else f"<= {goal}x", verdict))
    header = ("engine case", "time", "raw peer", "time", "ratio", "goal", "")
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
    for row in [header] + rows:
        print("  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)).rstrip())
    print()
    print(LEGEND)
    for line in missing:
        print(f"unpaired: {line}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
