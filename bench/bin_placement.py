#!/usr/bin/env python3
"""How much of a table's error comes from where quelvar-import puts a curve's 50 points.

    python3 bench/bin_placement.py BUILD_DIR            the full measurement (about a minute)
    python3 bench/bin_placement.py BUILD_DIR --check    the acceptance check run by CTest

Exact sweeps of examples/mean_field/model.py (800 raw points 0.25 K apart from 200 K, at the
fields of each set, moment in emu/g) are imported with --grid 250:1:340, quelvar runs on the
folder, and each column of its table is compared with quelvar's own field integration of the
model's exact dM/dT at the grid temperatures (a rectangle from zero to the first field, then
trapezoids, divided by the divisor 1). What is left is the error that the choice of points causes.
The sweeps start 0, 0.8, 1.6, 2.4 and 3.2 K above 200 K, so that the bins move against the
transition; the worst case over these starts and over the columns is reported, at each column's
peak (the grid temperature where the exact integration peaks) and for its full width at half
maximum.

Rules compared: the import's default (bins by arc length over the grid window), --bins uniform
(equal-width bins over the whole sweep), and equal-width bins over the grid window, which this
script builds itself (it writes the run folder the way the import does).

With --check only the default rule is run on the two sets the import promises (mean field at
0.1, 0.5, 1, 2 and 5 T within 3 %, Bean-Rodbell eta = 0.5 at the same fields within 5 %); the
exit status is 1 when a peak error is beyond its bound.

Noise: the mean-field set with Gaussian moment noise of 1e-3 of the largest moment (three seeds),
imported with each rule; the table's noise is the RMS of (noisy table - exact-sweep table) over
the grid temperatures within 10 K of the column's peak, in % of the peak. Options of the import
to try as well (such as --smooth) are given with --noise-options "--smooth".
"""
import argparse
import math
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples",
                                "mean_field"))
import model  # noqa: E402
from pipeline import read_table, run  # noqa: E402

RAW_POINTS = 800
RAW_STEP = 0.25
RAW_START = 200.0
STARTS = [0.0, 0.8, 1.6, 2.4, 3.2]
GRID = (250.0, 1.0, 340.0)
SHARP = 0.5  # Bean-Rodbell eta

# (name, fields in tesla, coupling, bound of the check or None)
SETS = [
    ("0.5, 1, 2, 3, 4, 5 T, mean field", [0.5, 1.0, 2.0, 3.0, 4.0, 5.0], 0.0, None),
    ("0.1, 0.5, 1, 2, 5 T, mean field", [0.1, 0.5, 1.0, 2.0, 5.0], 0.0, 0.03),
    ("0.1, 0.5, 1, 2, 5 T, Bean-Rodbell 0.5", [0.1, 0.5, 1.0, 2.0, 5.0], SHARP, 0.05),
    ("0.05 ... 5 T (seven), Bean-Rodbell 0.5", [0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0], SHARP, None),
]
RULES = ["arc length over the grid", "equal width over the grid", "equal width over the sweep"]


def single(value):
    """The nearest single-precision value, as quelvar stores it."""
    import struct
    return struct.unpack("f", struct.pack("f", value))[0]


def grid_temperatures():
    start, step, end = (single(v) for v in GRID)
    temperatures = [start]
    while single(temperatures[-1] + step) <= end:
        temperatures.append(single(temperatures[-1] + step))
    return temperatures


_SWEEPS = {}


def sweep(start, field, coupling):
    """The exact sweep: [(temperature, moment)] at one field."""
    key = (start, field, coupling)
    if key not in _SWEEPS:
        temperatures = [RAW_START + start + RAW_STEP * i for i in range(RAW_POINTS)]
        _SWEEPS[key] = [(t, model.moment_per_mass(t, field, coupling)) for t in temperatures]
    return _SWEEPS[key]


def write_plain(path, fields, start, coupling, noise=0.0, seed=0):
    rng = random.Random(seed)
    largest = max(abs(m) for f in fields for _, m in sweep(start, f, coupling))
    with open(path, "w") as out:
        out.write("T B M\n")
        for field in fields:
            for t, m in sweep(start, field, coupling):
                noisy = m + (rng.gauss(0.0, noise * largest) if noise else 0.0)
                out.write("%.17g %.17g %.17g\n" % (t, field, noisy))






