#!/usr/bin/env python3
"""What --smooth does to noisy data, measured on the mean-field ferromagnet of examples/mean_field.

For each seed, an export of sweeps at 0.5 to 5 T (800 points from 200 K to 400 K per field) with
Gaussian moment noise of R times the largest moment is imported twice, with and without --smooth,
and quelvar is run on both. Compared at the grid temperatures within 10 K of the transition
(293 K), on D = -dS(0->5 T) - -dS(0->1 T) (two nonzero fields, so that the first stretch from zero
field, the method's own approximation, cancels):

- the RMS error of D with and without smoothing, against the noise-free import without smoothing
  (the error the noise makes) and against the model's exact value;
- the 5 T peak with smoothing against the noise-free one (how much smoothing lowers it);
- on exact data (R = 0), the largest relative change --smooth makes to any written moment.

    python3 examples/noise/validate_smoothing.py BUILD_DIR [--seeds 20] [--noise 0.01] [--check]

With --check the exit status is 1 unless the smoothed RMS error is at most half the unsmoothed
one, the peak is lowered by at most 1.5 %, and exact data are unchanged to 1e-6 relative.
Standard library only.
"""
import argparse
import math
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "examples", "mean_field"))
import model  # noqa: E402
from pipeline import read_table, run  # noqa: E402

GRID = "250:1:340"
NEAR = 10.0  # K around the transition






def curve_moments(folder):
    moments = {}
    for name in sorted(os.listdir(folder)):
        if name.startswith("M_vs_T_"):
            with open(os.path.join(folder, name)) as text:
                moments[name] = [float(line.split()[6]) for line in list(text)[1:]]
    return moments


def one_run(tools, folder, export, smooth):
    out = os.path.join(folder, ("smooth-" if smooth else "plain-") + os.path.basename(export))
    command = [tools["import"], export, "-o", out, "--grid", GRID]
    summary = run(command + (["--smooth"] if smooth else []), folder)
    run([tools["quelvar"]], out)
    fields, rows = read_table(os.path.join(out, "Quelvar.dat"))
    one, five = fields.index(1.0) + 1, fields.index(5.0) + 1
    near = [(r[0], r[five] - r[one]) for r in rows if abs(r[0] - model.TC) <= NEAR]
    peak = max(r[five] for r in rows)
    return {"near": near, "peak": peak, "folder": out, "summary": summary}


def export(folder, noise, seed):
    path = os.path.join(folder, "export-%g-%d.dat" % (noise, seed))
    run([sys.executable, os.path.join(SOURCE, "examples", "export", "generate.py"), "sweeps", path,
         "--noise", repr(noise), "--seed", str(seed), "--points", "800", "--range", "200:400"],
        folder)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--noise", type=float, default=0.01)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--import-binary")
    parser.add_argument("--quelvar-binary")
    arguments = parser.parse_args()
    tools = {
        "import": arguments.import_binary or os.path.join(arguments.build, "quelvar-import"),
        "quelvar": arguments.quelvar_binary or os.path.join(arguments.build, "quelvar"),
    }
    tools = {k: os.path.abspath(v) for k, v in tools.items()}
    with tempfile.TemporaryDirectory() as folder:
        exact_export = export(folder, 0.0, 1)
        exact = one_run(tools, folder, exact_export, False)
        exact_smooth = one_run(tools, folder, exact_export, True)
        plain_moments = curve_moments(exact["folder"])
        smooth_moments = curve_moments(exact_smooth["folder"])
        change = max(abs(s - p) / abs(p) for name in plain_moments
                     for p, s in zip(plain_moments[name], smooth_moments[name]))
        temperatures = [t for t, _ in exact["near"]]
        truth = [model.minus_entropy_change(t, 5.0) - model.minus_entropy_change(t, 1.0)
                 for t in temperatures]
        reference = [d for _, d in exact["near"]]

        squares = {"plain": 0.0, "smooth": 0.0, "plain_model": 0.0, "smooth_model": 0.0}
        peaks = {"plain": 0.0, "smooth": 0.0}
        count = 0
        for seed in range(1, arguments.seeds + 1):
            noisy = export(folder, arguments.noise, seed)
            for kind, smooth in (("plain", False), ("smooth", True)):
                result = one_run(tools, folder, noisy, smooth)
                peaks[kind] += result["peak"] / arguments.seeds
                for (t, d), r, m in zip(result["near"], reference, truth):
                    squares[kind] += (d - r) ** 2
                    squares[kind + "_model"] += (d - m) ** 2
            count += len(reference)
            os.remove(noisy)
        rms = {k: math.sqrt(v / count) for k, v in squares.items()}
        ratio = rms["smooth"] / rms["plain"]
        lowered = 1.0 - peaks["smooth"] / exact["peak"]
        scale = max(reference)
        print("exact data: largest relative change of a written moment with --smooth: %.2e"
              % change)
        print("exact data: 5 T peak %.4f J/(kg K) without, %.4f with --smooth"
              % (exact["peak"], exact_smooth["peak"]))
        print("noise %g, %d seeds, %d temperatures within %g K of %g K:"
              % (arguments.noise, arguments.seeds, len(reference), NEAR, model.TC))
        print("  RMS error of D = -dS(5 T) - -dS(1 T) against the noise-free import: "
              "%.4f without, %.4f with --smooth (ratio %.3f; %.2f %% and %.2f %% of D's peak)"
              % (rms["plain"], rms["smooth"], ratio, 100 * rms["plain"] / scale,
                 100 * rms["smooth"] / scale))
        print("  RMS error of D against the model: %.4f without, %.4f with --smooth"
              % (rms["plain_model"], rms["smooth_model"]))
        print("  mean 5 T peak: %.4f without, %.4f with --smooth; noise-free %.4f "
              "(lowered by %.2f %% with --smooth)"
              % (peaks["plain"], peaks["smooth"], exact["peak"], 100 * lowered))
        print("  summary of the last smoothed import:")
        for line in result["summary"].splitlines():
            if "smoothed" in line:
                print("   " + line)
        if arguments.check:
            failures = []
            if change > 1e-6:
                failures.append("exact data changed by %.2e relative" % change)
            if ratio > 0.5:
                failures.append("smoothing cut the RMS error only to %.3f of binning's" % ratio)
            if lowered > 0.015:
                failures.append("smoothing lowered the peak by %.2f %%" % (100 * lowered))
            for failure in failures:
                print("FAILED: " + failure)
            return 1 if failures else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
