#!/usr/bin/env python3
"""First-order transitions measured end to end on the exact model: the verdict on the order, the
jumps found by quelvar-import and the Clausius-Clapeyron entropy change of quelvar-report.

    python3 bench/first_order.py BUILD_DIR            the measurement, as a table (about 3 minutes)
    python3 bench/first_order.py BUILD_DIR --check    the same, and exit status 1 when a bound fails
    python3 bench/first_order.py BUILD_DIR --points 401   first-order sweeps every 0.25 K instead
    python3 bench/first_order.py BUILD_DIR --seeds 20     20 noisy seeds per magnet (default 10)
    python3 bench/first_order.py BUILD_DIR --hysteresis   only the warming and cooling branches,
        imported one direction at a time and both in one run (--direction both): the thermal
        hysteresis, its midpoint and its estimate of the jump's entropy against the model's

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
  each), reported with --samples 20: never "first";
- marks without coarse field steps: the Bean-Rodbell magnet eta = 1.5 in isotherms 3 K apart
  (250 K to 349 K, 0 to 5 T every 0.1 T: 50 fields) and the weakly first-order eta = 1.2 in the
  14-field sweeps: every peak off the model's by more than 10 % (5 % at eta = 1.2, where a
  "second" verdict must not stand beside such a peak either) must carry the first-order reason;
- the check of each peak against a first field step too steep for the rectangle from 0 T: the
  Bean-Rodbell magnets eta = 1.2 and 1.5 swept at 0.5, 1, 2, 3, 4, 5 T and at the 14 fields, without
  noise and with 1e-3: every peak more than 5 % above the model's must be marked (by that check or
  a first-order mark); the mean-field magnet, Gaussian spreads of Tc by 3 K and 10 K and the
  Brillouin paramagnet at the six fields and at 0.5 to 5 T, without noise and with 1e-3 and 1e-2
  (seeds 1 to 3): no peak may be marked by it;
- the Bean-Rodbell magnets, eta = 1.5 and 2, at the 14 fields with moment noise of 1e-3 of the
  largest moment, --seeds seeds each: the Clausius-Clapeyron -dS within 10 % of the model's entropy
  jump, and within 2 sigma of it, in at least 90 % of the fields with a jump (each seed's jumps
  counted; the model's sweeps are computed once per magnet, the noise drawn per seed).

Printed per case: the verdict, n_max (and its sigma), and per field the found T_t and -dS against
the model's, the Maxwell peak against the model's peak of -dS, and whether the field's figures
carry the first-order reason.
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
sys.path.insert(0, os.path.join(HERE, "..", "examples", "export"))
import generate  # noqa: E402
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
NOISY_CC_NOISE = 1e-3   # of the largest moment
NOISY_CC_SHARE = 0.90   # of the noisy jumps within CC_BOUND, and within 2 sigma
NOISY_CC_MAGNETS = (1.5, 2.0)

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


def noisy_clausius_clapeyron(build, work, coupling, points, seeds):
    """The Clausius-Clapeyron -dS of the 14-field sweeps with noise, seed by seed, against the
    model's entropy jump; prints the per-field errors and the shares; returns the failures."""
    fields = [float(b) for b in FOURTEEN.split(",")]
    exact = generate.exact_sweeps(points, 250.0, 350.0, fields, coupling)
    jumps = {b: model.transition(b, coupling) for b in fields}
    errors = []  # (relative error, error in sigmas)
    for seed in range(1, seeds + 1):
        tag = "noisy_cc_%g_%d" % (coupling, seed)
        export = os.path.join(work, tag + ".dat")
        folder = os.path.join(work, tag)
        lines = generate.noisy_export(random.Random(seed), NOISY_CC_NOISE, exact)
        with open(export, "w") as text:
            text.write("\n".join(lines) + "\n")
        run([os.path.join(build, "quelvar-import"), export, "-o", folder], work)
        run([os.path.join(build, "quelvar")], folder)
        run([os.path.join(build, "quelvar-report"), "Quelvar.dat", "--json", "report.json"], folder)
        with open(os.path.join(folder, "report.json")) as text:
            result = json.load(text)
        shown = []
        for field in result["fields"]:
            jump = jumps.get(field["field"])
            cc = field["clausius_clapeyron"]
            if jump is None:
                continue
            if cc is None:
                errors.append((math.inf, math.inf))
                shown.append("%g T: no jump" % field["field"])
                continue
            error = cc["ds"] / jump[3] - 1.0
            sigmas = abs(cc["ds"] - jump[3]) / cc["sigma"] if cc["sigma"] else math.inf
            errors.append((error, sigmas))
            shown.append("%g T %+.1f %% (%.1f sigma)" % (field["field"], 100 * error, sigmas))
        print("  seed %d: %s" % (seed, ", ".join(shown)))
    within = sum(1 for e, _ in errors if abs(e) <= CC_BOUND)
    covered = sum(1 for _, s in errors if s <= 2.0)
    worst = max((e for e, _ in errors), key=abs)
    print("Bean-Rodbell eta = %g, 14 fields, noise %g, %d seeds: Clausius-Clapeyron within %.0f %% "
          "in %d of %d, within 2 sigma in %d of %d, worst %+.1f %%" %
          (coupling, NOISY_CC_NOISE, seeds, 100 * CC_BOUND, within, len(errors), covered,
           len(errors), 100 * worst))
    failures = []
    if within < NOISY_CC_SHARE * len(errors):
        failures.append("eta = %g, noise: -dS within 10 %% in only %d of %d" %
                        (coupling, within, len(errors)))
    if covered < NOISY_CC_SHARE * len(errors):
        failures.append("eta = %g, noise: -dS within 2 sigma in only %d of %d" %
                        (coupling, covered, len(errors)))
    return failures


