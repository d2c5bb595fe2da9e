#!/usr/bin/env python3
"""First-order transitions measured end to end on the exact model: the verdict on the order, the
jumps found by quelvar-import and the Clausius-Clapeyron entropy change of quelvar-report.

    python3 bench/first_order.py BUILD_DIR            the measurement, as a table (about 2 minutes)
    python3 bench/first_order.py BUILD_DIR --check    the same, and exit status 1 when a bound fails
    python3 bench/first_order.py BUILD_DIR --points 401   first-order sweeps every 0.25 K instead

Each case is an export of examples/export/generate.py (exact temperatures and fields, 8 digits of
moment, a 12.5 mg sample) imported with the defaults, run by quelvar and reported with --json:

- the Bean-Rodbell magnet of examples/mean_field/model.py on its equilibrium branch, eta = 1.5 and
  2, warming sweeps from 250 K to 350 K every 0.1 K, at 0.1, 0.2, 0.5, 1, 2, 5 T and at 14 fields
  from 0.1 to 5 T: the verdict must be "first"; at every field where the model's moment jumps,
  the jump must be found, T_t within 0.5 K of the model's and the Clausius-Clapeyron -dS within
  10 % of the model's entropy jump; every field whose Maxwell peak is off the model's peak of
  -dS by more than 10 % must carry the reason that marks it; the peak of -dS with the jump
  counted once at 1, 2 and 5 T must be within 5 % of the model's; no field may have a peak
  interval (it is withdrawn, with its reason, at a first-order transition);
- second-order magnets, every 0.25 K at 0.1, 0.2, 0.5, 1, 2, 5 T: the mean-field magnet and a
  Gaussian spread of its Curie temperature by 3 K must be judged "second";
- the mean-field magnet with moment noise of 1e-3 and 1e-2 of the largest moment (three seeds
  each), reported with --samples 20: never "first".

Printed per case: the verdict, n_max (and its sigma), and per field the found T_t and -dS against
the model's, the Maxwell peak against the model's peak of -dS, and whether the field's figures
carry the first-order reason.
"""
import argparse
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples", "mean_field"))
import model  # noqa: E402
from pipeline import run  # noqa: E402

GENERATOR = os.path.join(HERE, "..", "examples", "export", "generate.py")
SIX = "0.1,0.2,0.5,1,2,5"
FOURTEEN = "0.1,0.2,0.3,0.5,0.75,1,1.5,2,2.5,3,3.5,4,4.5,5"
T_T_BOUND = 0.5      # K
CC_BOUND = 0.10      # relative
COUNTED_BOUND = 0.05  # the jump-counted peak at COUNTED_FIELDS, relative to the model's
COUNTED_FIELDS = (1.0, 2.0, 5.0)
PEAK_OFF = 0.10      # a Maxwell peak off the model's by more than this must be marked

# (name, generator options, expected verdict, coupling or None, samples)
FIRST_ORDER = [
    ("Bean-Rodbell eta = 2, 6 fields", ["--fields", SIX, "--coupling", "2"], 2.0),
    ("Bean-Rodbell eta = 2, 14 fields", ["--fields", FOURTEEN, "--coupling", "2"], 2.0),
    ("Bean-Rodbell eta = 1.5, 6 fields", ["--fields", SIX, "--coupling", "1.5"], 1.5),
    ("Bean-Rodbell eta = 1.5, 14 fields", ["--fields", FOURTEEN, "--coupling", "1.5"], 1.5),
]
SECOND_ORDER = [
    ("mean field, 6 fields", ["--fields", SIX]),
    ("Tc spread 3 K, 6 fields", ["--fields", SIX, "--spread", "3"]),
]
NOISY = [("mean field, noise %g, seed %d" % (noise, seed), noise, seed)
         for noise in (1e-3, 1e-2) for seed in (1, 2, 3)]




def report(build, work, tag, generator_options, points, noise=0.0, seed=1, samples=0):
    """Generates, imports, runs and reports one case; the report's JSON."""
    export = os.path.join(work, tag + ".dat")
    folder = os.path.join(work, tag)
    run([sys.executable, GENERATOR, "sweeps", export, "--noise", repr(noise), "--seed", str(seed),
         "--points", str(points), "--range", "250:350"] + generator_options, work)
    run([os.path.join(build, "quelvar-import"), export, "-o", folder], work)
    run([os.path.join(build, "quelvar")], folder)
    arguments = [os.path.join(build, "quelvar-report"), "Quelvar.dat", "--json", "report.json"]
    if samples:
        arguments += ["--samples", str(samples)]
    run(arguments, folder)
    with open(os.path.join(folder, "report.json")) as text:
        return json.load(text)


def verdict_text(result):
    t = result["transition"]
    sigma = " +- %.2f" % t["sigma"] if t["sigma"] is not None else ""
    n_max = "%.2f%s" % (t["n_max"], sigma) if t["n_max"] is not None else "n/a"
    return "%s (n_max %s, jumps %d)" % (t["verdict"], n_max, t["jumps"])


