#!/usr/bin/env python3
"""A full-capacity run of quelvar against the floor program, which reads the same input files and
writes the same console bytes, one write per line, and computes nothing.

    python3 bench/full_run.py BUILD_DIR [RUNS]

Two measurements, printed as tables for bench/README.md:
- instructions executed, counted by valgrind's callgrind (when valgrind is installed): the same on
  any machine and under any load, so the figure to compare across machines;
- wall time, RUNS pairs (default 31) taken in one sitting, quelvar and the floor one after the
  other in each pair, with standard output to a file and to /dev/null: medians, the ratio of the
  medians, and the median of the per-pair ratios (pairing cancels most of the drift of a shared
  machine); peak memory is GNU time's maximum resident set.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 31
here = os.path.dirname(os.path.abspath(__file__))
fixture = os.path.join(here, "full_capacity")
work = tempfile.mkdtemp(prefix="quelvar-full-")
for name in os.listdir(fixture):
    shutil.copy(os.path.join(fixture, name), work)
log_path = os.path.join(work, "console.log")
quelvar = os.path.join(build, "quelvar")
floor = os.path.join(build, "quelvar_floor")


def timed(argv, stdout_path):
    """Wall time of one run and its peak resident set, measured by GNU time (a small process, so
    the figure is the program's own, not that of a copy of this script)."""
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=work, stdout=out, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s failed" % argv[0])
    return elapsed, int(done.stderr.decode().strip().splitlines()[-1])


def instructions(argv):
    """Instructions executed by one run under callgrind (the whole process, start-up included)."""
    with tempfile.TemporaryDirectory() as scratch:
        done = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(scratch, "out")] + argv,
            cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    found = re.search(rb"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not found:
        sys.exit("callgrind failed on %s" % argv[0])
    return int(found.group(1))


timed([quelvar], log_path)  # the log the floor replays
console_bytes = os.path.getsize(log_path)

if shutil.which("valgrind"):
    counted = [("quelvar", instructions([quelvar])), ("floor", instructions([floor, log_path]))]
    print("| program | instructions (callgrind) | per console byte |")
    print("|---|---|---|")
    for label, count in counted:
        print("| %s | %s | %.1f |" % (label, format(count, ","), count / console_bytes))
    print()
    print("instructions quelvar/floor: %.2f" % (counted[0][1] / counted[1][1]))
    print()
else:
    print("valgrind not installed: no instruction counts")
    print()

out_file = os.path.join(work, "out.log")
print("| standard output | quelvar median (ms) | floor median (ms) | ratio of medians | median of pair ratios | peak RSS quelvar / floor (KiB) |")
print("|---|---|---|---|---|---|")
for label, target in [("a file", out_file), ("/dev/null", os.devnull)]:
    ours, floors, ratios, our_peak, floor_peak = [], [], [], 0, 0
    for _ in range(runs):
        t, peak = timed([quelvar], target)
        ours.append(t)
        our_peak = max(our_peak, peak)
        t, peak = timed([floor, log_path], target)
        floors.append(t)
        floor_peak = max(floor_peak, peak)
        ratios.append(ours[-1] / floors[-1])
    print("| %s | %.2f | %.2f | %.2f | %.2f | %d / %d |" % (
        label, statistics.median(ours) * 1000, statistics.median(floors) * 1000,
        statistics.median(ours) / statistics.median(floors), statistics.median(ratios), our_peak, floor_peak))
print()
print("%d pairs per row; console log: %d bytes" % (runs, console_bytes))
shutil.rmtree(work)
