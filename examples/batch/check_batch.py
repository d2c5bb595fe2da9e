#!/usr/bin/env python3
"""Runs the batch example on generated exports and checks what it gives.

    check_batch.py BUILD_DIR [--slurm] [--keep DIR]

Writes four exports of the model of examples/mean_field/model.py into a scratch folder: the
mean-field magnet, a Gaussian spread of Curie temperatures, a Bean-Rodbell magnet with a
first-order transition, and one export that is no export at all. Runs batch.sh over them with
BUILD_DIR's programs first on PATH and --samples 3, and checks that:
- the batch ends with exit status 1, naming the broken export, and compares the other three;
- each compared sample is its run's report alone (report.json, --samples 3 with the same seed),
  labelled after its export;
- the order verdicts are the model's: second, second, first, with a Clausius-Clapeyron value at
  every field of the first-order sample;
- the comparison took each run's kept spread: made again with an engine that always fails, it is
  the same;
- the three comparison plots are there;
- run again after one export changed and another broke, the changed one is imported anew and
  compared as it is now, the broken one is named and left out, the unchanged one kept.
With --slurm, the same exports then go through slurm.sh on the Slurm cluster that sbatch reaches
(tools/slurm_check.sh starts one on this machine), and its compare.json and compare.csv must be
the local batch's byte for byte. Prints the time of each batch. Exit status 0 when every check
holds, 1 otherwise.
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "export", "generate.py")
SAMPLES = ["--samples", "3", "--seed", "11", "--reuse-samples", "--format", "png"]
# name, generator options, expected verdict
EXPORTS = [
    ("x1-mean-field", ["--range", "210:340", "--points", "131"], "second"),
    # A name of any bytes, a line end too.
    ("x2-spread\nwide", ["--range", "210:340", "--points", "131", "--spread", "6"], "second"),
    ("x3-first-order", ["--range", "250:350", "--points", "401", "--coupling", "2"], "first"),
]
BROKEN = "x4-broken"


def write_exports(folder):
    os.makedirs(folder)
    for name, options, _ in EXPORTS:
        subprocess.run([sys.executable, GENERATOR, "sweeps", os.path.join(folder, name + ".dat"),
                        "--noise", "1e-4"] + options, check=True)
    with open(os.path.join(folder, BROKEN + ".dat"), "w") as broken:
        broken.write("not an export\n")


def run_batch(command, env):
    started = time.monotonic()
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    return result, time.monotonic() - started


def check_local(out, result, env, failures):
    def check(condition, message):
        if not condition:
            failures.append(message)
    check(result.returncode == 1, "batch.sh exit status %d, not 1 (one broken export)"
          % result.returncode)
    check("compare.sh: " + BROKEN + ": its sample failed" in result.stderr,
          "the comparison does not name the broken export:\n" + result.stderr)
    with open(os.path.join(out, "compare.json")) as f:
        compared = json.load(f)
    labels = [sample["label"] for sample in compared["samples"]]
    check(labels == [name for name, _, _ in EXPORTS], "labels %s" % labels)
    check(compared["failed"] == [], "failed: %s" % compared["failed"])
    for sample, (name, _, verdict) in zip(compared["samples"], EXPORTS):
        with open(os.path.join(out, name, "report.json")) as f:
            alone = json.load(f)
        check(sample["uncertainty"]["samples"] == 3, name + ": not sampled")
        check(sample["table"] == name + "/Quelvar.dat", name + ": table " + sample["table"])
        for key in set(alone) | set(sample):
            if key in ("table", "label"):
                continue
            check(sample.get(key) == alone.get(key), name + ": " + key + " differs from alone")
        check(sample["transition"]["verdict"] == verdict,
              "%s: verdict %s, not %s" % (name, sample["transition"]["verdict"], verdict))
        # A Clausius-Clapeyron value at each field where the import found a jump of the moment
        # (the model's jump shrinks with field, and at 5 T it is too small to be told from the
        # slopes), at four fields at least for the first-order sample and none for the others.
        with open(os.path.join(out, name, "transitions.dat")) as f:
            jumps = [line.split()[1] == "yes" for line in f if not line.startswith("#")]
        with_cc = [field["clausius_clapeyron"] is not None for field in sample["fields"]]
        check(with_cc == jumps and sum(jumps) >= (4 if verdict == "first" else 0)
              and (verdict == "first" or not any(jumps)),
              name + ": Clausius-Clapeyron values at %s, jumps at %s" % (with_cc, jumps))
    # The comparison took each run's kept spread (--reuse-samples): made again with an engine that
    # always fails, it is the same.
    with open(os.path.join(out, "compare.json"), "rb") as f:
        first = f.read()
    os.remove(os.path.join(out, "compare.json"))
    again = subprocess.run([os.path.join(HERE, "compare.sh"), out] + SAMPLES
                           + ["--engine", "false"], env=env, capture_output=True, text=True)
    remade = os.path.join(out, "compare.json")
    check(again.returncode == 1 and BROKEN + ": its sample failed" in again.stderr
          and os.path.exists(remade) and open(remade, "rb").read() == first,
          "the comparison ran the engine again:\n" + again.stderr)
    for kind in ("peak", "rcp", "entropy"):
        check(os.path.isfile(os.path.join(out, "batch-compare-%s.png" % kind)),
              "no batch-compare-%s.png" % kind)


def check_rerun(exports, out, env, failures):
    """The batch again after one export changed and another broke: the changed sample is imported
    anew and compared as it is now, the broken one is named and left out (its old run is not
    compared as current), the unchanged one keeps its run."""
    changed, broken, kept = (EXPORTS[1][0], EXPORTS[2][0], EXPORTS[0][0])
    with open(os.path.join(out, kept, "Quelvar.inp"), "rb") as f:
        kept_control = f.read()
    subprocess.run([sys.executable, GENERATOR, "sweeps", os.path.join(exports, changed + ".dat"),
                    "--noise", "2e-4"] + EXPORTS[1][1], check=True)
    with open(os.path.join(exports, broken + ".dat"), "w") as f:
        f.write("not an export either\n")
    result, _ = run_batch([os.path.join(HERE, "batch.sh"), exports, out] + SAMPLES, env)
    if result.returncode != 1:
        failures.append("rerun: exit status %d, not 1" % result.returncode)
    for name in (broken, BROKEN):
        if "compare.sh: %s: its sample failed" % name not in result.stderr:
            failures.append("rerun: %s not named as failed:\n%s" % (name, result.stderr))
    with open(os.path.join(out, "compare.json")) as f:
        compared = json.load(f)
    labels = [sample["label"] for sample in compared["samples"]]
    if labels != [kept, changed]:
        failures.append("rerun: labels %s" % labels)
    with open(os.path.join(out, changed, "report.json")) as f:
        alone = json.load(f)
    if compared["samples"][1]["fields"] != alone["fields"]:
        failures.append("rerun: the changed sample is not its new report")
    with open(os.path.join(out, changed, "export.sha256")) as f, \
            open(os.path.join(exports, changed + ".dat"), "rb") as e:
        if f.read().strip() != hashlib.sha256(e.read()).hexdigest():
            failures.append("rerun: the changed export was not imported again")
    with open(os.path.join(out, kept, "Quelvar.inp"), "rb") as f:
        if f.read() != kept_control:
            failures.append("rerun: the unchanged sample was imported again")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--slurm", action="store_true")
    parser.add_argument("--keep", help="work in this folder and leave it")
    args = parser.parse_args()
    env = dict(os.environ, PATH=os.path.abspath(args.build) + os.pathsep + os.environ["PATH"])
    if shutil.which("parallel", path=env["PATH"]) is None:
        print("check_batch.py: GNU parallel is not installed (tools/dependencies.sh ensure build)",
              file=sys.stderr)
        return 1
    work = args.keep or tempfile.mkdtemp(prefix="quelvar-batch-")
    failures = []
    exports = os.path.join(work, "exports")
    write_exports(exports)
    local = os.path.join(work, "local")
    result, seconds = run_batch([os.path.join(HERE, "batch.sh"), exports, local] + SAMPLES,
                                env)
    print("local batch (GNU parallel): %.1f s" % seconds)
    check_local(local, result, env, failures)
    if not args.slurm:
        check_rerun(exports, local, env, failures)
    if args.slurm:
        cluster = os.path.join(work, "slurm")
        submitted = subprocess.run([os.path.join(HERE, "slurm.sh"), exports, cluster]
                                   + SAMPLES, env=env, capture_output=True, text=True)
        if submitted.returncode != 0:
            failures.append("slurm.sh: " + submitted.stderr)
        else:
            started = time.monotonic()
            compare_job = submitted.stdout.split()[1]
            output = os.path.join(cluster, "slurm-compare-%s.out" % compare_job)
            # The comparison job writes its output file when it starts; it has ended when
            # squeue no longer lists it.
            while True:
                queued = subprocess.run(["squeue", "-h", "-j", compare_job],
                                        capture_output=True, text=True, env=env)
                if os.path.exists(output) and queued.stdout.strip() == "":
                    break
                if time.monotonic() - started > 600:
                    failures.append("the Slurm jobs did not end within 10 minutes")
                    break
                time.sleep(0.5)
            print("Slurm batch (array of %d tasks and the comparison): %.1f s"
                  % (len(EXPORTS) + 1, time.monotonic() - started))
            for name in ("compare.json", "compare.csv"):
                with open(os.path.join(local, name), "rb") as a, \
                        open(os.path.join(cluster, name), "rb") as b:
                    if a.read() != b.read():
                        failures.append("the Slurm batch's %s is not the local one's" % name)
    if not args.keep and not failures:
        shutil.rmtree(work)
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    if failures:
        print("(the work folder is kept: %s)" % work, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