def model_peak(field, coupling):
    """The model's largest -dS(T, 0 -> B) over 290 K to 345 K, every 0.05 K."""
    return max(model.minus_entropy_change(290.0 + 0.05 * k, field, coupling) for k in range(1101))


def first_order_case(name, result, coupling):
    """Prints the case; returns the failures."""
    failures = []
    print("%s: %s" % (name, verdict_text(result)))
    if result["transition"]["verdict"] != "first":
        failures.append("%s: verdict %s" % (name, result["transition"]["verdict"]))
    for field in result["fields"]:
        b = field["field"]
        exact = model.transition(b, coupling)
        cc = field["clausius_clapeyron"]
        marked = any(r.startswith("first-order transition") for r in field["reasons"])
        plateau = model_peak(b, coupling)
        peak_off = abs(field["peak"] / plateau - 1.0)
        if exact is None:
            print("  %4g T  no jump in the model%s; peak %.2f against %.2f (%+.0f %%)%s" %
                  (b, ", none found" if cc is None else ", one found", field["peak"], plateau,
                   100 * (field["peak"] / plateau - 1), ", marked" if marked else ""))
        elif cc is None:
            print("  %4g T  the model's jump (%.2f K, dS %.2f) not found" % (b, exact[0], exact[3]))
            failures.append("%s, %g T: jump not found" % (name, b))
        else:
            t_error = cc["t_transition"] - exact[0]
            ds_error = cc["ds"] / exact[3] - 1.0
            print("  %4g T  T_t %.2f K (model %.2f, %+.2f K)  -dS %.2f +- %.2f (model %.2f, %+.1f %%)"
                  "  peak %.2f (%+.0f %% of the model's)%s" %
                  (b, cc["t_transition"], exact[0], t_error, cc["ds"], cc["sigma"], exact[3],
                   100 * ds_error, field["peak"], 100 * (field["peak"] / plateau - 1),
                   ", marked" if marked else ""))
            if abs(t_error) > T_T_BOUND:
                failures.append("%s, %g T: T_t off by %.2f K" % (name, b, t_error))
            if abs(ds_error) > CC_BOUND:
                failures.append("%s, %g T: -dS off by %.1f %%" % (name, b, 100 * ds_error))
        if peak_off > PEAK_OFF and not marked:
            failures.append("%s, %g T: peak %.0f %% off, not marked" % (name, b, 100 * peak_off))
        # The first stretch's interval assumes a dM/dT smooth in field: none at a first-order
        # transition, with its reason.
        if field["peak_interval"] is not None or "first order" not in field.get(
                "peak_interval_reason", ""):
            failures.append("%s, %g T: a peak interval %s at a first-order transition" % (
                name, b, field["peak_interval"]))
        counted = field.get("first_order_entropy")
        if b in COUNTED_FIELDS:
            if counted is None or counted["peak"] is None:
                print("  %4g T  no jump-counted peak" % b)
                failures.append("%s, %g T: no jump-counted peak" % (name, b))
            else:
                counted_error = counted["peak"] / plateau - 1.0
                print("  %4g T  jump-counted peak %.2f at %.1f K (model %.2f, %+.1f %%)" %
                      (b, counted["peak"], counted["t_peak"], plateau, 100 * counted_error))
                if abs(counted_error) > COUNTED_BOUND:
                    failures.append("%s, %g T: jump-counted peak off by %.1f %%" %
                                    (name, b, 100 * counted_error))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="the build folder (holds the three programs)")
    parser.add_argument("--check", action="store_true", help="exit status 1 when a bound fails")
    parser.add_argument("--points", type=int, default=1001,
                        help="points per first-order sweep from 250 K to 350 K (default 1001)")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    failures = []
    with tempfile.TemporaryDirectory(prefix="first_order.") as work:
        for index, (name, options, coupling) in enumerate(FIRST_ORDER):
            result = report(build, work, "first%d" % index, options, arguments.points)
            failures += first_order_case(name, result, coupling)
        for index, (name, options) in enumerate(SECOND_ORDER):
            result = report(build, work, "second%d" % index, options, 401)
            print("%s: %s" % (name, verdict_text(result)))
            if result["transition"]["verdict"] != "second":
                failures.append("%s: verdict %s" % (name, result["transition"]["verdict"]))
        for index, (name, noise, seed) in enumerate(NOISY):
            result = report(build, work, "noisy%d" % index, ["--fields", SIX], 401, noise, seed,
                            samples=20)
            print("%s, --samples 20: %s" % (name, verdict_text(result)))
            if result["transition"]["verdict"] == "first":
                failures.append("%s: verdict first" % name)
    for failure in failures:
        print("BEYOND THE BOUND: " + failure)
    return 1 if arguments.check and failures else 0


if __name__ == "__main__":
    sys.exit(main())
