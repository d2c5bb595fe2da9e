#!/usr/bin/env python3
"""Whether the bin rule moves the peak of a first-order magnet smeared as measured ones are.

    python3 bench/jump_bins.py BUILD_DIR            print the figures (about 15 s of CPU per magnet)
    python3 bench/jump_bins.py BUILD_DIR --check    eta = 1.5 and 2, smeared and not; exit 1 when a
                                                    bound fails
    python3 bench/jump_bins.py BUILD_DIR --coupling 2   another Bean-Rodbell eta
    python3 bench/jump_bins.py BUILD_DIR --spread 0     the magnet unsmeared (jumps found)

The magnet is the Bean-Rodbell one of examples/mean_field/model.py (eta = 1.5: its moment jumps
up to a critical field between 1 and 2 T), its Curie temperature spread by a Gaussian of 1 K
(41 nodes over 6 sigma, 0.15 K apart), as measured magnets are smeared: warming sweeps of 401 points 0.2 K
apart from 260 K to 340 K at 14 fields from 0.1 to 5 T, moment per mass, no noise. The export is
imported twice (the default bins by arc length, and --bins uniform), run through quelvar and
reported (--json). The model's exact -dS is the same Gaussian's average of the nodes' exact -dS
(the entropy is additive), its peak the largest over a 0.05 K scan.

Checks:
- the two rules' peaks within 3 % of each other at every field where both are results (the report
  gives a peak, marks neither as a first-order spike that the field integral met, and the
  rectangle from zero to the first field is at most 10 % of the value at the peak: beyond that
  the report itself says the value is off, whatever the bins); and at every field where both
  give a peak that is not a first-order spike, results or not, within 3 % or the default one
  higher by no more than what --bins uniform's import says its peak there may be low (its bins,
  1.6 K wide, are coarser than the data; import.json's uniform_bins_peak_loss) and 3 %;
- the default bins' peak figure at 1, 2 and 5 T within 5 % of the model's exact peak: the
  jump-counted peak (first_order_entropy) where the report gives one, else the table's peak;
- every curve the import found a jump in has, under both rules, no written point within the
  jump's step: the two written points around T_t are the means of bins on either side of it.
  The smeared magnet has no jump the search can find (its grains' steps are 0.15 K apart, each a
  fraction of the whole), so --check also runs the magnet unsmeared, whose jumps are found at the
  fields below the critical one; its table peaks there are first-order spikes, and its peak
  figures at 1, 2 and 5 T the jump-counted ones.
"""
import argparse
import json
import math
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples", "mean_field"))
import model  # noqa: E402
from pipeline import run  # noqa: E402

SPREAD = 1.0  # K
# Finer than the sweeps' spacing, so that the curves climb smoothly, as a measured magnet's with a
# continuum of grains do. Eleven nodes 0.6 K apart made them a staircase, and the exact -dS a
# plateau with a tooth per grain: its 0.05 K scan took a tooth's top for the peak (at eta = 2 and
# 1 T, 33.20 against the 32.92 of 41 nodes), which no measurement at a 1 K grid resolves.
NODES = 41
FIELDS = [0.1, 0.2, 0.3, 0.5, 0.75, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5]  # tesla
LOW, STEP, POINTS = 260.0, 0.2, 401
RULE_BOUND = 0.03     # default against --bins uniform, relative
MODEL_BOUND = 0.05    # the default bins' peak figure against the model's, relative
MODEL_FIELDS = (1.0, 2.0, 5.0)
FIRST_STRETCH_SHARE = 0.10  # the report's own bound, above which it marks the value
RULES = (("default bins", []), ("--bins uniform", ["--bins", "uniform"]))


def spread_nodes(spread):
    """(Tc, weight) of the Gaussian's nodes, weights summing to 1."""
    if spread == 0:
        return [(model.TC, 1.0)]
    nodes = []
    for k in range(NODES):
        z = -3 + 6 * k / (NODES - 1)
        nodes.append((model.TC + z * spread, math.exp(-z * z / 2)))
    total = sum(w for _, w in nodes)
    return [(tc, w / total) for tc, w in nodes]


