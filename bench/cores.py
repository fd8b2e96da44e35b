#!/usr/bin/python3
"""The cores a benchmark pins every command to, as a taskset list.
    cores.py [CORES]
CORES is a count (default 2): that many of the cores this process may run on,
one per physical core before a second thread of the same core; or a taskset
list such as 0,2 or 4-7 (one core by its number: 3-3). Prints the list; fails
when the machine cannot give it."""
import os
import sys


def physical_core(cpu):
    base = "/sys/devices/system/cpu/cpu%d/topology/" % cpu
    try:
        with open(base + "physical_package_id") as f:
            package = f.read().strip()
        with open(base + "core_id") as f:
            core = f.read().strip()
        return package, core
    except OSError:
        return str(cpu), ""


def parse_list(text):
    cpus = set()
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        if "-" in part:
            a, b = part.split("-", 1)
            cpus.update(range(int(a), int(b) + 1))
        else:
            cpus.add(int(part))
    return cpus


def main():
    wanted = (sys.argv[1] if len(sys.argv) > 1 else "") or "2"
    allowed = sorted(os.sched_getaffinity(0))
    if wanted.isdigit():
        count = int(wanted)
        if count < 1 or count > len(allowed):
            sys.exit("CORES=%s: this process may use %d cores (%s)" % (wanted, len(allowed), allowed))
        chosen, seen = [], set()
        for cpu in allowed:  # one thread of each physical core first
            key = physical_core(cpu)
            if key not in seen and len(chosen) < count:
                seen.add(key)
                chosen.append(cpu)
        for cpu in allowed:
            if cpu not in chosen and len(chosen) < count:
                chosen.append(cpu)
    else:
        try:
            chosen = sorted(parse_list(wanted))
        except ValueError:
            sys.exit("CORES=%s: neither a count nor a core list" % wanted)
        missing = [c for c in chosen if c not in allowed]
        if not chosen or missing:
            sys.exit("CORES=%s: cores %s are not available (allowed: %s)" % (wanted, missing, allowed))
    print(",".join(str(c) for c in sorted(chosen)))


if __name__ == "__main__":
    main()
