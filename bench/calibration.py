#!/usr/bin/env python3
"""How well quelvar-report's figures and error bars hold on noisy data, measured on exact models.

    python3 bench/calibration.py BUILD            the full measurement, as tables (about 7 minutes)
    python3 bench/calibration.py BUILD --only near-peak --seeds 10 --samples 20
                                                  the near-peak groups (about 20 minutes)
    python3 bench/calibration.py BUILD --check    a quick subset (about 25 s); exit status 1 when a
                                                  bound fails

The magnets of examples/mean_field/model.py: the mean-field ferromagnet (Tc = 293 K), the same
with a Gaussian spread of Tc of 3 K and of 10 K (200 K to 400 K), and the Brillouin paramagnet
(10 K to 110 K), each "measured" as warming sweeps of --points points at exact temperatures and
fields (examples/export/generate.py), the moments with Gaussian noise of r times the largest
moment (r = 1e-3 and 1e-2, seeds 1 to --seeds) and that error in the export's error column, then
imported with quelvar-import's defaults, run by quelvar and reported by quelvar-report.

Error bars (fields 0.1, 0.2, 0.5, 1, 2, 3, 4 and 5 T; --samples per noisy report), per magnet and r:
- peak, FWHM: the share of (seed, field) pairs whose figure lies within 2 sigma of the same figure
  of the noise-free import (the goal: 90 % for the peak and 85 % for the FWHM at r = 1e-2, 95 %
  for both at r = 1e-3), the mean offset from it in units of sigma (the estimator's bias), and
  the root-mean-square sigma over the spread of the figure over the seeds;
- cells: root-mean-square sigma of -dS over the spread of -dS over the seeds, pooled over the
  cells at or above half of the noise-free column's peak.

The peak interval (first fields 0.05, 0.1, 0.5 and 1 T, each followed by those of 0.1 to 5 T
above it): per first field, the share of columns whose exact peak (the model's largest -dS at
the table's temperatures; and, second, its largest between them) lies inside the interval,
without noise and over the noisy seeds (reported with --samples, which widens the interval by
2 sigma of the peak), and the columns whose interval is null.

Near the peak (--only near-peak; --cases MAGNET/KIND,... picks some of GROUP_CASES, --smooth yes
or no the groups imported with --smooth or without): per group
(the magnets above and the Bean-Rodbell magnet of eta = 1.5 as sweeps, 250 K to 350 K; the 3 K
spread also as isotherms every 1 K, 0 to 5 T every 0.1 T, imported with --isotherms; each without
and with --smooth, at r = 1e-3 and 1e-2), against the noise-free import made with the same
options: the share of the cells within 10 K of the column's noise-free peak temperature (those
not marked as no result at a first-order transition) that lie within 2 sigma of the noise-free
cell, and sigma over their spread over the seeds; the peak and FWHM (and the peak of -dS with
the jump counted once) as above; how often the peak interval holds the model's peak, over the
noisy runs and in the noise-free run.

The --check subset: the mean field and the 10 K spread, three seeds of 20 samples, first fields
0.1 and 0.5 T; it asserts bounds below what the full measurement gives, loose enough that a
fixed set of seeds does not flake on another C library (see CHECK_BOUNDS): the rows' figures
before the estimators of src/report/analysis/peak_estimate.h failed them. --keep FOLDER keeps every run.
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
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "examples", "mean_field"))
import model  # noqa: E402
from pipeline import read_table, run  # noqa: E402

_SPEC = importlib.util.spec_from_file_location(
    "export_generate", os.path.join(ROOT, "examples", "export", "generate.py"))
generate = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(generate)

LADDER = [0.1, 0.2, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0]
FIRST_FIELDS = [0.05, 0.1, 0.5, 1.0]
NOISES = [1e-3, 1e-2]
# name: (keyword arguments of the model's moment, of its -dS, sweep range in K)
MAGNETS = {
    "mean field": ({}, {}, (200.0, 400.0)),
    "spread 3 K": ({"spread": 3.0}, {"spread": 3.0}, (200.0, 400.0)),
    "spread 10 K": ({"spread": 10.0}, {"spread": 10.0}, (200.0, 400.0)),
    "paramagnet": ({"tc": 0.0}, {"tc": 0.0}, (10.0, 110.0)),
    "first order": ({"coupling": 1.5}, {"coupling": 1.5}, (250.0, 350.0)),
}
# The cases of the near-peak part: (magnet, how measured). Isotherms every ISOTHERM_STEP K over the
# magnet's range, fields 0 to 5 T every ISOTHERM_FIELD_STEP T, imported with --isotherms at the
# LADDER's fields.
GROUP_CASES = [("mean field", "sweeps"), ("spread 3 K", "sweeps"), ("spread 10 K", "sweeps"),
               ("paramagnet", "sweeps"), ("first order", "sweeps"), ("spread 3 K", "isotherms")]
ISOTHERM_STEP = 1.0
ISOTHERM_FIELD_STEP = 0.1
ISOTHERM_RANGES = {"spread 3 K": (250.0, 340.0), "mean field": (250.0, 340.0)}
NEAR_PEAK = 10.0  # K: the cells this close to the noise-free column's peak temperature
# The goals of the error bars: share within 2 sigma of the noise-free figure, per r.
GOALS = {1e-2: {"peak": 0.90, "fwhm": 0.85}, 1e-3: {"peak": 0.95, "fwhm": 0.95}}
# --check asserts these: the goals less the scatter of a share over ~20 pairs, and the interval's
# coverage where the first field is 0.5 T or more.
CHECK_BOUNDS = {1e-2: {"peak": 0.90, "fwhm": 0.80}, 1e-3: {"peak": 0.85, "fwhm": 0.85},
                "interval": {0.0: 1.0, 1e-3: 0.9, 1e-2: 0.9}, "cell_ratio": (0.8, 1.25)}


def moment_per_mass(magnet, temperature, field):
    arguments = MAGNETS[magnet][0]
    if "spread" in arguments:
        return model.spread_moment_per_mass(temperature, field, arguments["spread"])
    return model.moment_per_mass(temperature, field, **arguments)


def minus_entropy_change(magnet, temperature, field):
    arguments = MAGNETS[magnet][1]
    if "spread" in arguments:
        return model.spread_minus_entropy_change(temperature, field, arguments["spread"])
    return model.minus_entropy_change(temperature, field, **arguments)


def exact_peak(magnet, field, temperatures):
    """The model's largest -dS(T, 0 -> field) at the table's temperatures, and between them (the
    largest row refined by golden-section search between its neighbours)."""
    values = [minus_entropy_change(magnet, t, field) for t in temperatures]
    p = max(range(len(values)), key=values.__getitem__)
    low, high = temperatures[max(p - 1, 0)], temperatures[min(p + 1, len(values) - 1)]
    ratio = (math.sqrt(5.0) - 1.0) / 2.0
    for _ in range(40):
        a, b = high - ratio * (high - low), low + ratio * (high - low)
        if minus_entropy_change(magnet, a, field) >= minus_entropy_change(magnet, b, field):
            high = b
        else:
            low = a
    return values[p], max(values[p], minus_entropy_change(magnet, 0.5 * (low + high), field))




class Measurement:
    def __init__(self, build, scratch, points, keep):
        self.build, self.scratch, self.points, self.keep = build, scratch, points, keep
        self.exact = {}  # (magnet, field) -> the export's exact points at that field
        self.serial = 0

    def exact_points(self, magnet, field):
        if (magnet, field) not in self.exact:
            moment_arguments, _, (low, high) = MAGNETS[magnet]
            self.exact[(magnet, field)] = generate.exact_sweeps(self.points, low, high, [field],
                                                                **moment_arguments)
        return self.exact[(magnet, field)]

    def exact_isotherms(self, magnet):
        """(kelvin, tesla, emu) of the rising branch of every isotherm, in the export's order."""
        if (magnet, "isotherms") not in self.exact:
            low, high = ISOTHERM_RANGES[magnet]
            steps = round((high - low) / ISOTHERM_STEP) + 1
            fields = round(5.0 / ISOTHERM_FIELD_STEP) + 1
            self.exact[(magnet, "isotherms")] = [
                (kelvin, tesla, moment_per_mass(magnet, kelvin, tesla) * generate.MASS_MG * 1e-3)
                for kelvin in (float("%.8g" % (low + ISOTHERM_STEP * i)) for i in range(steps))
                for tesla in (float("%.8g" % (ISOTHERM_FIELD_STEP * j)) for j in range(fields))]
        return self.exact[(magnet, "isotherms")]

    def report(self, magnet, fields, noise, seed, samples, smooth=False, isotherms=False):
        """Exports, imports, runs and reports one measurement; the report's JSON and table."""
        self.serial += 1
        folder = os.path.join(self.scratch, "%03d-%s-%g-%g-%d" % (
            self.serial, magnet.replace(" ", "-"), fields[0], noise, seed))
        os.makedirs(folder)
        if isotherms:
            exact = self.exact_isotherms(magnet)
        else:
            exact = [point for field in fields for point in self.exact_points(magnet, field)]
        lines = generate.noisy_export(random.Random(seed), noise, exact)
        with open(os.path.join(folder, "export.dat"), "w", newline="") as out:
            out.write("\r\n".join(lines) + "\r\n")
        command = [os.path.join(self.build, "quelvar-import"), "export.dat", "-o", "run"]
        if smooth:
            command.append("--smooth")
        if isotherms:
            command += ["--isotherms", "--fields", ",".join("%g" % h for h in fields)]
        run(command, folder)
        run([os.path.join(self.build, "quelvar")], os.path.join(folder, "run"))
        command = [os.path.join(self.build, "quelvar-report"), "run/Quelvar.dat", "--json",
                   "report.json"]
        if samples:
            command += ["--samples", str(samples), "--seed", str(seed), "--engine",
                        os.path.join(self.build, "quelvar")]
        run(command, folder)
        with open(os.path.join(folder, "report.json")) as text:
            result = json.load(text)
        _, rows = read_table(os.path.join(folder, "run", "Quelvar.dat"))
        result["table_temperatures"] = [row[0] for row in rows]
        result["table_values"] = [row[1:] for row in rows]
        if not self.keep:
            shutil.rmtree(folder)
        return result