def sweeps(coupling, spread):
    """Plain text T (K), H (Oe), M (emu/g), every field's warming sweep in turn."""
    nodes = spread_nodes(spread)
    lines = ["T,H,M"]
    for field in FIELDS:
        for k in range(POINTS):
            t = LOW + STEP * k
            m = sum(w * model.moment_per_mass(t, field, coupling, tc) for tc, w in nodes)
            lines.append(f"{t:.3f},{field * 1e4:.1f},{m:.9g}")
    return "\n".join(lines) + "\n"


def model_peak(field, coupling, spread):
    """The smeared magnet's largest exact -dS(T, 0 -> B): a 0.5 K scan, then 0.05 K around its top."""
    nodes = spread_nodes(spread)

    def value(t):
        return sum(w * model.minus_entropy_change(t, field, coupling, tc) for tc, w in nodes)

    coarse = max((value(285 + 0.5 * k), 285 + 0.5 * k) for k in range(71))[1]
    return max(value(coarse - 1 + 0.05 * k) for k in range(41))


def imported(build, work, export, tag, options):
    """Imports, runs and reports one rule: the report's fields, the transitions and curve files."""
    folder = os.path.join(work, tag)
    run([os.path.join(build, "quelvar-import"), export, "--temperature-column", "T",
         "--field-column", "H", "--moment-column", "M", "--field-unit", "oe", "--moment-unit",
         "emu/g", "-o", folder] + options, work)
    run([os.path.join(build, "quelvar")], folder)
    run([os.path.join(build, "quelvar-report"), "Quelvar.dat", "--json", "report.json"], folder)
    with open(os.path.join(folder, "report.json")) as text:
        fields = json.load(text)["fields"]
    # What the import says equal-width bins wider than the data's spacing may cost each peak.
    with open(os.path.join(folder, "import.json")) as text:
        stated = json.load(text)["result"].get("uniform_bins_peak_loss") or {}
    for field in fields:
        field["stated_loss"] = dict((b, loss) for b, loss in stated.get("by_field_tesla", [])).get(
            field["field"])
    straddled = []
    with open(os.path.join(folder, "transitions.dat")) as text:
        for line in text:
            words = line.split()
            if line.startswith("#") or len(words) != 8 or words[1] != "yes":
                continue
            t_t, curve = float(words[2]), words[7]
            with open(os.path.join(folder, curve)) as points:
                temperatures = [float(p.split()[2]) for p in points.readlines()[1:] if p.strip()]
            below = max(t for t in temperatures if t <= t_t)
            above = min(t for t in temperatures if t > t_t)
            # The raw points nearest T_t on each side: a written point between them is a bin
            # that holds points of both sides.
            first_above = LOW + STEP * math.floor((t_t - LOW) / STEP + 1)
            if above < first_above - 1e-6 or below > first_above - STEP + 1e-6:
                straddled.append(f"{words[0]} T (T_t {t_t:.2f} K)")
    return fields, straddled


def is_result(field):
    """The table's peak is a result: given, not a first-order spike the integral met, and not
    dominated by the rectangle from zero to the first field (the report's note: a first stretch
    of more than 10 % of the value at the peak makes it too low near the transition and too high
    above it, whatever the bins)."""
    return (field["peak"] is not None and field["first_stretch_share"] <= FIRST_STRETCH_SHARE
            and not any(r.startswith("first-order transition") for r in field["reasons"]))


def comparable(field):
    """The table's peak is given and not a first-order spike the integral met."""
    return field["peak"] is not None and not any(
        r.startswith("first-order transition") for r in field["reasons"])


