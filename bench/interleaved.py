#!/usr/bin/python3
"""Runs commands in interleaved rounds (A B C, A B C, ...), so that a change in
the machine's load touches every command alike, and reports for each: the
median wall time and its ratio to the first command's, the fastest and slowest
round, the median processor time (user and system of every process and thread
of the run, which a loaded machine disturbs less than wall time) and its ratio,
and the peak memory (the largest resident set of any one process of the run,
as GNU time reports it; the median over the rounds).
    interleaved.py [--rounds N] [--cores LIST] [--prepare CMD] [--json FILE] NAME=COMMAND ...
--cores pins every command alike (taskset -c LIST around its shell; what the
command starts inherits the cores). Commands run through /bin/sh with their
output sent to /dev/null; a command that fails ends the comparison."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(command, peak_file, cores):
    # GNU time reports the peak: a child forked from this interpreter would
    # start its count from the interpreter's own memory. The processor time
    # comes from the rusage of GNU time's process, which holds that of every
    # process of the run to the microsecond (GNU time prints hundredths).
    argv = ["/usr/bin/time", "-f", "%M", "-o", peak_file]
    if cores:
        argv += ["taskset", "-c", cores]
    argv += ["/bin/sh", "-c", command]
    with open(os.devnull, "wb") as null:
        start = time.monotonic()
        child = subprocess.Popen(argv, stdout=null)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("failed (%d): %s" % (child.returncode, command))
    with open(peak_file) as f:
        fields = f.read().split()
    return elapsed, int(fields[-1]) / 1024.0, usage.ru_utime + usage.ru_stime  # s, MiB, s


def cpu_count(cores):
    if not cores:
        return len(os.sched_getaffinity(0))
    n = 0
    for part in cores.split(","):
        a, _, b = part.partition("-")
        n += int(b or a) - int(a) + 1
    return n


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--cores", default=None)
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
    try:
        for _ in range(args.rounds):
            for name, command in named:
                if args.prepare:
                    subprocess.run(["/bin/sh", "-c", args.prepare], check=True)
                t, m, c = run(command, peak_file, args.cores)
                times[name].append(t)
                peaks[name].append(m)
                cpus[name].append(c)
    finally:
        os.remove(peak_file)
    first = named[0][0]
    first_wall = statistics.median(times[first]) or 1e-9
    first_cpu = statistics.median(cpus[first])
    where = "cores %s (%d)" % (args.cores, cpu_count(args.cores)) if args.cores else \
        "no pinning (%d cores)" % cpu_count(None)
    if len(named) > 1:
        print("%s, %d interleaved rounds; ratios are time / time of %s (above 1: %s is faster)"
              % (where, args.rounds, first, first))
    else:
        print("%s, %d rounds" % (where, args.rounds))
    print("%-22s %10s %9s %17s %10s %9s %10s" % ("command", "wall s", "wall x", "wall min..max", "cpu s", "cpu x",
                                                 "peak MiB"))
    results = []
    for name, _ in named:
        wall = statistics.median(times[name])
        cpu = statistics.median(cpus[name])
        peak = statistics.median(peaks[name])
        span = "%.3f..%.3f" % (min(times[name]), max(times[name]))
        cpu_x = "%8.2fx" % (cpu / first_cpu) if first_cpu > 0 else "%9s" % "-"
        print("%-22s %10.3f %8.2fx %17s %10.3f %s %10.1f" % (name, wall, wall / first_wall, span, cpu, cpu_x, peak))
        results.append({"name": name, "median": wall, "times": times[name], "peak_mib": peak, "peaks_mib": peaks[name],
                        "cpu_median": cpu, "cpu_times": cpus[name], "cores": args.cores, "rounds": args.rounds})
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f)


if __name__ == "__main__":
    main()
