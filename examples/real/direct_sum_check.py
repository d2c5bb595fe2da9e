#!/usr/bin/env python3
"""The measured grids of examples/real/ through quelvar-import and quelvar, against two references.

    python3 examples/real/direct_sum_check.py BUILD_DIR            print the comparison
    python3 examples/real/direct_sum_check.py BUILD_DIR --check    also exit 1 beyond the bounds

Each magnetisation grid (temperatures down the first column at 0.1 K, fields in tesla along the
first row, A m2/kg) is imported as it is (--matrix --rows temperature --field-unit t
--moment-unit am2/kg) and quelvar runs on the folder. Its -dS column at 1.5 T is compared with:

- a direct Maxwell sum on the raw grid, written here independently of both programs: dM/dT by
  central differences at the grid's own 0.1 K spacing, integrated over the measured fields with
  the engine's field rule (a rectangle from zero field to the first field, trapezoids after), at
  the table's temperatures. It shares the data and the rule, not the code: what it checks is the
  reading, the units, the bins and the temperature interpolation. The peaks must agree within
  1 % on the default grid (--check); the largest difference at any one temperature is printed
  beside it. Imported again with --grid focus (the run's temperatures at the data's spacing over
  the transition), the peaks at 1 T and 1.5 T must agree within 1.5 %.
- the same samples' calorimetric entropy, S(T, 0) - S(T, 1.5 T), from the S grids beside them:
  independent of the Maxwell relation altogether. Magnetometry and calorimetry differ by a few
  per cent on the same sample (demagnetisation, thermal lag, the first-order hysteresis); the
  figures are printed, not checked.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = [
    ("M1", "M1_Mag_h_Si_04_IW_G_Q20_h.txt", "M1_S_Si_04_IW_G_Q20_h.txt"),
    ("M2", "M2_Mag_Si_05_AT_G_Q20_h.txt", "M2_S_Si_05_AT_G_Q20_h.txt"),
]
FIELD = 1.5  # tesla
BOUND = 1.0  # per cent of the peak
FOCUS_FIELDS = (1.0, 1.5)  # tesla
FOCUS_BOUND = 1.5  # per cent of the peak, with --grid focus
ESTIMATE_BOUND = 0.005  # the coarse grid's estimated loss against the loss, of the peak


def read_grid(path):
    """(temperatures, fields, rows of values) of a grid table, tab-separated, corner ignored."""
    with open(path) as f:
        lines = [line.split() for line in f if line.strip()]
    fields = [float(x) for x in lines[0][1:]]
    temperatures = [float(row[0]) for row in lines[1:]]
    values = [[float(x) for x in row[1:]] for row in lines[1:]]
    return temperatures, fields, values


def direct_sum(temperatures, fields, values, top):
    """-dS(T, top) at each inner raw temperature, by the engine's field rule over fields > 0."""
    columns = [c for c, h in enumerate(fields) if h > 1e-9 and h <= top + 1e-9]
    result = {}
    for i in range(1, len(temperatures) - 1):
        step = temperatures[i + 1] - temperatures[i - 1]
        slopes = [(values[i + 1][c] - values[i - 1][c]) / step for c in columns]
        hs = [fields[c] for c in columns]
        integral = hs[0] * slopes[0]
        for k in range(1, len(hs)):
            integral += 0.5 * (slopes[k] + slopes[k - 1]) * (hs[k] - hs[k - 1])
        result[round(temperatures[i], 3)] = -integral
    return result


def calorimetric(path, top):
    """S(T, 0) - S(T, top) at each temperature of the entropy grid."""
    temperatures, fields, values = read_grid(path)
    zero = fields.index(0.0)
    at = min(range(len(fields)), key=lambda c: abs(fields[c] - top))
    return {round(t, 3): row[zero] - row[at] for t, row in zip(temperatures, values)}


def table_column(path, top):
    """(temperatures, -dS) of Quelvar.dat's column at `top` tesla."""
    with open(path) as f:
        lines = [line.split() for line in f if line.strip()]
    header = [float(x) for x in lines[0][1:]]
    column = min(range(len(header)), key=lambda c: abs(header[c] - top))
    assert abs(header[column] - top) < 1e-6, header
    rows = [[float(x) for x in line] for line in lines[1:]]
    return [row[0] for row in rows], [row[1 + column] for row in rows]


