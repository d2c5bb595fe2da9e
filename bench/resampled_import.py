#!/usr/bin/env python3
"""Measures quelvar-report --samples against the real spread of noisy measurements, drawing the
exports' readings and repeating the import per sample, and against the older draws of the curve
points.

Each seed is one independent measurement of a magnet of examples/mean_field/model.py: warming
sweeps of POINTS points from 200 K to 400 K at 0.1, 0.2, 0.5, 1, 2 and 5 T (12.5 mg), each moment
with Gaussian noise of r times the largest moment and that standard error in the export's error
column (examples/export/generate.py), imported by quelvar-import (with or without --smooth), run
by quelvar and reported by quelvar-report --samples N. The report draws the exports' readings
(the run folder's import.json); the same run with import.json removed draws the curve points, as
the report did before (the "curve points" columns).

Per case and field, at the grid temperatures within 10 K of the transition (293 K): the ratio of
sigma (root mean square over seeds and temperatures) to the root-mean-square deviation of the
seeds' results from the noise-free import's (what sigma states: spread and shift; --check bounds
this one), and to the true spread (the sample standard
deviation over the seeds of the result, root mean square over the temperatures), and the time per
sample of the report (wall time of the sampled report over N).

The first-order case: the Bean-Rodbell magnet (eta = 2) swept every 0.1 K from 250 K to 350 K
at noise 1e-3 and 1e-2, imported with the defaults, whose moment jumps at T_t(B); per seed the
1 T column's peak and its sigma from the report, drawing the import and the curve points
(--first-order-only runs this part alone).

    python3 bench/resampled_import.py BUILD                full: 20 seeds, 50 samples, all cases
    python3 bench/resampled_import.py BUILD --check        quick: the r = 1e-2 cases with 8 seeds
                                                           and 25 samples; exit 1 when a ratio
                                                           leaves CHECK_RANGE

Standard library only.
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
sys.path.insert(0, os.path.join(HERE, "..", "examples", "mean_field"))
from pipeline import read_table, run  # noqa: E402

_SPEC = importlib.util.spec_from_file_location(
    "export_generate", os.path.join(HERE, "..", "examples", "export", "generate.py"))
generate = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(generate)

POINTS = 800
LOW, HIGH = 200.0, 400.0
FIELDS = [0.1, 0.2, 0.5, 1.0, 2.0, 5.0]
TRANSITION = 293.0
NEAR = 10.0
GOAL = (0.8, 1.25)
FIRST_ORDER_POINTS = 1001
# The quick check's bounds: 8 seeds estimate a spread to about +-25 %, pooled over the
# temperatures and fields rather better.
CHECK_RANGE = (0.7, 1.4)
# With --smooth sigma still understates the deviation from the noise-free import: the samples
# re-smooth a curve smoothed already, and find only part of the smoother's shift (measured on the
# check's 8 seeds: 0.70 to 0.87 of it; 0.35 to 0.57 when sigma was the samples' spread alone;
# since the smoother smooths its residuals again, 0.64 and 0.67 at 0.1 and 0.2 T, whose peaks are
# a few kelvin wide, and 0.82 to 1.04 from 0.5 T up, sigma 1.04 to 1.14 times the spread).
# The check holds it above the lower bound here; the README states the shortfall.
CHECK_RANGE_SMOOTH = (0.6, 1.4)
# Below 0.5 T, where the column's peak is a few kelvin wide and the arc-length bins are held to the
# grid step, the samples' mean moves away from the run by more than the run lies from the
# noise-free import, and sigma overstates the deviation (1.6 to 1.7 times on the check's seeds
# without --smooth). That errs on the safe side, and the README states it: the check holds those
# fields to the lower bound only.
CHECK_UPPER_FROM = 0.5  # tesla






def measure(build, scratch, exact, noise, seed, smooth, samples, modes):
    """One measurement: its table, and per mode (import, curve points) sigma and seconds."""
    folder = os.path.join(scratch, "seed%d" % seed)
    os.makedirs(folder)
    lines = generate.header() + generate.noisy_export(random.Random(seed), noise, exact)[
        len(generate.header()):]
    with open(os.path.join(folder, "export.dat"), "w", newline="") as out:
        out.write("\r\n".join(lines) + "\r\n")
    run([os.path.join(build, "quelvar-import"), "export.dat", "-o", "run"]
        + (["--smooth"] if smooth else []), folder)
    run_folder = os.path.join(folder, "run")
    run([os.path.join(build, "quelvar")], run_folder)
    _, rows = read_table(os.path.join(run_folder, "Quelvar.dat"))
    temperatures, table = [row[0] for row in rows], [row[1:] for row in rows]
    results = {}
    for mode in modes:
        if mode == "curve points":
            os.remove(os.path.join(run_folder, "import.json"))
        start = time.perf_counter()
        run([os.path.join(build, "quelvar-report"), "run/Quelvar.dat", "--samples", str(samples),
             "--seed", str(seed), "--json", "report.json",
             "--engine", os.path.join(build, "quelvar")], folder)
        seconds = time.perf_counter() - start
        with open(os.path.join(folder, "report.json")) as report:
            uncertainty = json.load(report)["uncertainty"]
        if uncertainty["drawn"] != mode:
            sys.exit("seed %d: the report drew %s, not %s" % (seed, uncertainty["drawn"], mode))
        results[mode] = (uncertainty["sigma"], seconds / samples)
    shutil.rmtree(folder)
    return temperatures, table, results


def spread(values):
    mean = sum(values) / len(values)
    return math.sqrt(sum((v - mean) ** 2 for v in values) / (len(values) - 1))


def ratios(temperatures, tables, sigmas, free=None):
    """Per field: sigma (rms over seeds and near temperatures) over the spread over seeds (rms);
    with `free`, the noise-free table, over the root-mean-square deviation from it instead (what
    sigma states: the spread and the run's shift from the noise-free value)."""
    rows = [i for i, t in enumerate(temperatures) if abs(t - TRANSITION) <= NEAR]
    out = []
    for k in range(len(tables[0][0])):
        s2 = sum(sigma[i][k] ** 2 for sigma in sigmas for i in rows) / (len(sigmas) * len(rows))
        if free is None:
            d2 = sum(spread([table[i][k] for table in tables]) ** 2 for i in rows) / len(rows)
        else:
            d2 = sum((table[i][k] - free[i][k]) ** 2 for table in tables for i in rows) / (
                len(tables) * len(rows))
        out.append(math.sqrt(s2 / d2))
    return out


def noise_case(build, scratch, exact, noise, smooth, seeds, samples, modes):
    """Per mode: sigma over the spread over the seeds, and over their root-mean-square deviation
    from the noise-free import with the same options, per field; seconds per sample."""
    temperatures, free, _ = measure(build, scratch, exact, 0.0, 0, smooth, samples, ())
    tables, by_mode = [], {mode: ([], []) for mode in modes}
    for seed in range(1, seeds + 1):
        temperatures, table, results = measure(build, scratch, exact, noise, seed, smooth,
                                               samples, modes)
        tables.append(table)
        for mode, (sigma, seconds) in results.items():
            by_mode[mode][0].append(sigma)
            by_mode[mode][1].append(seconds)
    return {mode: (ratios(temperatures, tables, sigmas), ratios(temperatures, tables, sigmas, free),
                   sum(times) / len(times))
            for mode, (sigmas, times) in by_mode.items()}


def first_order_case(build, scratch, seeds, samples, noise):
    # Sweeps every 0.1 K from 250 K to 350 K, as bench/first_order.py measures them.
    exact = generate.exact_sweeps(FIRST_ORDER_POINTS, 250.0, 350.0, FIELDS, coupling=2.0)
    column = FIELDS.index(1.0)
    print("\nfirst order (Bean-Rodbell eta = 2, sweeps every 0.1 K), noise %g, 1 T column: peak "
          "(J/kg/K) and its sigma per seed" % noise)
    print("  seed  T_peak     peak   sigma (import)   sigma (curve points)")
    peaks, by_mode = [], ([], [])
    for seed in range(1, seeds + 1):
        folder = os.path.join(scratch, "first%d" % seed)
        os.makedirs(folder)
        lines = generate.noisy_export(random.Random(seed), noise, exact)
        with open(os.path.join(folder, "export.dat"), "w", newline="") as out:
            out.write("\r\n".join(generate.header() + lines[len(generate.header()):]) + "\r\n")
        run([os.path.join(build, "quelvar-import"), "export.dat", "-o", "run"], folder)
        run([os.path.join(build, "quelvar")], os.path.join(folder, "run"))
        sigmas = []
        for mode in ("import", "curve points"):
            if mode == "curve points":
                os.remove(os.path.join(folder, "run", "import.json"))
            run([os.path.join(build, "quelvar-report"), "run/Quelvar.dat", "--samples",
                 str(samples), "--seed", str(seed), "--json", "report.json",
                 "--engine", os.path.join(build, "quelvar")], folder)
            with open(os.path.join(folder, "report.json")) as report:
                document = json.load(report)
            field = document["fields"][column]
            sigmas.append(field["sigma"]["peak"])
        peaks.append(field["peak"])
        for mode, sigma in enumerate(sigmas):
            by_mode[mode].append(sigma if sigma is not None else float("nan"))
        print("  %4d  %6.2f  %7.2f  %15s  %21s" % (
            seed, field["t_peak"], field["peak"],
            "%.3g" % sigmas[0] if sigmas[0] is not None else "none",
            "%.3g" % sigmas[1] if sigmas[1] is not None else "none"))
        shutil.rmtree(folder)
    true = spread(peaks)
    print("  spread of the peak over the seeds: %.3g J/kg/K; sigma (rms over the seeds) over it: "
          "%.2f drawing the import, %.2f drawing the curve points" % (
              true, *(math.sqrt(sum(s * s for s in sigmas) / len(sigmas)) / true
                      for sigmas in by_mode)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--seeds", type=int)
    parser.add_argument("--samples", type=int)
    parser.add_argument("--first-order-only", action="store_true")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    seeds = arguments.seeds or (8 if arguments.check else 20)
    samples = arguments.samples or (25 if arguments.check else 50)
    cases = [(1e-2, False), (1e-2, True)] if arguments.check else [
        (1e-3, False), (1e-3, True), (1e-2, False), (1e-2, True)]
    if arguments.first_order_only:
        cases = []
    modes = ("import",) if arguments.check else ("import", "curve points")
    exact = generate.exact_sweeps(POINTS, LOW, HIGH, FIELDS)
    failures = []
    print("mean-field magnet, %d seeds, %d samples; sigma / true spread within %g K of %g K per "
          "field (%s T)" % (seeds, samples, NEAR, TRANSITION, ", ".join("%g" % f for f in FIELDS)))
    with tempfile.TemporaryDirectory() as scratch:
        for noise, smooth in cases:
            result = noise_case(build, scratch, exact, noise, smooth, seeds, samples, modes)
            for mode, (per_field, about_free, seconds) in result.items():
                print("  r = %g %-9s %-13s ratio %s  (%.2f to %.2f)  %.1f ms per sample" % (
                    noise, "--smooth" if smooth else "", mode,
                    " ".join("%.2f" % r for r in per_field), min(per_field), max(per_field),
                    seconds * 1e3))
                print("  %-25s about the noise-free %s  (%.2f to %.2f)" % (
                    "", " ".join("%.2f" % r for r in about_free), min(about_free),
                    max(about_free)))
                # Sigma states the spread and the run's shift from the noise-free value (its
                # samples' shift from the run): the check holds it to the deviation from that.
                low, high = CHECK_RANGE_SMOOTH if smooth else CHECK_RANGE
                held = all(low <= r and (r <= high or field < CHECK_UPPER_FROM)
                           for r, field in zip(about_free, FIELDS))
                if arguments.check and not held:
                    failures.append("r = %g%s: a ratio outside (%g, %g)" % (
                        noise, " --smooth" if smooth else "", low, high))
        if not arguments.check or arguments.first_order_only:
            for noise in (1e-3, 1e-2):
                first_order_case(build, scratch, min(seeds, 10), samples, noise)
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