def share(hits):
    return sum(hits) / len(hits) if hits else float("nan")


def error_bars(measurement, magnet, noise, seeds, samples):
    """The error-bar figures of one magnet at one noise."""
    free = measurement.report(magnet, LADDER, 0.0, 0, 0)
    noisy = [measurement.report(magnet, LADDER, noise, seed, samples) for seed in seeds]
    result = {}
    for figure in ("peak", "fwhm"):
        hits, offsets, sigmas, values = [], [], [], {}
        for report in noisy:
            for k, field in enumerate(report["fields"]):
                value, sigma = field[figure], field["sigma"][figure]
                reference = free["fields"][k][figure]
                if value is None or sigma is None or reference is None or sigma <= 0:
                    continue
                hits.append(abs(value - reference) <= 2 * sigma)
                offsets.append((value - reference) / sigma)
                sigmas.append(sigma)
                values.setdefault(k, []).append(value)
        spreads = [sample_variance(v) for v in values.values() if len(v) > 1]
        ratio = (math.sqrt(sum(s * s for s in sigmas) / len(sigmas) /
                           (sum(spreads) / len(spreads))) if sigmas and spreads and sum(spreads) > 0
                 else float("nan"))
        result[figure] = {"share": share(hits), "pairs": len(hits),
                          "offset": sum(offsets) / len(offsets) if offsets else float("nan"),
                          "ratio": ratio}
    # Cells at or above half of the noise-free column's peak, pooled.
    free_cells = free["table_values"]
    sum_sigma2 = sum_spread2 = 0.0
    for k in range(len(free["fields"])):
        top = max(free_cells[r][k] for r in range(len(free_cells)))
        for r in range(len(free_cells)):
            if free_cells[r][k] < 0.5 * top:
                continue
            values = [report["table_values"][r][k] for report in noisy]
            sum_spread2 += sample_variance(values)
            sum_sigma2 += sum(report["uncertainty"]["sigma"][r][k] ** 2
                              for report in noisy) / len(noisy)
    result["cell_ratio"] = math.sqrt(sum_sigma2 / sum_spread2) if sum_spread2 > 0 else float("nan")
    return result


