#!/usr/bin/env python3
"""Runs the whole brak_bench once and prints every goal with its value and
whether it holds. The goals come from the benchmarks' own output: each
benchmark names them in its label ("goal: ratio<=2, allocs<=0").

usage: bench/goals.py [brak_bench] [extra brak_bench arguments...]
  brak_bench defaults to build-bench/bench/brak_bench beside this folder.
Exit status: 0 every goal holds, 1 a goal is lost or a benchmark with
goals did not run, 2 the benchmark binary could not be run.
"""
import json
import os
import re
import subprocess
import sys

GOAL = re.compile(r"^\s*(.+?)\s*(<=|<)\s*([-+0-9.eE]+)\s*$")
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def parse_goals(label):
    """The goals of a label as (name, operator, limit); none without 'goal:'."""
    at = label.find("goal:")
    if at < 0:
        return []
    goals = []
    for part in label[at + len("goal:"):].split(","):
        m = GOAL.match(part)
        if m:
            goals.append((m.group(1), m.group(2), float(m.group(3))))
        else:
            goals.append((part.strip(), "?", None))
    return goals


def value_of(run, name):
    if name == "time_ms":
        return run.get("real_time", 0.0) * TO_MS.get(run.get("time_unit", "ns"), 1.0)
    value = run.get(name)
    return value if isinstance(value, (int, float)) else None


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    binary = os.path.join(here, "..", "build-bench", "bench", "brak_bench")
    extra = []
    if len(argv) > 1:
        binary, extra = argv[1], argv[2:]
    env = dict(os.environ)
    # The scene viewer's frame goal is set for eight llvmpipe threads.
    env.setdefault("LP_NUM_THREADS", "8")
    try:
        done = subprocess.run([binary, "--benchmark_format=json"] + extra, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=False)
    except OSError as e:
        print(f"goals: can't run {binary}: {e}", file=sys.stderr)
        return 2
    try:
        report = json.loads(done.stdout.decode("utf-8", "replace"))
    except ValueError:
        print(f"goals: {binary} gave no JSON report (exit status {done.returncode})", file=sys.stderr)
        return 2

    rows, lost, unchecked = [], 0, []
    for run in report.get("benchmarks", []):
        name = run.get("name", "?")
        # A repeated benchmark is judged by the median of its repetitions.
        if run.get("repetitions", 1) > 1 and run.get("aggregate_name") != "median":
            continue
        goals = parse_goals(run.get("label", ""))
        if not goals:
            if any(k == "ratio" or k.startswith("ratio_") or k.endswith("_ratio") for k in run):
                unchecked.append(name)
            continue
        if run.get("error_occurred"):
            for counter, op, limit in goals:
                rows.append((name, counter, "-", f"{op} {limit:g}" if limit is not None else op,
                             "NOT RUN: " + run.get("error_message", "")))
                lost += 1
            continue
        for counter, op, limit in goals:
            value = value_of(run, counter)
            if limit is None or value is None:
                verdict = "NO VALUE" if limit is not None else "BAD GOAL"
                lost += 1
                rows.append((name, counter, "-", f"{op} {limit:g}" if limit is not None else op, verdict))
                continue
            holds = value <= limit if op == "<=" else value < limit
            lost += 0 if holds else 1
            rows.append((name, counter, f"{value:.4g}", f"{op} {limit:g}", "holds" if holds else "LOST"))

    ctx = report.get("context", {})
    print(f"brak_bench goals, {ctx.get('date', '')}, {ctx.get('num_cpus', '?')} CPUs, "
          f"load {' '.join(f'{x:.2f}' for x in ctx.get('load_avg', []))}, LP_NUM_THREADS={env['LP_NUM_THREADS']}")
    widths = [max(len(str(r[i])) for r in rows + [("benchmark", "counter", "value", "goal", "")]) for i in range(4)]
    header = ("benchmark", "counter", "value", "goal", "verdict")
    for row in [header] + rows:
        print("  ".join(str(row[i]).ljust(widths[i]) for i in range(4)) + "  " + row[4])
    held = sum(1 for r in rows if r[4] == "holds")
    print(f"{held} of {len(rows)} goals hold" + (f"; {lost} lost or not measured" if lost else ""))
    for name in unchecked:
        print(f"note: {name} reports a ratio but names no goal")
    return 1 if lost else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
