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
    if failures:
        print("off target: " + ", ".join(failures))
    return 1 if arguments.check and failures else 0


if __name__ == "__main__":
    sys.exit(main())