# (name, generator arguments, import options, coupling, the share a peak may be off unmarked)
MARKED = [
    ("Bean-Rodbell eta = 1.5, isotherms 3 K apart, 0 to 5 T every 0.1 T",
     ["isotherms", "--range", "250:349", "--step", "3", "--field-max", "5", "--field-step", "0.1",
      "--coupling", "1.5"], ["--isotherms"], 1.5, PEAK_OFF),
    ("Bean-Rodbell eta = 1.2, 14 fields",
     ["sweeps", "--points", "1001", "--range", "250:350", "--fields", FOURTEEN, "--coupling",
      "1.2"], [], 1.2, 0.05),
]


def marked_case(build, work, index, name, generator, options, coupling, off_bound):
    """One marks-only case: every peak beyond `off_bound` of the model's carries the first-order
    reason; its failures."""
    export = os.path.join(work, "marked%d.dat" % index)
    folder = os.path.join(work, "marked%d" % index)
    run([sys.executable, GENERATOR] + generator[:1] + [export, "--noise", "0"] + generator[1:],
        work)
    run([os.path.join(build, "quelvar-import"), export, "-o", folder] + options, work)
    run([os.path.join(build, "quelvar")], folder)
    run([os.path.join(build, "quelvar-report"), "Quelvar.dat", "--json", "report.json"], folder)
    with open(os.path.join(folder, "report.json")) as text:
        result = json.load(text)
    print("%s: %s" % (name, verdict_text(result)))
    failures = []
    for field in result["fields"]:
        b = field["field"]
        if b <= 0.0 or field["peak"] is None:
            continue
        marked = any(r.startswith("first-order transition") for r in field["reasons"])
        plateau = model_peak(b, coupling)
        off = field["peak"] / plateau - 1.0
        if abs(off) > off_bound or b in COUNTED_FIELDS:
            print("  %4g T  peak %.2f against %.2f (%+.0f %%)%s" %
                  (b, field["peak"], plateau, 100 * off, ", marked" if marked else ""))
        if abs(off) > off_bound and not marked:
            failures.append("%s, %g T: peak %+.0f %% off, not marked" % (name, b, 100 * off))
    return failures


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


# The check of each peak against a first field step too steep for the rectangle from 0 T: the
# weakly first-order magnets it is for, and the second-order magnets it must leave alone.
HALF = "0.5,1,2,3,4,5"
STEEP_FIRST_ORDER = [(coupling, fields, noise)
                     for coupling in (1.2, 1.5) for fields in (HALF, FOURTEEN)
                     for noise in (0.0, 1e-3)]
STEEP_BOUND = 0.05   # a peak more than this above the model's must be marked
# (name, model arguments, sweep range in K)
STEEP_SECOND_ORDER = [("mean field", {}, (250.0, 350.0)),
                      ("Tc spread 3 K", {"spread": 3.0}, (250.0, 350.0)),
                      ("Tc spread 10 K", {"spread": 10.0}, (250.0, 350.0)),
                      ("paramagnet", {"tc": 0.0}, (10.0, 110.0))]
