#!/usr/bin/env python3
"""Measures the adiabatic temperature change against the exact model.

    python3 bench/adiabatic.py BUILD [--check]

The model is examples/mean_field/model.py: the mean-field ferromagnet with a Debye lattice and
conduction electrons, whose total entropy is known in closed form, so that dT_ad(T, 0 -> B) is
exact by root finding. Two measurements, at 1, 2 and 5 T:

1. The adiabatic step alone: the exact -dS_M on a 1 K grid from 200 K to 400 K (in the table's
   layout) and the calorimeter's export of the model's heat capacity (1 K steps, jitter of the
   temperature, 0.3 % noise, read by quelvar-import --heat-capacity) go to quelvar-report: its
   dT_ad peak against the exact peak on the same grid, and the median error of the cells within
   10 K of the peak, in % of the peak; and the largest error of a single cell (the mean-field
   C_p jumps at Tc, so the cells next to it are the hardest).
2. End to end: the bundled sweeps export and the heat-capacity export through quelvar-import,
   quelvar and quelvar-report: the peak against the exact one, and how much of the difference the
   table's own error (its first stretch, mostly) explains: the same report on the exact table
   with the same heat capacity.

With --check, exits 1 unless step 1's peaks are within 1 % and its medians under 0.3 %.
"""
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "examples", "mean_field"))
import model  # noqa: E402
from pipeline import run  # noqa: E402

FIELDS = [1.0, 2.0, 5.0]
GRID = list(range(200, 401))




def write_exact_table(path):
    """The model's exact -dS_M in the result table's layout."""
    with open(path, "w") as out:
        out.write("T/B " + " ".join(f"{b:.4f}" for b in FIELDS) + "\n")
        for t in GRID:
            out.write(f"{t:.4f} " + " ".join(
                f"{model.minus_entropy_change(t, b):.8f}" for b in FIELDS) + "\n")


def exact_dt_ad(temperature, field):
    return model.adiabatic_temperature_change(float(temperature), field)


def compare(report, label):
    """Peak and near-peak errors of a report's dT_ad against the exact values at its temperatures."""
    adiabatic = report["adiabatic"]
    temperatures = adiabatic["temperatures"]
    rows = []
    worst_ok = True
    for f, field in enumerate(adiabatic["fields"]):
        column = [row[f] for row in adiabatic["dt_ad"]]
        known = [(t, v) for t, v in zip(temperatures, column) if v is not None]
        t_peak, peak = max(known, key=lambda item: item[1])
        # The exact peak on the same temperatures: near the reported one it is enough to look
        # within 15 K (dT_ad is smooth and single-peaked in this model).
        near = [(t, exact_dt_ad(t, field)) for t, _ in known if abs(t - t_peak) <= 15]
        exact_t, exact_peak = max(near, key=lambda item: item[1])
        errors = [abs(v - exact_dt_ad(t, field)) / exact_peak * 100 for t, v in known
                  if abs(t - exact_t) <= 10]
        errors.sort()
        median = errors[len(errors) // 2]
        worst = errors[-1]
        peak_error = (peak - exact_peak) / exact_peak * 100
        rows.append((field, peak, t_peak, exact_peak, exact_t, peak_error, median, worst))
    print(f"{label}:")
    print("  field  dT_ad peak  at (K)   exact  at (K)  peak error  median |error| +-10 K  "
          "largest cell error")
    for field, peak, t_peak, exact_peak, exact_t, peak_error, median, worst in rows:
        print(f"  {field:4g} T  {peak:9.4f}  {t_peak:6.1f}  {exact_peak:7.4f}  {exact_t:6.1f}"
              f"  {peak_error:+9.2f} %  {median:17.3f} %  {worst:15.2f} %")
    return rows


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    check = "--check" in sys.argv[2:]
    tools = {name: os.path.join(build, name) for name in ("quelvar", "quelvar-import",
                                                            "quelvar-report")}
    with tempfile.TemporaryDirectory() as folder:
        generate = os.path.join(ROOT, "examples", "export", "generate.py")
        run([sys.executable, generate, "heat-capacity", "hc.dat"], folder)
        run([sys.executable, generate, "sweeps", "sweeps.dat"], folder)
        run([tools["quelvar-import"], "sweeps.dat", "--heat-capacity", "hc.dat", "-o", "run"],
            folder)
        run([tools["quelvar"]], os.path.join(folder, "run"))
        write_exact_table(os.path.join(folder, "exact.dat"))

        run([tools["quelvar-report"], "exact.dat", "--heat-capacity", "run/heat_capacity.dat",
             "--json", "exact.json"], folder)
        with open(os.path.join(folder, "exact.json")) as source:
            alone = compare(json.load(source), "1. the adiabatic step alone (exact -dS_M, exported "
                                               "C_p)")
        run([tools["quelvar-report"], "run/Quelvar.dat", "--json", "run.json"], folder)
        with open(os.path.join(folder, "run.json")) as source:
            whole = compare(json.load(source), "2. end to end (exports -> import -> quelvar -> "
                                               "report)")
        alone_by_field = {row[0]: row for row in alone}
        for field, *_rest, peak_error, _m, _w in whole:
            if field in alone_by_field:
                print(f"  {field:g} T: of the end-to-end peak error {peak_error:+.2f} %, the "
                      f"adiabatic step alone gives {alone_by_field[field][5]:+.2f} %; the rest "
                      f"comes from the table's -dS_M (its first stretch and grid)")
    if check:
        failed = [r for r in alone if abs(r[5]) > 1.0 or r[6] > 0.3]
        if failed:
            sys.exit(f"outside the bounds (peak within 1 %, median under 0.3 %): {failed}")


if __name__ == "__main__":
    main()
