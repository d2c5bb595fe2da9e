#!/usr/bin/env python3
"""Times quelvar-report --samples on a six-curve run: the bundled export
(examples/export/ferromagnet_sweeps.dat: 0.5 to 5 T, 50 points per curve, 64 grid temperatures)
imported by quelvar-import, run by quelvar, then reported with --samples N, REPEATS times; prints
the median wall time and processor time and, for scale, the median of one plain quelvar run and of the report
without --samples. Standard library only.

    python3 bench/report_samples.py BUILD [SAMPLES] [REPEATS]
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


CPU = []


def timed(command, folder):
    """Wall time of one run; its processor time (user + system, its children included) is kept
    in CPU, a figure the machine's load does not inflate."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, cwd=folder, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    CPU.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return wall


def main():
    build = os.path.abspath(sys.argv[1])
    samples = sys.argv[2] if len(sys.argv) > 2 else "100"
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    engine = os.path.join(build, "quelvar")
    report = os.path.join(build, "quelvar-report")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([os.path.join(build, "quelvar-import"),
                        os.path.join(SOURCE, "examples", "export", "ferromagnet_sweeps.dat"),
                        "-o", "run"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
        run = os.path.join(folder, "run")
        engine_times = [timed([engine], run) for _ in range(repeats)]
        plain = [timed([report, "run/Quelvar.dat"], folder) for _ in range(repeats)]
        del CPU[:]
        sampled = [timed([report, "run/Quelvar.dat", "--samples", samples, "--engine", engine],
                         folder) for _ in range(repeats)]
    print("cores: %d" % len(os.sched_getaffinity(0)))
    print("one quelvar run:             median %7.1f ms" % (1e3 * statistics.median(engine_times)))
    print("quelvar-report:              median %7.1f ms" % (1e3 * statistics.median(plain)))
    print("quelvar-report --samples %s: median %7.1f ms (min %.1f, max %.1f)" % (
        samples, 1e3 * statistics.median(sampled), 1e3 * min(sampled), 1e3 * max(sampled)))
    print("  processor time (user + system, the runs of quelvar included): median %.1f ms" %
          (1e3 * statistics.median(CPU)))


if __name__ == "__main__":
    main()