def grid_window_run(folder, fields, start, coupling):
    """A run folder with equal-width bins over the grid window [start - w, end + w],
    w = (end - start) / 48, written as the import writes its folders."""
    os.makedirs(folder)
    low = GRID[0] - (GRID[2] - GRID[0]) / 48.0
    high = GRID[2] + (GRID[2] - GRID[0]) / 48.0
    width = (high - low) / 50.0
    control = ["1", "%g %g %g" % GRID]
    for field in fields:
        bins = [[] for _ in range(50)]
        for t, m in sweep(start, field, coupling):
            if low <= t <= high:
                bins[min(49, int((t - low) / width))].append((t, m))
        name = "M_vs_T_%dOe_w.dat" % round(field * 1e4)
        lines = ["%g T" % field]
        for b in (b for b in bins if b):
            lines.append("%d %g %r 0 %d 0 %r" % (len(lines), field * 1e4,
                                                 single(sum(t for t, _ in b) / len(b)), len(b),
                                                 single(sum(m for _, m in b) / len(b))))
        with open(os.path.join(folder, name), "w") as out:
            out.write("\r\n".join(lines) + "\r\n")
        control += ["%r 1" % single(field), name]
    with open(os.path.join(folder, "Quelvar.inp"), "w") as out:
        out.write("\r\n".join(control) + "\r\n")


def table_of(build, work, rule, fields, start, coupling, noise=0.0, seed=0, options=()):
    """quelvar's table for one rule: (fields, rows)."""
    tag = "%d-%g-%g-%s-%g-%d-%s" % (RULES.index(rule), start, coupling, "-".join("%g" % f for f in fields),
                                     noise, seed, "".join(options))
    folder = os.path.join(work, tag.replace(" ", "").replace("/", ""))
    if os.path.exists(os.path.join(folder, "Quelvar.dat")):  # measured before in this run
        return read_table(os.path.join(folder, "Quelvar.dat"))
    if rule == RULES[1]:
        grid_window_run(folder, fields, start, coupling)
    else:
        data = folder + ".txt"
        write_plain(data, fields, start, coupling, noise, seed)
        arguments = [os.path.join(build, "quelvar-import"), data, "-o", folder,
                     "--temperature-column", "T", "--field-column", "B", "--field-unit", "t",
                     "--moment-column", "M", "--moment-unit", "emu/g", "--grid",
                     "%g:%g:%g" % GRID] + list(options)
        if rule == RULES[2]:
            arguments += ["--bins", "uniform"]
        run(arguments, work)
    run([os.path.join(build, "quelvar")], folder)
    return read_table(os.path.join(folder, "Quelvar.dat"))


_EXACT = {}


def exact_columns(fields, coupling):
    """quelvar's integration of the exact dM/dT: per grid temperature, one value per field."""
    key = (tuple(fields), coupling)
    if key not in _EXACT:
        columns = []
        for t in grid_temperatures():
            slopes = [single(model.moment_slope(t, f, coupling)) for f in fields]
            values = [slopes[0] * single(fields[0])]
            for c in range(1, len(fields)):
                values.append((single(fields[c]) - single(fields[c - 1])) *
                              (slopes[c - 1] + slopes[c]) * 0.5 + values[-1])
            columns.append([-v for v in values])
        _EXACT[key] = columns
    return _EXACT[key]


def width_at_half(temperatures, values):
    """Full width at half maximum by linear interpolation; None when a side leaves the grid."""
    top = max(range(len(values)), key=lambda i: values[i])
    half = values[top] / 2.0
    left = right = None
    for i in range(top, 0, -1):
        if values[i - 1] < half <= values[i]:
            left = temperatures[i - 1] + (half - values[i - 1]) / (values[i] - values[i - 1])
            break
    for i in range(top, len(values) - 1):
        if values[i + 1] < half <= values[i]:
            right = temperatures[i] + (values[i] - half) / (values[i] - values[i + 1])
            break
    return None if left is None or right is None else right - left