def figure_of(field, figure):
    """(value, sigma) of a field's figure; "jump peak" is the peak of -dS with the jump counted
    once (first-order columns); "run peak" and "run FWHM" the run's own figure, before a smoothed
    run's is corrected by its samples' shift."""
    if figure in ("run peak", "run FWHM"):
        name = "peak" if figure == "run peak" else "fwhm"
        value, sigma = field[name], (field.get("sigma") or {}).get(name)
        shift = (field.get("sample_shift") or {}).get(name)
        return (value + shift if value is not None and shift is not None else value), sigma
    if figure == "jump peak":
        entropy = field.get("first_order_entropy")
        if not entropy or entropy["peak"] is None:
            return None, None
        return entropy["peak"], entropy["sigma"]
    return field[figure], (field.get("sigma") or {}).get(figure)


def ratio_of(sigmas, spreads):
    """Root-mean-square sigma over the root of the mean spread (variance over the seeds)."""
    if not sigmas or not spreads or sum(spreads) <= 0:
        return float("nan")
    return math.sqrt(sum(s * s for s in sigmas) / len(sigmas) / (sum(spreads) / len(spreads)))


def group_figures(measurement, magnet, kind, smooth, noise, seeds, samples):
    """The near-peak figures of one group (magnet, sweeps or isotherms, --smooth or not, r)."""
    isotherms = kind == "isotherms"
    free = measurement.report(magnet, LADDER, 0.0, 0, 0, smooth, isotherms)
    noisy = [measurement.report(magnet, LADDER, noise, seed, samples, smooth, isotherms)
             for seed in seeds]
    result = {}
    # Cells within NEAR_PEAK of the noise-free column's peak temperature, unmarked ones only.
    hits, sigmas, spreads = [], [], []
    free_rows = {t: r for r, t in enumerate(free["table_temperatures"])}
    for k, free_field in enumerate(free["fields"]):
        near = [t for t in free["table_temperatures"]
                if abs(t - free_field["t_peak"]) <= NEAR_PEAK]
        for t in near:
            values = []
            for report in noisy:
                rows = {u: r for r, u in enumerate(report["table_temperatures"])}
                if t not in rows or t in report["fields"][k].get("unreliable_temperatures", []):
                    continue
                value = report["table_values"][rows[t]][k]
                sigma = report["uncertainty"]["sigma"][rows[t]][k]
                reference = free["table_values"][free_rows[t]][k]
                hits.append(abs(value - reference) <= 2 * sigma)
                sigmas.append(sigma)
                values.append(value)
            if len(values) > 1:
                spreads.append(sample_variance(values))
    result["cells"] = {"share": share(hits), "pairs": len(hits), "ratio": ratio_of(sigmas, spreads)}
    figures = (["peak", "fwhm"] + (["jump peak"] if magnet == "first order" else []) +
               (["run peak", "run FWHM"] if smooth else []))
    for figure in figures:
        hits, offsets, sigmas, values = [], [], [], {}
        for report in noisy:
            for k, field in enumerate(report["fields"]):
                value, sigma = figure_of(field, figure)
                reference, _ = figure_of(free["fields"][k], figure)
                if value is None or sigma is None or reference is None or sigma <= 0:
                    continue
                hits.append(abs(value - reference) <= 2 * sigma)
                offsets.append((value - reference) / sigma)
                sigmas.append(sigma)
                values.setdefault(k, []).append(value)
        spreads = [sample_variance(v) for v in values.values() if len(v) > 1]
        result[figure] = {"share": share(hits), "pairs": len(hits),
                          "offset": sum(offsets) / len(offsets) if offsets else float("nan"),
                          "ratio": ratio_of(sigmas, spreads)}
    # The peak interval against the model's peak at the table's temperatures.
    for name, reports in (("interval free", [free]), ("interval", noisy)):
        inside = told = null = 0
        for report in reports:
            for field in report["fields"]:
                interval = field["peak_interval"]
                if interval is None:
                    null += 1
                    continue
                told += 1
                truth, _ = measurement.peak_of(magnet, field["field"],
                                               report["table_temperatures"])
                inside += interval[0] <= truth <= interval[1]
        result[name] = {"inside": inside, "told": told, "null": null}
    return result


