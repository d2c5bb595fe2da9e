#!/usr/bin/env python3
"""The report's isotherm analysis measured on the exact models of examples/mean_field/model.py.

    python3 bench/isotherm_analysis.py BUILD_DIR            prints the figures (about half a minute)
    python3 bench/isotherm_analysis.py BUILD_DIR --check    exit status 1 when one is off target

Each magnet's isotherms are written by examples/export/generate.py without noise (T_C +- 20 K
every 0.5 K, 0 to 1 T every 0.02 T, a 12.5 mg sample), imported with quelvar-import --isotherms
--fields 0.2,0.4,0.6,0.8,1, run with quelvar and reported with quelvar-report --json
--molar-mass 157.25. The mean-field magnet's exact answers: T_C 293 K, beta 1/2, gamma 1,
delta 3, theta = T_C, mu_eff = g sqrt(J (J + 1)) = 7.937 mu_B, n(T_C) = 2/3; the Bean-Rodbell
magnet is first order for eta = 2 and second order for eta = 0.5. The targets of --check are the
README's.

The demagnetising correction: a sphere of the mean-field magnet (N = 1/3, 7900 kg/m3) measured up
to 2 T applied (isotherms every 1 K, 0.05 T steps) is imported with --shape sphere --density
7.9g/cm3, with --demag 0.3333333 --density 7900kg/m3 and without correction, and each table is
compared with that of the same magnet measured without a demagnetising field, at 0.5 T and 1 T
within 10 K of T_C (the largest relative difference of -dS_M).
"""
import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATE = os.path.join(HERE, "..", "examples", "export", "generate.py")

# (name, generate.py options)
MAGNETS = [("mean field", []), ("Bean-Rodbell eta = 2", ["--coupling", "2"]),
           ("Bean-Rodbell eta = 0.5", ["--coupling", "0.5"])]
MEAN_FIELD_TARGETS = [  # (path in the JSON, exact value, largest error)
    (("arrott", "tc"), 293.0, 0.5),
    (("critical", "tc"), 293.0, 0.5),
    (("critical", "beta"), 0.5, 0.05),
    (("critical", "gamma"), 1.0, 0.1),
    (("critical", "delta"), 3.0, 0.3),
    (("critical", "widom_delta"), 3.0, 0.3),
    (("critical", "n_tc"), 2.0 / 3.0, 0.03),
    (("curie_weiss", "theta"), 293.0, 1.0),
    (("curie_weiss", "mu_eff"), 2.0 * math.sqrt(3.5 * 4.5), 0.01),
]


def analysed(build, work, name, options):
    folder = os.path.join(work, name.replace(" ", "_").replace("=", ""))
    os.makedirs(folder)
    subprocess.run([sys.executable, GENERATE, "isotherms", "mh.dat", "--noise", "0"] + options,
                   cwd=folder, check=True)
    subprocess.run([os.path.join(build, "quelvar-import"), "mh.dat", "--isotherms", "--fields",
                    "0.2,0.4,0.6,0.8,1", "-o", "run"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(build, "quelvar")], cwd=os.path.join(folder, "run"), check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(build, "quelvar-report"), "run/Quelvar.dat", "--json",
                    "report.json", "--molar-mass", "157.25"], cwd=folder, check=True)
    with open(os.path.join(folder, "report.json")) as source:
        return json.load(source)["isotherm_analysis"]


def table(path):
    with open(path) as source:
        lines = source.read().split("\n")
    fields = [float(v) for v in lines[0].split()[1:]]
    rows = [[float(v) for v in line.split()] for line in lines[1:] if line.strip()]
    return fields, rows