def errors(table, fields, coupling):
    """Per column: the relative error at the exact peak, and the FWHM error in K (or None)."""
    _, rows = table
    exact = exact_columns(fields, coupling)
    temperatures = [row[0] for row in rows]
    result = []
    for c in range(len(fields)):
        reference = [exact[m][c] for m in range(len(rows))]
        values = [row[c + 1] for row in rows]
        peak = max(range(len(reference)), key=lambda m: reference[m])
        exact_width = width_at_half(temperatures, reference)
        width = width_at_half(temperatures, values)
        result.append(((values[peak] - reference[peak]) / reference[peak],
                       None if exact_width is None or width is None else width - exact_width))
    return result


def worst(values):
    values = [v for v in values if v is not None]
    return max(values, key=abs) if values else None


def measure_placement(build, work, sets, rules):
    """{(set name, rule): (worst peak error, worst FWHM error)}"""
    figures = {}
    for name, fields, coupling, _ in sets:
        for rule in rules:
            peaks, widths = [], []
            for start in STARTS:
                for peak, width in errors(table_of(build, work, rule, fields, start, coupling),
                                          fields, coupling):
                    peaks.append(peak)
                    widths.append(width)
            figures[(name, rule)] = (worst(peaks), worst(widths))
    return figures


def measure_noise(build, work, options_to_try):
    """{label: [noise in % of the peak per column]} on the mean-field set, shift 0."""
    fields = SETS[1][1]
    cases = [(RULES[0], ()), (RULES[2], ())]
    cases += [(RULES[0], tuple(options.split())) for options in options_to_try]
    cases += [(RULES[2], tuple(options.split())) for options in options_to_try]
    result = {}
    for rule, options in cases:
        clean = table_of(build, work, rule, fields, 0.0, 0.0, options=options)[1]
        per_column = [[] for _ in fields]
        for seed in (1, 2, 3):
            noisy = table_of(build, work, rule, fields, 0.0, 0.0, 1e-3, seed, options)[1]
            for c in range(len(fields)):
                peak_row = max(range(len(clean)), key=lambda m: clean[m][c + 1])
                near = [m for m in range(len(clean))
                        if abs(clean[m][0] - clean[peak_row][0]) <= 10.0]
                rms = math.sqrt(sum((noisy[m][c + 1] - clean[m][c + 1]) ** 2 for m in near) /
                                len(near))
                per_column[c].append(100.0 * rms / clean[peak_row][c + 1])
        label = rule + (" " + " ".join(options) if options else "")
        result[label] = [sum(v) / len(v) for v in per_column]
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="the build folder (holds quelvar and quelvar-import)")
    parser.add_argument("--check", action="store_true", help="the acceptance check only")
    parser.add_argument("--noise-options", action="append", default=[],
                        help="import options to measure the noise with as well")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    with tempfile.TemporaryDirectory(prefix="bin_placement.") as work:
        if arguments.check:
            failed = False
            for entry in SETS:
                name, _, _, bound = entry
                if bound is None:
                    continue
                peak, width = measure_placement(build, work, [entry], [RULES[0]])[(name, RULES[0])]
                ok = abs(peak) <= bound
                failed |= not ok
                print("%-42s worst peak error %+.2f %% (bound %g %%), FWHM %+.2f K: %s" %
                      (name, 100 * peak, 100 * bound, width, "ok" if ok else "BEYOND THE BOUND"))
            return 1 if failed else 0
        figures = measure_placement(build, work, SETS, RULES)
        print("Worst error at a column's peak (and worst FWHM error) over starts %s K:" %
              ", ".join("%g" % s for s in STARTS))
        print("| fields, material | " + " | ".join(RULES) + " |")
        print("|---|" + "---|" * len(RULES))
        for name, _, _, _ in SETS:
            cells = []
            for rule in RULES:
                peak, width = figures[(name, rule)]
                cells.append("%+.1f %% (%+.1f K)" % (100 * peak, width))
            print("| %s | %s |" % (name, " | ".join(cells)))
        print()
        print("Noise in the table, RMS within 10 K of the peak in % of the peak, at a moment noise")
        print("of 1e-3 of the largest moment (fields %s T, mean of three seeds):" %
              ", ".join("%g" % f for f in SETS[1][1]))
        for label, per_column in measure_noise(build, work, arguments.noise_options).items():
            print("  %-48s %s" % (label, "  ".join("%.2f" % v for v in per_column)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