def print_groups(measurement, cases, seeds, samples, smoothing=(False, True)):
    print("\nNear the peak, per group: cells within %g K of the noise-free peak within 2 sigma of "
          "the noise-free cell (share, pairs, sigma / spread); the peak, FWHM (and the jump-counted "
          "peak) within 2 sigma (share, mean offset / sigma, sigma / spread); the interval holding "
          "the model's peak (noisy runs; noise-free run), null intervals" % NEAR_PEAK)
    print("%-12s %-9s %-6s %6s  %-20s %-22s %-22s %-14s %-14s %s" % (
        "magnet", "runs", "smooth", "r", "cells", "peak", "FWHM", "interval", "free", "jump peak"))
    for magnet, kind in cases:
        for smooth in smoothing:
            for noise in NOISES:
                g = group_figures(measurement, magnet, kind, smooth, noise, seeds, samples)
                columns = ["%5.1f %% %4d %4.2f" % (100 * g["cells"]["share"], g["cells"]["pairs"],
                                                   g["cells"]["ratio"])]
                for figure in ("peak", "fwhm", "jump peak"):
                    f = g.get(figure)
                    columns.append("%5.1f %% %+5.2f %5.2f" % (100 * f["share"], f["offset"],
                                                              f["ratio"])
                                   if f and f["pairs"] else "n/a")
                intervals = ["%3d/%3d (%d)" % (g[n]["inside"], g[n]["told"], g[n]["null"])
                             for n in ("interval", "interval free")]
                print("%-12s %-9s %-6s %6g  %-20s %-22s %-22s %-14s %-14s %s" % (
                    magnet, kind, "yes" if smooth else "no", noise, columns[0], columns[1],
                    columns[2], intervals[0], intervals[1], columns[3]), flush=True)
                if smooth:
                    own = ["%5.1f %% %+5.2f %5.2f" % (100 * g[f]["share"], g[f]["offset"],
                                                      g[f]["ratio"]) if g[f]["pairs"] else "n/a"
                           for f in ("run peak", "run FWHM")]
                    print("%-12s %-9s %-6s %6s  %-20s %-22s %-22s   (the run's own figures, "
                          "not corrected by the samples' shift)" % ("", "", "", "", "", *own),
                          flush=True)


