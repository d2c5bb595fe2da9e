#!/usr/bin/env python3
"""Checks quelvar-report --samples against the real spread of independent measurements.

The mean-field ferromagnet of examples/mean_field/model.py (12.5 mg, fields 0.5, 1, 2, 3, 4 and
5 T) is "measured" in warming sweeps of 800 points from 200 K to 400 K, each moment with Gaussian
noise of r times the largest moment (default r = 1e-3) and that standard error in the export's
"M. Std. Err. (emu)" column; temperatures and fields are exact, since sigma does not cover them.
Each seed is one independent measurement: exported (the layout of examples/export/generate.py),
imported by quelvar-import, run by quelvar, and reported by quelvar-report --samples N. The same
measurement without noise gives the noise-free result.

At the grid temperatures within 10 K of the transition (293 K), per field:
- ratio: sigma from --samples (root mean square over the seeds) over the spread of the result
  over the seeds (sample standard deviation), pooled over those temperatures: must lie in
  [0.8, 1.25];
- coverage: the share of (seed, temperature) pairs whose result lies within 2 sigma of the
  noise-free result: must be at least 90 %.

    python3 examples/uncertainty/validate.py BUILD [--seeds 20] [--first-seed 1] [--samples 100]
                                                   [--noise 1e-3]

BUILD is the build folder (quelvar, quelvar-import and quelvar-report side by side). Prints
the figures; exits 1 if a criterion fails. Standard library only.
"""
import argparse
import importlib.util
import json
import math
import os
import random
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "mean_field"))
import model  # noqa: E402
from pipeline import read_table, run  # noqa: E402

# examples/export/generate.py, for the export's header and columns (examples/mean_field has a
# generate.py of its own, hence the explicit path).
_SPEC = importlib.util.spec_from_file_location("export_generate",
                                               os.path.join(HERE, "..", "export", "generate.py"))
generate = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(generate)

POINTS = 800
LOW, HIGH = 200.0, 400.0
NEAR_PEAK = 10.0  # K around the transition
RATIO_RANGE = (0.8, 1.25)
COVERAGE = 0.90


def exact_moments():
    """The model's moment in emu of every point, per field (computed once, shared by all seeds)."""
    temperatures = [LOW + (HIGH - LOW) * k / (POINTS - 1) for k in range(POINTS)]
    curves = []
    for tesla in generate.FIELDS_TESLA:
        curves.append([model.moment_per_mass(t, tesla) * generate.MASS_MG * 1e-3
                       for t in temperatures])
    return temperatures, curves


def export_text(temperatures, curves, noise, seed):
    """A newer-family export of the sweeps, with Gaussian moment noise of `noise` emu."""
    rng = random.Random(seed)
    lines = generate.header()
    clock = 3.7e8
    for tesla, moments in zip(generate.FIELDS_TESLA, curves):
        for t, emu in zip(temperatures, moments):
            clock += 2.0
            measured = emu + (rng.gauss(0.0, noise) if noise > 0 else 0.0)
            lines.append("%s,%.3f,%.6f,%.4f,%.9E,%.4E,1,1,40,2,35.10,%.5f" % (
                "", clock, t, tesla * 1e4, measured, noise, measured * 1e3))
    return "\r\n".join(lines) + "\r\n"






def measure(build, scratch, name, export, samples, seed):
    """Imports, runs and (with samples) reports one measurement: table and sigma grid."""
    folder = os.path.join(scratch, name)
    os.makedirs(folder)
    with open(os.path.join(folder, "export.dat"), "w", newline="") as out:
        out.write(export)
    run([os.path.join(build, "quelvar-import"), "export.dat", "-o", "run"],
        folder)
    run_folder = os.path.join(folder, "run")
    run([os.path.join(build, "quelvar")], run_folder)
    fields, rows = read_table(os.path.join(run_folder, "Quelvar.dat"))
    table = (fields, [row[0] for row in rows], [row[1:] for row in rows])
    sigma = None
    if samples:
        run([os.path.join(build, "quelvar-report"), "run/Quelvar.dat",
             "--samples", str(samples), "--seed", str(seed), "--json", "report.json",
             "--engine", os.path.join(build, "quelvar")], folder)
        with open(os.path.join(folder, "report.json")) as report:
            sigma = json.load(report)["uncertainty"]["sigma"]
    shutil.rmtree(folder)
    return table, sigma


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--samples", type=int, default=100)
    parser.add_argument("--noise", type=float, default=1e-3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    started = time.monotonic()

    temperatures, curves = exact_moments()
    noise = args.noise * max(max(abs(m) for m in curve) for curve in curves)
    with tempfile.TemporaryDirectory(prefix="quelvar-validate-") as scratch:
        (fields, grid, free), _ = measure(build, scratch, "free",
                                          export_text(temperatures, curves, 0.0, 0), 0, 0)
        results = []
        for seed in range(args.first_seed, args.first_seed + args.seeds):
            table, sigma = measure(build, scratch, "seed%d" % seed,
                                   export_text(temperatures, curves, noise, seed), args.samples,
                                   seed)
            results.append((table[2], sigma))
    near = [r for r, t in enumerate(grid) if abs(t - model.TC) <= NEAR_PEAK]
    print("r = %g (moment noise %.3g emu), %d seeds, --samples %d, grid %g to %g K; "
          "%d temperatures within %g K of %g K" % (args.noise, noise, args.seeds, args.samples,
                                                   grid[0], grid[-1], len(near), NEAR_PEAK,
                                                   model.TC))
    print("%6s  %8s  %8s  %6s  %9s  %8s  %8s" % ("field", "sigma", "spread", "ratio",
                                                  "ratio T", "peak r.", "cover"))
    failed = False
    for k, field in enumerate(fields):
        sum_sigma2 = sum_spread2 = 0.0
        per_t = []
        covered = pairs = 0
        for r in near:
            values = [table[r][k] for table, _ in results]
            mean = sum(values) / len(values)
            spread2 = sum((v - mean) ** 2 for v in values) / (len(values) - 1)
            sigma2 = sum(s[r][k] ** 2 for _, s in results) / len(results)
            sum_sigma2 += sigma2
            sum_spread2 += spread2
            per_t.append(math.sqrt(sigma2 / spread2))
            for table, s in results:
                pairs += 1
                if abs(table[r][k] - free[r][k]) <= 2 * s[r][k]:
                    covered += 1
        ratio = math.sqrt(sum_sigma2 / sum_spread2)
        # The peak row of the noise-free table: the ratio there alone.
        peak_row = max(near, key=lambda r: free[r][k])
        peak_ratio = per_t[near.index(peak_row)]
        coverage = covered / pairs
        ok = RATIO_RANGE[0] <= ratio <= RATIO_RANGE[1] and coverage >= COVERAGE
        failed = failed or not ok
        print("%5g T  %8.2e  %8.2e  %6.3f  %4.2f-%4.2f  %8.3f  %7.1f%%%s" % (
            field, math.sqrt(sum_sigma2 / len(near)), math.sqrt(sum_spread2 / len(near)), ratio,
            min(per_t), max(per_t), peak_ratio, 100 * coverage, "" if ok else "  FAILED"))
    print("criteria: ratio (pooled over the temperatures) in [%g, %g], coverage >= %g %%; "
          "%.1f s" % (RATIO_RANGE[0], RATIO_RANGE[1], 100 * COVERAGE,
                      time.monotonic() - started))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
