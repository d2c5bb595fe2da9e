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

3. A first-order transition end to end: the Bean-Rodbell magnet of model.py (eta = 1.5 and 2)
   in exact warming sweeps every 0.1 K from 250 K to 350 K at 14 fields from 0.1 to 5 T, and a
   relaxation calorimeter's C_p that misses the latent heat (T dS/dT of the model off the jump,
   every 1 K from 200 K to 400 K, exact). The report must say that it added the latent heat; its
   dT_ad at 1, 2 and 5 T against the exact dT_ad (the model's entropy with its jump): the peak
   must be within 5 % of the exact one or no result; the cells within 10 K of the exact peak are
   printed with the worst error and those beyond 5 % of the peak.

With --check, exits 1 unless step 1's peaks are within 1 % and its medians under 0.3 %, and step
3's bounds hold.
"""
import json
import os
import random
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "examples", "mean_field"))
import model  # noqa: E402
from pipeline import run  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "examples", "export"))
import generate as exports  # noqa: E402

FOURTEEN = [0.1, 0.2, 0.3, 0.5, 0.75, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5]
FIRST_ORDER_BOUND = 5.0  # % of the exact peak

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


def calorimeter_heat_capacity(temperature, coupling):
    """T dS/dT at zero field off the jump (a relaxation calorimeter's C_p, without the latent
    heat): a one-sided difference on the side of T where the jump at T_t(0) lies within reach."""
    h = 1e-3
    t_t = model.transition(0.0, coupling)[0]
    if t_t - 2 * h < temperature < t_t:
        low, high = temperature - h, temperature
    elif t_t <= temperature < t_t + 2 * h:
        low, high = temperature, temperature + h
    else:
        low, high = temperature - h, temperature + h
    return temperature * (model.total_entropy(high, 0.0, coupling)
                          - model.total_entropy(low, 0.0, coupling)) / (high - low)


def write_calorimeter_export(path, coupling):
    """The calorimeter's export (the layout of examples/export/generate.py), exact values."""
    lines = ["[Header]", "BYAPP,HeatCapacity,1.0.0", "INFO,%g,SAMPLE_MASS" % exports.MASS_MG,
             "INFO,mg,SAMPLE_MASS_UNITS", "[Data]", ",".join(exports.HC_COLUMNS)]
    for k, kelvin in enumerate(range(200, 401)):
        microjoule = calorimeter_heat_capacity(float(kelvin), coupling) * exports.MASS_MG
        lines.append(",%.1f,0,%.4f,%.4f,0,1.2E-5,%.4f,%.4f,%.8g,%.4g,%.5g,%.6g,1,7,99" % (
            5e8 + 60 * k, kelvin, kelvin, kelvin, kelvin * 0.02, microjoule, microjoule * 1e-3,
            0.05 * microjoule, 1.05 * microjoule))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def first_order(tools, folder, coupling):
    """Step 3 for one magnet; its failures."""
    tag = "first_order_%g" % coupling
    sweeps = exports.exact_sweeps(1001, 250.0, 350.0, FOURTEEN, coupling)
    with open(os.path.join(folder, tag + ".dat"), "w") as out:
        out.write("\n".join(exports.noisy_export(random.Random(1), 0.0, sweeps)) + "\n")
    write_calorimeter_export(os.path.join(folder, tag + "_cp.dat"), coupling)
    run([tools["quelvar-import"], tag + ".dat", "--heat-capacity", tag + "_cp.dat", "-o", tag],
        folder)
    run([tools["quelvar"]], os.path.join(folder, tag))
    run([tools["quelvar-report"], "Quelvar.dat", "--json", "report.json"],
        os.path.join(folder, tag))
    with open(os.path.join(folder, tag, "report.json")) as source:
        result = json.load(source)
    adiabatic = result["adiabatic"]
    reported = {f["field"]: (f["dt_ad_peak"], f["dt_ad_t_peak"]) for f in result["fields"]}
    failures = []
    latent = adiabatic.get("latent_heat")
    print(f"3. first order, Bean-Rodbell eta = {coupling:g}, 14 fields, C_p without the latent heat:"
          f" latent_heat_added {adiabatic.get('latent_heat_added')}"
          + (f", {latent['amount']:.0f} J/kg at {latent['t_transition']:.2f} K (dS "
             f"{latent['entropy']:.2f} J/kg/K; exact {model.transition(0.0, coupling)[0]:.2f} K,"
             f" {model.transition(0.0, coupling)[3]:.2f} J/kg/K; C_p holds "
             f"{latent['cp_entropy']:.2f})" if latent else ""))
    if not adiabatic.get("latent_heat_added"):
        failures.append(f"eta = {coupling:g}: the latent heat was not added")
    temperatures = adiabatic["temperatures"]
    for f, field in enumerate(adiabatic["fields"]):
        if field not in (1.0, 2.0, 5.0):
            continue
        column = [row[f] for row in adiabatic["dt_ad"]]
        near = [(t, v) for t, v in zip(temperatures, column) if 280.0 <= t <= 330.0]
        exact = {t: model.adiabatic_temperature_change(t, field, coupling) for t, _ in near}
        exact_t = max(exact, key=exact.get)
        exact_peak = exact[exact_t]
        peak, t_peak = reported[field]
        cells = [(t, v) for t, v in near if abs(t - exact_t) <= 10.0]
        off = [(t, (v - exact[t]) / exact_peak * 100) for t, v in cells if v is not None]
        unmarked = [(t, e) for t, e in off if abs(e) > FIRST_ORDER_BOUND]
        marked = sum(1 for _, v in cells if v is None)
        worst = max(off, key=lambda item: abs(item[1])) if off else (None, 0.0)
        shown = (f"peak {peak:.3f} K at {t_peak:g} K ({(peak - exact_peak) / exact_peak * 100:+.1f}"
                 f" %)" if peak is not None else "peak no result")
        print(f"  {field:g} T: {shown}, exact {exact_peak:.3f} K at {exact_t:g} K; cells within "
              f"10 K: {len(off)} given (worst {worst[1]:+.1f} % of the peak at {worst[0]} K), "
              f"{marked} no result")
        if peak is not None and abs(peak / exact_peak - 1) * 100 > FIRST_ORDER_BOUND:
            failures.append(f"eta = {coupling:g}, {field:g} T: peak off by "
                            f"{(peak / exact_peak - 1) * 100:+.1f} %, not marked")
        if unmarked:
            print(f"    cells off by more than {FIRST_ORDER_BOUND:g} % of the peak: " +
                  ", ".join(f"{t:g} K {e:+.1f} %" for t, e in unmarked))
    return failures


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
        first_order_failures = []
        for coupling in (1.5, 2.0):
            first_order_failures += first_order(tools, folder, coupling)
    for failure in first_order_failures:
        print("BEYOND THE BOUND: " + failure)
    if check:
        failed = [r for r in alone if abs(r[5]) > 1.0 or r[6] > 0.3]
        if failed:
            sys.exit(f"outside the bounds (peak within 1 %, median under 0.3 %): {failed}")
        if first_order_failures:
            sys.exit("first-order dT_ad outside its bound")


if __name__ == "__main__":
    main()