STEEP_NOISES = [(0.0, 1), (1e-3, 1), (1e-3, 2), (1e-3, 3), (1e-2, 1), (1e-2, 2), (1e-2, 3)]


def reported(build, folder, export, lines):
    with open(export, "w") as text:
        text.write("\n".join(lines) + "\n")
    run([os.path.join(build, "quelvar-import"), export, "-o", folder], os.path.dirname(folder))
    run([os.path.join(build, "quelvar")], folder)
    run([os.path.join(build, "quelvar-report"), "Quelvar.dat", "--json", "report.json"], folder)
    with open(os.path.join(folder, "report.json")) as text:
        return json.load(text)


def steep_marks(field):
    """Whether the field's peak carries the steep first step's reason, or a first-order mark."""
    steep = any(r.startswith("the peak at") and "faster than 1/H" in r for r in field["reasons"])
    first = any(r.startswith("first-order transition") for r in field["reasons"])
    return steep, first


def steep_first_step_cases(build, work):
    """The weakly first-order magnets at 0.5 to 5 T and at the 14 fields, and how often the check
    marks a second-order magnet's peak; prints both; returns the failures."""
    failures = []
    for coupling, fields, noise in STEEP_FIRST_ORDER:
        values = [float(b) for b in fields.split(",")]
        exact = generate.exact_sweeps(1001, 250.0, 350.0, values, coupling)
        tag = "steep_%g_%d_%g" % (coupling, len(values), noise)
        result = reported(build, os.path.join(work, tag), os.path.join(work, tag + ".dat"),
                          generate.noisy_export(random.Random(1), noise, exact))
        shown = []
        for field in result["fields"]:
            b = field["field"]
            off = field["peak"] / model_peak(b, coupling) - 1.0
            steep, first = steep_marks(field)
            shown.append("%g T %+.0f %%%s" % (b, 100 * off,
                                              " (steep)" if steep else " (first)" if first else ""))
            if off > STEEP_BOUND and not (steep or first):
                failures.append("eta = %g, %s T, noise %g, %g T: peak %+.0f %% unmarked" %
                                (coupling, fields, noise, b, 100 * off))
        print("eta = %g at %s T, noise %g: %s; %s" % (coupling, "0.5-5" if fields == HALF else
                                                      "14 fields", noise, verdict_text(result),
                                                      ", ".join(shown)))
    for name, arguments, (low, high) in STEEP_SECOND_ORDER:
        for fields in (SIX, HALF):
            values = [float(b) for b in fields.split(",")]
            exact = generate.exact_sweeps(401, low, high, values, **arguments)
            marked = peaks = 0
            for noise, seed in STEEP_NOISES:
                tag = "steep_%s_%s_%g_%d" % (name.replace(" ", "_"), fields, noise, seed)
                result = reported(build, os.path.join(work, tag), os.path.join(work, tag + ".dat"),
                                  generate.noisy_export(random.Random(seed), noise, exact))
                for field in result["fields"]:
                    peaks += 1
                    if steep_marks(field)[0]:
                        marked += 1
                        failures.append("%s at %s T, noise %g, seed %d: the %g T peak marked" %
                                        (name, fields, noise, seed, field["field"]))
            print("%s at %s T, noise 0, 1e-3 and 1e-2 (%d runs): %d of %d peaks marked steep" %
                  (name, fields, len(STEEP_NOISES), marked, peaks))
    return failures


def transitions_found(folder):
    """{field: (T_t, dM)} of the jumps in a run's transitions.dat."""
    found = {}
    with open(os.path.join(folder, "transitions.dat")) as text:
        for line in text:
            parts = line.split()
            if (len(parts) > 7 and not parts[0].startswith("#") and parts[1] == "yes" and
                    parts[7] != "-"):
                found[float(parts[0])] = (float(parts[2]), float(parts[4]))
    return found


