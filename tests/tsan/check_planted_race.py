#!/usr/bin/python3
"""The ThreadSanitizer pass sees a race between two functions of ours, one on a
thread that glib started, with the suppressions the suite runs with; the same
program with the writes ordered runs clean, so the report is the race's."""
import os
import subprocess
import sys

program, suppressions = sys.argv[1], sys.argv[2]
env = dict(os.environ)
env["TSAN_OPTIONS"] = f"halt_on_error=1:exitcode=66:suppressions={suppressions}"


def run(*args):
    done = subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stderr


code, report = run()
failures = []
if code != 66 or "WARNING: ThreadSanitizer: data race" not in report:
    failures.append(f"the planted race was not reported (exit {code})")
for name in ("WriteOnGlibThread", "WriteOnMainThread"):
    if name not in report:
        failures.append(f"the report does not name {name}")
code, report_ordered = run("ordered")
if code != 0 or "ThreadSanitizer" in report_ordered:
    failures.append(f"the ordered writes were reported (exit {code})")
if failures:
    print("\n".join(failures))
    print("--- report of the race:\n" + report)
    print("--- report of the ordered writes:\n" + report_ordered)
    sys.exit(1)
print("the planted race is reported; the ordered writes are not")