def measure(build, coupling, spread):
    """Prints one magnet's figures; returns the failures."""
    failures = []
    print(f"Bean-Rodbell eta = {coupling:g}, Tc spread {spread:g} K, {len(FIELDS)} fields "
          f"{FIELDS[0]:g} to {FIELDS[-1]:g} T")
    with tempfile.TemporaryDirectory(prefix="jump_bins.") as work:
        export = os.path.join(work, "sweeps.txt")
        with open(export, "w") as out:
            out.write(sweeps(coupling, spread))
        results = {}
        for name, options in RULES:
            results[name], straddled = imported(build, work, export, name.replace(" ", "_")
                                                .replace("-", ""), options)
            for curve in straddled:
                failures.append(f"eta {coupling:g}, {name}: a bin straddles the jump at {curve}")
    print("  field   default (method)   --bins uniform    difference   uniform said   first stretch"
          "   jumps counted   model")
    for d, u in zip(results["default bins"], results["--bins uniform"]):
        b = d["field"]
        both = is_result(d) and is_result(u)
        difference = (d["peak"] - u["peak"]) / u["peak"] if both else None
        counted = (d.get("first_order_entropy") or {}).get("peak")
        line = (f"  {b:>4g} T  {d['peak']:8.3f} ({d['peak_method']})  {u['peak']:8.3f}"
                f"{' ' if is_result(u) else '*'}  "
                + (f"{100 * difference:+6.2f} %" if both else "   (no)  ")
                + (f"   {100 * u['stated_loss']:5.1f} % low" if u["stated_loss"] is not None
                   else "       -    ")
                + f"   {100 * d['first_stretch_share']:5.1f} %"
                + (f"   {counted:8.3f}" if counted is not None else "          -"))
        if b in MODEL_FIELDS:
            exact = model_peak(b, coupling, spread)
            figure = counted if counted is not None else d["peak"]
            error = figure / exact - 1
            line += f"   {exact:8.3f} ({100 * error:+.2f} % of the {'jump-counted' if counted is not None else 'table'} peak)"
            if abs(error) > MODEL_BOUND:
                failures.append(f"eta {coupling:g}, {b:g} T: the default bins' peak {figure:.3f} is "
                                f"{100 * error:+.2f} % off the model's {exact:.3f}")
        print(line)
        # Beyond the bound only where --bins uniform's import did not say its peak may be that
        # low: at every field where both rules give a peak that is not a first-order spike, the
        # ones the first stretch marks included.
        if comparable(d) and comparable(u):
            gap = d["peak"] / u["peak"] - 1
            explained = u["stated_loss"] is not None and 0 < gap <= (
                u["stated_loss"] / (1 - u["stated_loss"]) + RULE_BOUND)
            if abs(gap) > RULE_BOUND and not explained:
                failures.append(f"eta {coupling:g}, {b:g} T: default {d['peak']:.3f} against "
                                f"uniform {u['peak']:.3f} ({100 * gap:+.2f} %)" +
                                (f", which says it may be {100 * u['stated_loss']:.1f} % low"
                                 if u["stated_loss"] is not None else ""))
    print("  (* no result: a first-order spike the field integral met, or a first stretch over "
          f"{100 * FIRST_STRETCH_SHARE:g} %)")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="the build folder (holds the three programs)")
    parser.add_argument("--check", action="store_true", help="exit status 1 when a bound fails")
    parser.add_argument("--coupling", type=float, action="append",
                        help="Bean-Rodbell eta (default 1.5 and 2)")
    parser.add_argument("--spread", type=float, action="append",
                        help=f"the Gaussian spread of Tc in kelvin (default {SPREAD:g}, and 0 with "
                        "--check; 0: none)")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    couplings = arguments.coupling or [1.5, 2.0]
    spreads = arguments.spread or ([SPREAD, 0.0] if arguments.check else [SPREAD])
    failures = []
    for spread in spreads:
        for coupling in couplings:
            failures += measure(build, coupling, spread)
    for failure in failures:
        print("BEYOND THE BOUND: " + failure)
    return 1 if arguments.check and failures else 0


if __name__ == "__main__":
    sys.exit(main())