def quadratic_slope(xs, ys):
    """The slope function of the least-squares quadratic through (xs, ys) (a line below four)."""
    degree = 2 if len(xs) >= 4 else 1
    rows = [[x ** k for k in range(degree + 1)] for x in xs]
    system = [[sum(r[i] * r[j] for r in rows) for j in range(degree + 1)] +
              [sum(r[i] * y for r, y in zip(rows, ys))] for i in range(degree + 1)]
    for c in range(degree + 1):
        pivot = max(range(c, degree + 1), key=lambda r: abs(system[r][c]))
        system[c], system[pivot] = system[pivot], system[c]
        for r in range(degree + 1):
            if r != c:
                f = system[r][c] / system[c][c]
                system[r] = [a - f * b for a, b in zip(system[r], system[c])]
    coefficients = [system[r][degree + 1] / system[r][r] for r in range(degree + 1)]
    return lambda x: sum(k * coefficients[k] * x ** (k - 1) for k in range(1, degree + 1))


def hysteresis_measurement(build, work):
    """The model's warming and cooling branches at the 14 fields (generate.py --both-ways),
    imported with --direction warming and cooling: per field the two T_t against the branches'
    ends and the equilibrium T_t, the per-direction Clausius-Clapeyron -dS against the exact jump,
    and the midpoint's T_t and -dS (mean dM, slope of the midpoints' quadratic)."""
    for coupling in (1.5, 2.0):
        export = os.path.join(work, "both_ways_%g.dat" % coupling)
        run([sys.executable, GENERATOR, "sweeps", export, "--noise", "0", "--points", "1001",
             "--range", "250:350", "--fields", FOURTEEN, "--coupling", str(coupling),
             "--both-ways"], work)
        found, values = {}, {}
        for direction in ("warming", "cooling"):
            folder = os.path.join(work, "both_ways_%g_%s" % (coupling, direction))
            run([os.path.join(build, "quelvar-import"), export, "-o", folder, "--direction",
                 direction], work)
            run([os.path.join(build, "quelvar")], folder)
            run([os.path.join(build, "quelvar-report"), "Quelvar.dat", "--json", "report.json"],
                folder)
            with open(os.path.join(folder, "report.json")) as text:
                values[direction] = {f["field"]: f["clausius_clapeyron"]["ds"]
                                     for f in json.load(text)["fields"] if f["clausius_clapeyron"]}
            found[direction] = transitions_found(folder)
        fields = sorted(set(found["warming"]) & set(found["cooling"]))
        middles = [(found["warming"][b][0] + found["cooling"][b][0]) / 2 for b in fields]
        slope = quadratic_slope(fields, middles)
        for b, middle in zip(fields, middles):
            t_t, _, _, ds = model.transition(b, coupling)
            cooling_end, warming_end = model.branch_ends(b, coupling)
            warm, cool = found["warming"][b][0], found["cooling"][b][0]
            dm = (found["warming"][b][1] + found["cooling"][b][1]) / 2
            print("eta = %g, %4g T: T_t warming %.2f (end %.2f), cooling %.2f (end %.2f), "
                  "midpoint %.2f against %.2f (%+.2f K, half the hysteresis %.2f); -dS warming "
                  "%+.0f %%, cooling %+.0f %%, midpoint %+.1f %%" %
                  (coupling, b, warm, warming_end, cool, cooling_end, middle, t_t, middle - t_t,
                   (warm - cool) / 2, 100 * (values["warming"].get(b, math.nan) / ds - 1),
                   100 * (values["cooling"].get(b, math.nan) / ds - 1),
                   100 * (dm / slope(b) / ds - 1)))


ONE_RUN_NOISES = [(0.0, 1), (1e-3, 1), (1e-3, 2), (1e-3, 3)]


