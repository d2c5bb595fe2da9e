#!/usr/bin/env python3
"""Whether the import's estimate of how low a coarse default grid puts the peaks holds on models.

    python3 bench/coarse_grid.py BUILD_DIR            print the figures (about 20 s of CPU)
    python3 bench/coarse_grid.py BUILD_DIR --check    the mean-field magnet only (about 5 s); exit
                                                      1 when a bound fails

Warming sweeps of the exact magnets of examples/mean_field/model.py at 6 fields from 0.1 to 2 T
(moment per mass), from 250 K to 350 K at a spacing of 0.1 K (the import takes a 1 K grid, ten
times coarser; with a moment noise of 0, 1e-4 and 1e-3 of the largest moment), 0.5 K and 1 K (the
grid's own: the import must say nothing). The magnets: the mean-field one (second order, its
low-field peaks a cusp at Tc) and the Bean-Rodbell one (eta = 1.5) with its Curie temperature
spread by a Gaussian of 1 K over 41 grains 0.15 K apart, each of which jumps.

The import's estimate (import.json, result.grid.coarse_grid_peak_loss) is compared with what the
table lost: each column's peak against a direct Maxwell sum on the noise-free sweeps (dM/dT by
central differences at their spacing, the same field rule: a rectangle from zero field,
trapezoids after). --check: on the mean-field magnet up to a noise of 1e-4, the largest estimate
and the top field's within BOUND of the largest loss and the top field's, and no estimate at the
grid's own spacing. Printed, not checked: the noise of 1e-3, which raises the estimate (the slopes
of bins a quarter of a step wide still carry it), and the smeared Bean-Rodbell magnet, whose
grains' steps a sum at 0.1 K resolves as sharp peaks that the exact -dS (the grains' average,
printed beside) does not have. The table's peak against the exact -dS also holds what 6 fields
miss, which no temperature grid changes.
"""
import argparse
import json
import math
import os
import random
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples", "mean_field"))
import model  # noqa: E402
from pipeline import read_table, run  # noqa: E402

FIELDS = [0.1, 0.2, 0.5, 1.0, 1.5, 2.0]  # tesla
LOW, HIGH = 250.0, 350.0
SPACINGS = (0.1, 0.5, 1.0)  # K
GRID_STEP = 1.0  # K, the default grid of a 100 K sweep
COARSE_FACTOR = 1.5  # the import's: a step above this many data spacings is coarser than the data
BOUND = 0.005  # the estimate against the loss, both relative to the peak
CHECKED_NOISE = 1e-4  # the largest noise at which the estimate is checked
NOISES = (0.0, 1e-4, 1e-3)  # the moment's noise, relative to the largest moment
GRAINS = 41


def magnets():
    """(name, moment(T, B), exact -dS(T, B)) of the two magnets."""
    def smeared(function):
        nodes = [(model.TC + 3 * (-1 + 2 * k / (GRAINS - 1)), 0.0) for k in range(GRAINS)]
        nodes = [(tc, math.exp(-((tc - model.TC) ** 2) / 2)) for tc, _ in nodes]
        total = sum(w for _, w in nodes)
        return lambda t, b: sum(w * function(t, b, 1.5, tc) for tc, w in nodes) / total
    return [("mean field", model.moment_per_mass, model.minus_entropy_change),
            ("Bean-Rodbell eta 1.5, Tc spread 1 K", smeared(model.moment_per_mass),
             smeared(model.minus_entropy_change))]


def direct_sum(temperatures, moments, field):
    """The largest -dS(T, field) of the raw sweeps, central differences, the engine's field rule."""
    used = [b for b in FIELDS if b <= field + 1e-9]
    best = -math.inf
    for i in range(1, len(temperatures) - 1):
        slopes = [(moments[b][i + 1] - moments[b][i - 1]) / (temperatures[i + 1] - temperatures[i - 1])
                  for b in used]
        integral = used[0] * slopes[0]
        for k in range(1, len(used)):
            integral += (used[k] - used[k - 1]) * (slopes[k] + slopes[k - 1]) / 2
        best = max(best, -integral)
    return best


