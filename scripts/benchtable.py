#!/usr/bin/env python3
"""Prints the engine-beside-peer table from Google Benchmark JSON files (see bench.sh)."""
import json
import re
import sys

LABEL = re.compile(r"^beside (\S+)(?: within ([0-9.]+))?$")


def fastest_runs(path):
    """Name -> (seconds per iteration, label); the fastest repetition of each case."""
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
        time = run["real_time"] if "real_time" in name else run["cpu_time"]
        seconds = time * scale[run.get("time_unit", "ns")]
        if name not in runs or seconds < runs[name][0]:
            runs[name] = (seconds, run.get("label", ""))
    return runs


def peer_name(peer, engine_name):
    # BM_Engine/threads:2 is measured beside BM_Peer/threads:2.
    suffix = engine_name[engine_name.index("/"):] if "/" in engine_name else ""
    return peer + suffix


def show(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def main(paths):
    rows = []
    missing = []
    for path in paths:
        runs = fastest_runs(path)
        # Interleaved runs come in a random order: list each program's cases by name.
        for name, (seconds, label) in sorted(runs.items()):
            match = LABEL.match(label)
            if not match:
                continue
            peer = peer_name(match.group(1), name)
            if peer not in runs:
                missing.append(f"{name}: no peer {peer}")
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
    for line in missing:
        print(f"unpaired: {line}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
