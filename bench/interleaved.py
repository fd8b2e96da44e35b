#!/usr/bin/python3
"""Runs commands in interleaved rounds (A B C, A B C, ...), so that a change in
the machine's load touches every command alike, and reports for each the
median wall time, its ratio to the first command's, and the peak memory
(largest resident set of the run as GNU time reports it, the median over the
rounds); then the median processor time (user and system, every thread of
the run) and its ratio, which a loaded machine disturbs less than wall time.
    interleaved.py [--rounds N] [--prepare CMD] [--json FILE] NAME=COMMAND ...
Commands run through /bin/sh with their output sent to /dev/null."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(command, peak_file):
    # GNU time reports the peak: a child forked from this interpreter would
    # start its count from the interpreter's own memory.
    with open(os.devnull, "wb") as null:
        start = time.monotonic()
        status = subprocess.call(["/usr/bin/time", "-f", "%M %U %S", "-o", peak_file, "/bin/sh", "-c", command],
                                 stdout=null)
        elapsed = time.monotonic() - start
    if status != 0:
        sys.exit("failed (%d): %s" % (status, command))
    with open(peak_file) as f:
        fields = f.read().split()
    return elapsed, int(fields[-3]) / 1024.0, float(fields[-2]) + float(fields[-1])  # s, MiB, s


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
    cpus = {n: [] for n, _ in named}
    with tempfile.NamedTemporaryFile(prefix="interleaved-", delete=False) as f:
        peak_file = f.name
    for r in range(args.rounds):
        for name, command in named:
            if args.prepare:
                subprocess.run(["/bin/sh", "-c", args.prepare], check=True)
            t, m, c = run(command, peak_file)
            times[name].append(t)
            peaks[name].append(m)
            cpus[name].append(c)
    first = statistics.median(times[named[0][0]])
    first_cpu = statistics.median(cpus[named[0][0]]) or 1e-9
    print("%-22s %12s %14s %12s %12s %14s" % ("reader", "median s", "vs " + named[0][0], "peak MiB", "cpu s",
                                              "cpu vs " + named[0][0]))
    results = []
    for name, _ in named:
        med = statistics.median(times[name])
        peak = statistics.median(peaks[name])
        cpu = statistics.median(cpus[name])
        print("%-22s %12.3f %13.2fx %12.1f %12.3f %13.2fx" % (name, med, med / first, peak, cpu, cpu / first_cpu))
        results.append({"name": name, "median": med, "times": times[name], "peak_mib": peak,
                        "cpu_median": cpu, "cpu_times": cpus[name]})
    if os.path.exists(peak_file):
        os.remove(peak_file)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f)


if __name__ == "__main__":
    main()
