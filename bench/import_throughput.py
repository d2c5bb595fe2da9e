#!/usr/bin/env python3
"""Times quelvar-import on large exports: newer-family files of 90 columns, 50 fields of warming
sweeps, at about 25, 50 and 100 MB (100,000 to 400,000 rows). Reports the median wall and CPU
(user + system) time of several runs, the throughput in MB/s and the peak resident set (GNU time), so that linear time
and memory bounded by the kept rows (not by the file's bytes) can be read off.
    python3 bench/import_throughput.py BUILD_DIR [RUNS]
"""
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
program = os.path.join(build, "quelvar-import")
work = tempfile.mkdtemp(prefix="quelvar-import-bench-")

FIELDS = 50
NAMED = ["Comment", "Time Stamp (sec)", "Temperature (K)", "Magnetic Field (Oe)", "Moment (emu)",
         "M. Std. Err. (emu)"]
FILLER = ["Spare %d (a.u.)" % k for k in range(90 - len(NAMED))]


def write_export(path, rows):
    """An export of `rows` rows; cells beyond the six named ones are short numbers or empty, as
    in real files, so that a row is about 250 bytes."""
    per_field = rows // FIELDS
    filler = ",".join(("%d" % (k % 10)) if k % 3 == 0 else ("%.2f" % (k * 0.37)) if k % 3 == 1 else ""
                      for k in range(len(FILLER)))
    with open(path, "w", newline="") as out:
        out.write("[Header]\r\nINFO,Measurement Release 1.1.16 Build 347, Release 2.3.3.2,APPNAME\r\n")
        out.write("INFO,12.5,SAMPLE_MASS\r\n[Data]\r\n")
        out.write(",".join(NAMED + FILLER) + "\r\n")
        clock = 3.7e8
        for f in range(FIELDS):
            field = 1000.0 * (f + 1)
            for k in range(per_field):
                t = 200.0 + 150.0 * k / per_field
                moment = 0.02 * (1 + field / 20000.0) / (1 + math.exp((t - 295.0) / 6.0))
                clock += 1.0
                out.write(",%.3f,%.6g,%.4f,%.7E,%.3E,%s\r\n" % (
                    clock, t, field + 0.1 * (k % 5), moment, moment * 1e-4, filler))


def timed(path):
    folder = os.path.join(work, "run")
    shutil.rmtree(folder, ignore_errors=True)
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", program, path, "-o", folder],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("quelvar-import failed: " + done.stderr.decode())
    user, system, peak = done.stderr.decode().strip().splitlines()[-1].split()
    return elapsed, float(user) + float(system), int(peak)


print("| rows | file (MB) | median wall time (s) | MB/s (wall) | median CPU time (s) | MB/s (CPU) | peak RSS (MiB) |")
print("|---|---|---|---|---|---|---|")
for rows in (100000, 200000, 400000):
    path = os.path.join(work, "export_%d.dat" % rows)
    write_export(path, rows)
    megabytes = os.path.getsize(path) / 1e6
    times, cpus, peaks = [], [], []
    for _ in range(runs):
        t, cpu, peak = timed(path)
        times.append(t)
        cpus.append(cpu)
        peaks.append(peak)
    wall, cpu = statistics.median(times), statistics.median(cpus)
    print("| %d | %.1f | %.3f | %.0f | %.3f | %.0f | %.1f |" % (
        rows, megabytes, wall, megabytes / wall, cpu, megabytes / cpu, max(peaks) / 1024.0))
    os.remove(path)
shutil.rmtree(work)