def exact_peak(minus_entropy_change, field):
    coarse = max((minus_entropy_change(285 + 0.5 * k, field), 285 + 0.5 * k) for k in range(41))[1]
    return max(minus_entropy_change(coarse - 1 + 0.05 * k, field) for k in range(41))


def measure(build, name, moment, minus_entropy_change, spacing, noise, checked):
    failures = []
    count = round((HIGH - LOW) / spacing)
    temperatures = [LOW + spacing * k for k in range(count + 1)]
    clean = {b: [moment(t, b) for t in temperatures] for b in FIELDS}
    moments = clean
    if noise > 0:
        draw = random.Random(34)
        largest = max(max(column) for column in clean.values())
        moments = {b: [m + draw.gauss(0, noise * largest) for m in column]
                   for b, column in clean.items()}
    with tempfile.TemporaryDirectory(prefix="coarse_grid.") as work:
        export = os.path.join(work, "sweeps.txt")
        with open(export, "w") as out:
            out.write("T,H,M\n")
            for b in FIELDS:
                for t, m in zip(temperatures, moments[b]):
                    out.write(f"{t:.3f},{b * 1e4:.1f},{m:.9g}\n")
        folder = os.path.join(work, "run")
        run([os.path.join(build, "quelvar-import"), export, "--temperature-column", "T",
             "--field-column", "H", "--moment-column", "M", "--field-unit", "oe", "--moment-unit",
             "emu/g", "-o", folder], work)
        run([os.path.join(build, "quelvar")], folder)
        fields, rows = read_table(os.path.join(folder, "Quelvar.dat"))
        with open(os.path.join(folder, "import.json")) as text:
            record = json.load(text)["result"]["grid"]
    estimate = record.get("coarse_grid_peak_loss")
    print(f"{name}, sweeps {spacing:g} K apart, noise {noise:g}, grid step {record['step']:g} K: the import says "
          + (f"up to {100 * estimate['largest']:.2f} % low (at {estimate['largest_at_tesla']:g} T; "
             f"{100 * estimate['top_field']:.2f} % at {estimate['top_field_tesla']:g} T)"
             if estimate else "nothing"))
    print("   field   table   direct sum (no noise)   loss    exact   table - exact")
    losses = []
    for column, b in enumerate(fields):
        peak = max(row[1 + column] for row in rows)
        direct = direct_sum(temperatures, clean, b)
        exact = exact_peak(minus_entropy_change, b)
        losses.append(1 - peak / direct)
        print(f"  {b:4g} T  {peak:7.3f}  {direct:7.3f}  {100 * losses[-1]:+6.2f} %  {exact:7.3f}"
              f"  {100 * (peak / exact - 1):+6.2f} %")
    coarser = record["step"] > COARSE_FACTOR * spacing
    if coarser != (estimate is not None):
        failures.append(f"{name}, {spacing:g} K, noise {noise:g}: an estimate "
                        f"{'missing' if coarser else 'given'}")
    elif estimate is not None and checked:
        if abs(estimate["largest"] - max(losses)) > BOUND:
            failures.append(f"{name}, {spacing:g} K, noise {noise:g}: estimate "
                            f"{100 * estimate['largest']:.2f} % against the largest loss "
                            f"{100 * max(losses):.2f} %")
        if abs(estimate["top_field"] - losses[-1]) > BOUND:
            failures.append(f"{name}, {spacing:g} K, noise {noise:g}: the top field's estimate "
                            f"{100 * estimate['top_field']:.2f} % against its loss "
                            f"{100 * losses[-1]:.2f} %")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="the build folder (holds quelvar-import and quelvar)")
    parser.add_argument("--check", action="store_true", help="exit status 1 when a bound fails")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    failures = []
    for name, moment, minus_entropy_change in magnets():
        if arguments.check and name != "mean field":
            continue  # printed, not checked
        for spacing in SPACINGS:
            for noise in NOISES if spacing == SPACINGS[0] else NOISES[:1]:
                checked = name == "mean field" and noise <= CHECKED_NOISE
                failures += measure(build, name, moment, minus_entropy_change, spacing, noise,
                                    checked)
    for failure in failures:
        print("BEYOND THE BOUND: " + failure)
    return 1 if arguments.check and failures else 0


if __name__ == "__main__":
    sys.exit(main())