def run_sample(build, name, magnetisation, entropy, options, field=FIELD):
    with tempfile.TemporaryDirectory() as scratch:
        run = os.path.join(scratch, "run")
        subprocess.run(
            [os.path.join(build, "quelvar-import"), os.path.join(HERE, magnetisation), "--matrix",
             "--rows", "temperature", "--field-unit", "t", "--moment-unit", "am2/kg", "-o", run]
            + options, check=True, stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(build, "quelvar")], cwd=run, check=True,
                       stdout=subprocess.DEVNULL)
        temperatures, table = table_column(os.path.join(run, "Quelvar.dat"), field)
    direct = direct_sum(*read_grid(os.path.join(HERE, magnetisation)), field)
    calorimetry = calorimetric(os.path.join(HERE, entropy), field)
    pairs = [(t, v, direct[round(t, 3)]) for t, v in zip(temperatures, table)
             if round(t, 3) in direct]
    direct_peak = max(direct.values())
    table_peak = max(table)
    worst = max(abs(v - d) for _, v, d in pairs) / direct_peak * 100
    peak_error = (table_peak - max(d for _, _, d in pairs)) / direct_peak * 100
    raw_peak_error = (table_peak - direct_peak) / direct_peak * 100
    calorimetric_peak = max(calorimetry.values())
    shared = [(v, calorimetry[round(t, 3)]) for t, v in zip(temperatures, table)
              if round(t, 3) in calorimetry]
    calorimetric_worst = max(abs(v - c) for v, c in shared) / calorimetric_peak * 100
    step = temperatures[1] - temperatures[0]
    print(f"{name} {' '.join(options) or '(default grid)'}: grid {temperatures[0]:g} K to "
          f"{temperatures[-1]:g} K in steps of {step:g} K; -dS at {field} T:")
    print(f"  table peak {table_peak:.3f} J/kg/K at "
          f"{temperatures[table.index(table_peak)]:g} K; direct sum {direct_peak:.3f} at the raw "
          f"0.1 K spacing ({raw_peak_error:+.2f} %), {peak_error:+.2f} % against the direct "
          f"sum's peak over the table's temperatures; largest difference {worst:.2f} % of the peak")
    print(f"  calorimetry S(T,0) - S(T,{field} T): peak {calorimetric_peak:.3f} J/kg/K "
          f"(table {100 * (table_peak - calorimetric_peak) / calorimetric_peak:+.2f} %); largest "
          f"difference over the shared temperatures {calorimetric_worst:.2f} % of its peak")
    return abs(raw_peak_error)


def coarse_grid_check(build, name, magnetisation, every):
    """The import's word on a default grid coarser than the data, on the grid's rows taken `every`
    at a time (1: as measured, 0.1 K apart): its largest loss must hold the loss of the peaks at 1
    and 1.5 T against the direct sum on the same rows, and lie within ESTIMATE_BOUND of the
    largest loss over the fields (the top field's of the top field's); at the grid's own spacing
    it must say nothing. Returns the failures."""
    temperatures, fields, values = read_grid(os.path.join(HERE, magnetisation))
    rows = list(zip(temperatures, values))[::every]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        grid = os.path.join(scratch, "grid.txt")
        with open(grid, "w") as out:
            out.write("\t".join(["0"] + [f"{h:g}" for h in fields]) + "\n")
            for t, row in rows:
                out.write("\t".join([f"{t:g}"] + [f"{v:g}" for v in row]) + "\n")
        run = os.path.join(scratch, "run")
        summary = subprocess.run(
            [os.path.join(build, "quelvar-import"), grid, "--matrix", "--rows", "temperature",
             "--field-unit", "t", "--moment-unit", "am2/kg", "-o", run],
            check=True, stdout=subprocess.PIPE, text=True).stdout
        subprocess.run([os.path.join(build, "quelvar")], cwd=run, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(run, "import.json")) as record:
            estimate = json.load(record)["result"]["grid"].get("coarse_grid_peak_loss")
        losses = []
        for field in fields:
            if field <= 1e-9:
                continue
            direct = direct_sum([t for t, _ in rows], fields, [v for _, v in rows], field)
            table = table_column(os.path.join(run, "Quelvar.dat"), field)[1]
            losses.append((1 - max(table) / max(direct.values()), field))
    spacing = rows[1][0] - rows[0][0]
    worst = max(losses)
    said = "may be up to about" in summary
    print(f"{name}, rows {spacing:.1f} K apart, default grid: largest loss of a peak against the "
          f"direct sum {100 * worst[0]:.2f} % (at {worst[1]:g} T), top field "
          f"{100 * losses[-1][0]:.2f} %; the import says "
          + (f"up to {100 * estimate['largest']:.2f} % (at {estimate['largest_at_tesla']:g} T), "
             f"{100 * estimate['top_field']:.2f} % at the top field" if estimate else "nothing"))
    if estimate is None or not said:
        if spacing * 1.5 < 1.0:  # finer than the 1 K grid these rows take
            failures.append(f"{name}: no estimate on rows {spacing:.1f} K apart")
        return failures
    if spacing * 1.5 >= 1.0:
        failures.append(f"{name}: an estimate on rows at the grid's own spacing")
    for loss, field in losses:
        if field in FOCUS_FIELDS and estimate["largest"] < loss:
            failures.append(f"{name}: the estimate {100 * estimate['largest']:.2f} % does not "
                            f"hold the {field:g} T column's loss {100 * loss:.2f} %")
    if abs(estimate["largest"] - worst[0]) > ESTIMATE_BOUND:
        failures.append(f"{name}: estimate {100 * estimate['largest']:.2f} % against the largest "
                        f"loss {100 * worst[0]:.2f} %")
    if abs(estimate["top_field"] - losses[-1][0]) > ESTIMATE_BOUND:
        failures.append(f"{name}: the top field's estimate {100 * estimate['top_field']:.2f} % "
                        f"against its loss {100 * losses[-1][0]:.2f} %")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    failed = False
    for name, magnetisation, entropy in SAMPLES:
        error = run_sample(args.build, name, magnetisation, entropy, [])
        if error > BOUND:
            print(f"  beyond {BOUND} %")
            failed = True
        for field in FOCUS_FIELDS:
            error = run_sample(args.build, name, magnetisation, entropy, ["--grid", "focus"],
                               field)
            if error > FOCUS_BOUND:
                print(f"  beyond {FOCUS_BOUND} %")
                failed = True
        for every in (1, 5, 10):
            for failure in coarse_grid_check(args.build, name, magnetisation, every):
                print("  beyond the bound: " + failure)
                failed = True
    return 1 if failed and args.check else 0


if __name__ == "__main__":
    sys.exit(main())