def hysteresis_one_run(build, work):
    """The same branches imported once with --direction both, noise 0 and 1e-3 (seeds 1 to 3):
    per field with a jump in both directions, the report's width against the branches' ends, its
    midpoint against the equilibrium T_t within midpoint_sigma, and its estimate of the jump's
    entropy against the exact jump within entropy_sigma. Returns the failures."""
    failures = []
    fields = [float(b) for b in FOURTEEN.split(",")]
    for coupling in (1.5, 2.0):
        exact = generate.exact_sweeps(1001, 250.0, 350.0, fields, coupling, both_ways=True)
        for noise, seed in ONE_RUN_NOISES:
            tag = "both_%g_%g_%d" % (coupling, noise, seed)
            folder, export = os.path.join(work, tag), os.path.join(work, tag + ".dat")
            with open(export, "w") as text:
                text.write("\n".join(generate.noisy_export(random.Random(seed), noise, exact)) +
                           "\n")
            run([os.path.join(build, "quelvar-import"), export, "-o", folder, "--direction",
                 "both"], work)
            run([os.path.join(build, "quelvar")], folder)
            run([os.path.join(build, "quelvar-report"), "Quelvar.dat", "--json", "report.json"],
                folder)
            with open(os.path.join(folder, "report.json")) as text:
                h = json.load(text)["transition"].get("hysteresis")
            if not h or not h["fields"]:
                failures.append("eta = %g, noise %g, seed %d: no hysteresis" %
                                (coupling, noise, seed))
                continue
            widths, midpoints, estimates, bounds, offs, spreads = [], 0, 0, 0, [], []
            for k, b in enumerate(h["fields"]):
                t_t, _, _, ds = model.transition(b, coupling)
                cooling_end, warming_end = model.branch_ends(b, coupling)
                widths.append(h["width"][k] - (warming_end - cooling_end))
                if abs(h["midpoint"][k] - t_t) <= h["midpoint_sigma"][k]:
                    midpoints += 1
                else:
                    failures.append("eta = %g, noise %g, seed %d, %g T: midpoint %.2f +- %.2f, "
                                    "equilibrium %.2f" % (coupling, noise, seed, b,
                                                          h["midpoint"][k],
                                                          h["midpoint_sigma"][k], t_t))
                w, c = h["clausius_clapeyron_warming"][k], h["clausius_clapeyron_cooling"][k]
                if w and c and min(w["ds"], c["ds"]) <= ds <= max(w["ds"], c["ds"]):
                    bounds += 1
                estimate, sigma = h["entropy_estimate"][k], h["entropy_sigma"][k]
                if estimate is not None:
                    offs.append(100 * (estimate / ds - 1))
                    spreads.append(100 * sigma / ds)
                if estimate is not None and abs(estimate - ds) <= sigma:
                    estimates += 1
                else:
                    failures.append("eta = %g, noise %g, seed %d, %g T: -dS estimate %s +- %s, "
                                    "exact %.2f (bounds %s, %s)" %
                                    (coupling, noise, seed, b, estimate, sigma, ds,
                                     w and "%.2f" % w["ds"], c and "%.2f" % c["ds"]))
            n = len(h["fields"])
            print("eta = %g, noise %g, seed %d: %d fields with both jumps (%g to %g T); width minus "
                  "the branches' ends %+.2f to %+.2f K; midpoint within its sigma of the "
                  "equilibrium T_t at %d of %d; the two bounds bracket the exact jump at %d of %d; "
                  "the estimate within its sigma at %d of %d (off the exact jump by %+.0f %% to "
                  "%+.0f %%, sigma %.0f %% to %.0f %% of it); CC sigma %s" %
                  (coupling, noise, seed, n, h["fields"][0], h["fields"][-1], min(widths),
                   max(widths), midpoints, n, bounds, n, estimates, n, min(offs), max(offs),
                   min(spreads), max(spreads),
                   ",".join("%.2g" % (w["sigma"] if w else -1)
                            for w in h["clausius_clapeyron_warming"])))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="the build folder (holds the three programs)")
    parser.add_argument("--check", action="store_true", help="exit status 1 when a bound fails")
    parser.add_argument("--points", type=int, default=1001,
                        help="points per first-order sweep from 250 K to 350 K (default 1001)")
    parser.add_argument("--seeds", type=int, default=10,
                        help="noisy seeds per Bean-Rodbell magnet (default 10)")
    parser.add_argument("--hysteresis", action="store_true",
                        help="only the warming and cooling branches, measured per direction")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    if arguments.hysteresis:
        with tempfile.TemporaryDirectory(prefix="first_order.") as work:
            hysteresis_measurement(build, work)
            failures = hysteresis_one_run(build, work)
        for failure in failures:
            print("FAIL " + failure)
        return 1 if failures and arguments.check else 0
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
        for index, case in enumerate(MARKED):
            failures += marked_case(build, work, index, *case)
        failures += steep_first_step_cases(build, work)
        for coupling in NOISY_CC_MAGNETS:
            failures += noisy_clausius_clapeyron(build, work, coupling, arguments.points,
                                                 arguments.seeds)
    for failure in failures:
        print("BEYOND THE BOUND: " + failure)
    return 1 if arguments.check and failures else 0


if __name__ == "__main__":
    sys.exit(main())
