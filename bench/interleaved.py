#!/usr/bin/python3
"""Runs commands in interleaved rounds (A B C, A B C, ...), so that a change in
the machine's load touches every command alike, and reports for each the
median wall time, its ratio to the first command's, and the peak memory
(largest resident set of the run, the median over the rounds).
    interleaved.py [--rounds N] [--prepare CMD] [--json FILE] NAME=COMMAND ...
Commands run through /bin/sh with their output sent to /dev/null."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time


def run(command):
    with open(os.devnull, "wb") as null:
        start = time.monotonic()
        proc = subprocess.Popen(["/bin/sh", "-c", command], stdout=null)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.monotonic() - start
    if status != 0:
        sys.exit("failed (%d): %s" % (status, command))
    return elapsed, usage.ru_maxrss / 1024.0  # MiB


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--prepare", default=None)
    p.add_argument("--json", default=None)
    p.add_argument("commands", nargs="+")
    args = p.parse_args()
    named = [c.split("=", 1) for c in args.commands]
    times = {n: [] for n, _ in named}
    peaks = {n: [] for n, _ in named}
    for r in range(args.rounds):
        for name, command in named:
            if args.prepare:
                subprocess.run(["/bin/sh", "-c", args.prepare], check=True)
            t, m = run(command)
            times[name].append(t)
            peaks[name].append(m)
    first = statistics.median(times[named[0][0]])
    print("%-22s %12s %14s %12s" % ("reader", "median s", "vs " + named[0][0], "peak MiB"))
    results = []
    for name, _ in named:
        med = statistics.median(times[name])
        peak = statistics.median(peaks[name])
        print("%-22s %12.3f %13.2fx %12.1f" % (name, med, med / first, peak))
        results.append({"name": name, "median": med, "times": times[name], "peak_mib": peak})
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f)


if __name__ == "__main__":
    main()