def demagnetised(build, work):
    """The largest relative differences of -dS_M from the bare magnet's, per import."""
    folder = os.path.join(work, "demag")
    os.makedirs(folder)
    common = ["--noise", "0", "--field-max", "2", "--field-step", "0.05", "--step", "1"]
    subprocess.run([sys.executable, GENERATE, "isotherms", "sphere.dat"] + common +
                   ["--demag", repr(1.0 / 3.0), "--density", "7900"], cwd=folder, check=True)
    subprocess.run([sys.executable, GENERATE, "isotherms", "bare.dat"] + common, cwd=folder,
                   check=True)
    tables = {}
    for name, source, options in [
            ("bare", "bare.dat", []),
            ("--shape sphere", "sphere.dat", ["--shape", "sphere", "--density", "7.9g/cm3"]),
            ("--demag 0.3333333", "sphere.dat", ["--demag", "0.3333333", "--density",
                                                 "7900kg/m3"]),
            ("uncorrected", "sphere.dat", [])]:
        run = os.path.join(folder, name.replace(" ", "_").replace("-", ""))
        subprocess.run([os.path.join(build, "quelvar-import"), source, "--isotherms", "--fields",
                        "0.5,1", "-o", run] + options, cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(build, "quelvar")], cwd=run, check=True,
                       stdout=subprocess.DEVNULL)
        tables[name] = table(os.path.join(run, "Quelvar.dat"))
    _, bare_rows = tables["bare"]
    differences = {}
    for name in ("--shape sphere", "--demag 0.3333333", "uncorrected"):
        reference = tables["--shape sphere"] if name == "--demag 0.3333333" else tables["bare"]
        worst = 0.0
        for row, want in zip(tables[name][1], reference[1]):
            if abs(row[0] - 293.0) <= 10.0:
                worst = max(worst, max(abs(a / b - 1.0) for a, b in zip(row[1:], want[1:])))
        differences[name] = worst
    return differences


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--check", action="store_true")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for name, options in MAGNETS:
            a = analysed(build, work, name, options)
            print("%s: Arrott T_C %s, Banerjee %s" % (name, a["arrott"]["tc"],
                                                      a["arrott"]["banerjee"]))
            if name == "mean field":
                for path, exact, largest in MEAN_FIELD_TARGETS:
                    got = a[path[0]][path[1]]
                    off = got is None or abs(got - exact) > largest
                    print("  %-24s %10.4f  exact %8.4f  error %+.4f  (target +-%g)%s" % (
                        ".".join(path), got if got is not None else math.nan, exact,
                        (got - exact) if got is not None else math.nan, largest,
                        "  OFF" if off else ""))
                    if off:
                        failures.append("%s %s" % (name, ".".join(path)))
                spread = a["universal_curve"]["collapse_spread"]
                print("  %-24s %10.4f  (target <= 0.05, %d fields)" % (
                    "collapse_spread", spread, len(a["universal_curve"]["fields"])))
                if spread is None or spread > 0.05:
                    failures.append("mean field collapse spread")
                if a["arrott"]["banerjee"] != "second":
                    failures.append("mean field Banerjee")
            else:
                expected = "first" if "= 2" in name else "second"
                if a["arrott"]["banerjee"] != expected:
                    failures.append("%s Banerjee" % name)
        differences = demagnetised(build, work)
        print("demagnetised sphere, -dS_M at 0.5 T and 1 T within 10 K of T_C, largest relative "
              "difference:")
        print("  --shape sphere against the bare magnet: %.4f %% (target 1 %%)"
              % (100 * differences["--shape sphere"]))
        print("  --demag 0.3333333 against --shape sphere: %.4f %% (target 0.1 %%)"
              % (100 * differences["--demag 0.3333333"]))
        print("  uncorrected against the bare magnet: %.2f %%" % (100 * differences["uncorrected"]))
        if differences["--shape sphere"] > 0.01:
            failures.append("demagnetised sphere")
        if differences["--demag 0.3333333"] > 0.001:
            failures.append("--demag against --shape")
    if failures:
        print("off target: " + ", ".join(failures))
    return 1 if arguments.check and failures else 0


if __name__ == "__main__":
    sys.exit(main())
