#!/usr/bin/env python3
"""Whether the report's peaks of a sharp first-order magnet rest on the table's rows.

    python3 bench/sharp_peaks.py BUILD_DIR            print the figures (about half a minute)
    python3 bench/sharp_peaks.py BUILD_DIR --check    also exit 1 when a check fails

The magnet is the Bean-Rodbell one of examples/mean_field/model.py with coupling eta = 1.5 (first
order), its Tc spread by a Gaussian of 1 K (eleven nodes over 6 sigma), as measured magnets are smeared: warming
sweeps of 480 points 0.15 K apart from 250 K at 0.5, 1, 2, 3, 4 and 5 T, moment per mass. Each set
is imported (default bins, and --bins uniform), run through quelvar and reported (--json -). The
two bin rules' peaks without noise are printed side by side (bench/jump_bins.py measures how far
the bin rules agree on such a magnet at 14 fields).

Checks: without noise every peak is its column's highest row (peak_method "row"); with Gaussian
moment noise of 1e-4 of the largest moment every peak lies within 2 % of the noise-free one; and
every peak interval holds its peak.
"""
import argparse
import json
import math
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples", "mean_field"))
import model  # noqa: E402

COUPLING = 1.5
SPREAD = 1.0  # K
FIELDS = [0.5, 1, 2, 3, 4, 5]  # tesla
NODES = 11


def sweeps(noise, seed):
    """Plain text T (K), H (Oe), M (emu/g), every field's sweep in turn."""
    weights = []
    for k in range(NODES):
        z = -3 + 6 * k / (NODES - 1)
        weights.append((z, math.exp(-z * z / 2)))
    total = sum(w for _, w in weights)
    rng = random.Random(seed)
    largest = model.moment_per_mass(250, 5, COUPLING)
    lines = ["T,H,M"]
    for field in FIELDS:
        for k in range(480):
            t = 250 + 0.15 * k
            m = sum(w * model.moment_per_mass(t, field, COUPLING, model.TC + z * SPREAD)
                    for z, w in weights) / total
            if noise:
                m += rng.gauss(0, noise * largest)
            lines.append(f"{t:.3f},{field * 1e4:.1f},{m:.9g}")
    return "\n".join(lines) + "\n"


def report(build, text, options):
    with tempfile.TemporaryDirectory() as scratch:
        export = os.path.join(scratch, "sweeps.txt")
        with open(export, "w") as f:
            f.write(text)
        run = os.path.join(scratch, "run")
        subprocess.run([os.path.join(build, "quelvar-import"), export, "--temperature-column", "T",
                        "--field-column", "H", "--moment-column", "M", "--field-unit", "oe",
                        "--moment-unit", "emu/g", "-o", run] + options,
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(build, "quelvar")], cwd=run, check=True,
                       stdout=subprocess.DEVNULL)
        out = subprocess.run([os.path.join(build, "quelvar-report"), "Quelvar.dat", "--json", "-"],
                             cwd=run, check=True, capture_output=True, text=True).stdout
        with open(os.path.join(run, "Quelvar.dat")) as f:
            rows = [line.split() for line in f if line.strip()][1:]
    fields = json.loads(out)["fields"]
    for k, field in enumerate(fields):
        field["row_max"] = max(float(r[k + 1]) for r in rows)
    return fields


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    failures = []
    exact = sweeps(0.0, 0)
    noisy = sweeps(1e-4, 1)
    exact_peaks = {}
    for name, options in (("default bins", []), ("--bins uniform", ["--bins", "uniform"])):
        clean = report(build, exact, options)
        rough = report(build, noisy, options)
        print(f"{name}: field, peak without noise (its method), with noise 1e-4 (its method, "
              f"change)")
        for a, b in zip(clean, rough):
            change = (b["peak"] - a["peak"]) / a["peak"] * 100
            print(f"  {a['field']:g} T  {a['peak']:.4f} ({a['peak_method']})  {b['peak']:.4f} "
                  f"({b['peak_method']}, {change:+.2f} %)")
            if a["peak_method"] != "row" or a["peak"] != a["row_max"]:
                failures.append(f"{name}, {a['field']:g} T: the exact peak is not its row")
            if abs(change) > 2:
                failures.append(f"{name}, {a['field']:g} T: noise 1e-4 moved the peak {change:+.2f} %")
            for f in (a, b):
                low, high = f["peak_interval"] or (f["peak"], f["peak"])
                if not low <= f["peak"] <= high:
                    failures.append(f"{name}, {f['field']:g} T: the interval misses the peak")
        exact_peaks[name] = clean
    print("default bins against --bins uniform, without noise:")
    for d, u in zip(exact_peaks["default bins"], exact_peaks["--bins uniform"]):
        print(f"  {d['field']:g} T  {d['peak']:.4f} against {u['peak']:.4f} "
              f"({(d['peak'] - u['peak']) / u['peak'] * 100:+.1f} %)")
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures and args.check else 0


if __name__ == "__main__":
    sys.exit(main())