def sample_variance(values):
    mean = sum(values) / len(values)
    return sum((v - mean) ** 2 for v in values) / (len(values) - 1)


def interval_coverage(measurement, magnet, first_field, noises, seeds, samples):
    """Per noise (0 for none): columns whose exact peak lies in the interval, and null ones. The
    noisy runs are reported with --samples, which widens the interval by 2 sigma of the peak."""
    fields = [first_field] + [h for h in LADDER if h > first_field]
    result = {}
    for noise in [0.0] + noises:
        inside = total = null = between = 0
        misses = []
        for seed in ([0] if noise == 0.0 else seeds):
            report = measurement.report(magnet, fields, noise, seed, samples if noise else 0)
            temperatures = report["table_temperatures"]
            for field in report["fields"]:
                total += 1
                interval = field["peak_interval"]
                if interval is None:
                    null += 1
                    continue
                truth, continuous = measurement.peak_of(magnet, field["field"], temperatures)
                if interval[0] <= truth <= interval[1]:
                    inside += 1
                else:
                    misses.append((field["field"], interval, truth))
                if interval[0] <= continuous <= interval[1]:
                    between += 1
        result[noise] = {"inside": inside, "told": total - null, "null": null, "misses": misses,
                         "between": between}
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--seeds", type=int)
    parser.add_argument("--first-seed", type=int, default=1,
                        help="the seeds run from this one (another set than the tables' 1 to N)")
    parser.add_argument("--samples", type=int)
    parser.add_argument("--points", type=int, default=401, help="points per sweep")
    parser.add_argument("--magnets", help="names separated by commas (default: all)")
    parser.add_argument("--keep", help="a folder to keep the runs in")
    parser.add_argument("--only", choices=("error-bars", "interval", "near-peak"),
                        help="measure one of the parts")
    parser.add_argument("--cases", help="near-peak cases, MAGNET/KIND separated by commas "
                        "(default: all of GROUP_CASES)")
    parser.add_argument("--smooth", choices=("both", "yes", "no"), default="both",
                        help="near-peak groups imported with --smooth, without, or both")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    seeds = list(range(arguments.first_seed, arguments.first_seed +
                       (arguments.seeds or (3 if arguments.check else 10))))
    samples = arguments.samples or (20 if arguments.check else 50)
    magnets = (arguments.magnets.split(",") if arguments.magnets else
               ["mean field", "spread 10 K"] if arguments.check else list(MAGNETS))
    first_fields = [0.1, 0.5] if arguments.check else FIRST_FIELDS
    started = time.monotonic()
    scratch_parent = arguments.keep or tempfile.mkdtemp(prefix="quelvar-calibration-")
    os.makedirs(scratch_parent, exist_ok=True)
    measurement = Measurement(build, scratch_parent, arguments.points, arguments.keep is not None)
    peaks = {}

    def peak_of(magnet, field, temperatures):
        key = (magnet, field, tuple(temperatures))
        if key not in peaks:
            peaks[key] = exact_peak(magnet, field, temperatures)
        return peaks[key]
    measurement.peak_of = peak_of

    failures = []
    try:
        print("points per sweep %d, seeds %d to %d, --samples %d" % (
            arguments.points, seeds[0], seeds[-1], samples))
        if arguments.only == "near-peak":
            cases = ([tuple(c.split("/")) for c in arguments.cases.split(",")]
                     if arguments.cases else GROUP_CASES)
            smoothing = {"both": (False, True), "yes": (True,), "no": (False,)}[arguments.smooth]
            print_groups(measurement, cases, seeds, samples, smoothing)
            return
        if arguments.only == "interval":
            magnets_for_error_bars = []
        else:
            magnets_for_error_bars = magnets
        print("\nError bars (fields 0.1 to 5 T): share within 2 sigma of the noise-free figure, "
              "mean offset / sigma, sigma / spread")
        print("%-12s %6s  %-26s  %-26s  %10s" % ("magnet", "r", "peak", "FWHM", "cells"))
        for magnet in magnets_for_error_bars:
            for noise in NOISES:
                figures = error_bars(measurement, magnet, noise, seeds, samples)
                columns = []
                for figure in ("peak", "fwhm"):
                    f = figures[figure]
                    columns.append("%5.1f %% (%2d) %+5.2f %5.2f" % (
                        100 * f["share"], f["pairs"], f["offset"], f["ratio"]) if f["pairs"]
                        else "n/a")
                    bound = CHECK_BOUNDS[noise][figure]
                    if arguments.check and f["pairs"] and f["share"] < bound:
                        failures.append("%s, r = %g: %s within 2 sigma in %.1f %% < %g %%" % (
                            magnet, noise, figure, 100 * f["share"], 100 * bound))
                low, high = CHECK_BOUNDS["cell_ratio"]
                if arguments.check and not low <= figures["cell_ratio"] <= high:
                    failures.append("%s, r = %g: cell sigma / spread %.2f outside [%g, %g]" % (
                        magnet, noise, figures["cell_ratio"], low, high))
                print("%-12s %6g  %-26s  %-26s  %10.2f" % (magnet, noise, columns[0], columns[1],
                                                          figures["cell_ratio"]))
        print("\nPeak interval: columns whose exact peak (the model's largest -dS at the table's "
              "temperatures) lies inside / columns with an interval, that share, the share for the "
              "model's peak between rows, null intervals")
        print("%-12s %6s  %-23s  %-23s  %-23s" % ("magnet", "H1 (T)", "no noise", "r = 1e-3",
                                                  "r = 1e-2"))
        for magnet in (magnets if arguments.only != "error-bars" else []):
            for first_field in first_fields:
                coverage = interval_coverage(measurement, magnet, first_field, NOISES, seeds,
                                             samples)
                columns = []
                for noise in [0.0] + NOISES:
                    c = coverage[noise]
                    columns.append("%3d/%3d %3.0f %% %3.0f %% %2d" % (
                        c["inside"], c["told"], 100 * c["inside"] / max(c["told"], 1),
                        100 * c["between"] / max(c["told"], 1), c["null"]))
                    if (arguments.check and first_field >= 0.5 and c["told"] and
                            c["inside"] < CHECK_BOUNDS["interval"][noise] * c["told"]):
                        failures.append("%s, first field %g T, r = %g: the interval holds the "
                                        "exact peak in %d of %d columns" % (
                                            magnet, first_field, noise, c["inside"], c["told"]))
                print("%-12s %6g  %-23s  %-23s  %-23s" % (magnet, first_field, *columns))
                for noise in [0.0] + NOISES:
                    for field, interval, truth in coverage[noise]["misses"][:3]:
                        print("    r = %g, %g T: [%.4f, %.4f] misses %.4f" % (
                            noise, field, interval[0], interval[1], truth))
    finally:
        if arguments.keep is None:
            shutil.rmtree(scratch_parent, ignore_errors=True)
    print("\n%.0f s" % (time.monotonic() - started))
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
