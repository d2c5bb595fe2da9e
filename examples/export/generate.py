#!/usr/bin/env python3
"""Writes magnetometer exports of the mean-field ferromagnet of examples/mean_field/model.py.

A 12.5 mg sample (Brillouin J = 7/2, g = 2, Tc = 293 K, molar mass 157.25 g/mol) measured at six
fields from 0.5 T to 5 T, as a newer-family export file ([Header] with INFO lines, [Data], a
Comment column first, moment and its standard error in emu), with a little noise on the moment and
the temperature and jitter on the field:

    python3 generate.py sweeps FILE      temperature sweeps, 210 K to 340 K warming in 0.5 K steps
    python3 generate.py isotherms FILE   isotherms every 2 K from 250 K to 340 K, 0 to 5 T and back
    python3 generate.py heat-capacity FILE [--micro latin-1|utf-8]
                                         the calorimeter's export of the zero-field heat capacity
                                         (spins, Debye lattice and electrons), 150 K to 400 K

The output is deterministic (fixed seed). The bundled ferromagnet_sweeps.dat is the first command's
output; the end-to-end test regenerates both kinds at test time.

Sweeps of known noise, for checking what noise does to the result and what smoothing undoes:

    python3 generate.py sweeps FILE --noise R [--seed S] [--points N] [--range LOW:HIGH]

writes N points per field (default 181) evenly from LOW to HIGH kelvin (default 250:340) at exact
temperatures and fields, each moment with independent Gaussian noise of R times the largest moment
of the export (R = 0: exact values to eight digits), and that standard deviation in the error
column. The seed (default 293) makes it repeatable. The same sweeps of other magnets of the
model, at other fields:

    python3 generate.py sweeps FILE --noise R --fields 0.1,0.2,0.5,1,2,5 --coupling ETA
    python3 generate.py sweeps FILE --noise R --spread SIGMA

Isotherms of known noise (the rising branch only, at exact temperatures and fields), for the
report's isotherm analysis (Arrott, Banerjee, critical exponents):

    python3 generate.py isotherms FILE --noise R [--range LOW:HIGH] [--step K]
                        [--field-max B] [--field-step B] [--coupling ETA]

one isotherm every K kelvin (default 0.5) from LOW to HIGH (default 273:313, T_C +- 20 K), the
field from 0 to B tesla (default 1) in steps of --field-step (default 0.02). With --demag N
--density RHO (kg/m3) the sample has that demagnetising factor: the field written is the applied
one, mu0 H_int + mu0 N rho M. Sweeps (with --noise) take --demag and --density alike.

--loop adds each isotherm's way back down to zero field, the magnet on the metastable branches of
the field cycle (the hysteresis of a first-order transition: examples/mean_field/model.py).

--both-ways sweeps each field up in temperature and back down (sweeps with --noise), the magnet on
the warming branch going up and on the cooling branch coming down: the thermal hysteresis of a
first-order transition, each branch jumping at its end (superheating, supercooling) rather than
at the equilibrium T_t(B).

--coupling gives the Bean-Rodbell magnet on its equilibrium branch (eta above 1: a first-order
transition, the moment jumping at T_t(B)), --spread a Gaussian spread of Curie temperatures.
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mean_field"))
import model  # noqa: E402

MASS_MG = 12.5
FIELDS_TESLA = [0.5, 1.0, 2.0, 3.0, 4.0, 5.0]
COLUMNS = ["Comment", "Time Stamp (sec)", "Temperature (K)", "Magnetic Field (Oe)", "Moment (emu)",
           "M. Std. Err. (emu)", "Transport Action", "Averaging Time (sec)", "Frequency (Hz)",
           "Peak Amplitude (mm)", "Center Position (mm)", "Coil Signal' (mV)"]
RELATIVE_NOISE = 2e-5
# The sweeps hold every half maximum of every field with room to spare, so that the width, RCP and
# RC exist at each: in the model -dS(0 -> 5 T) falls to half its peak at 237.3 K and 315.5 K, and
# quelvar's table, whose first stretch is a rectangle, at about 230 K and 318 K.
SWEEP_LOW, SWEEP_HIGH, SWEEP_STEP = 210.0, 340.0, 0.5


def header():
    return [
        "[Header]",
        "; VERSION 1.2.3.4",
        "TITLE,Mean-field ferromagnet, six fields",
        "BYAPP,VSM Option, 1.2.3 Build 45",
        "INFO,Measurement Release 1.1.16 Build 347, Release 2.3.3.2,APPNAME",
        "INFO,%g,SAMPLE_MASS" % MASS_MG,
        "INFO,Gd-like mean-field magnet,SAMPLE_MATERIAL",
        "INFO,,SAMPLE_VOLUME",
        "DATATYPE,COMMENT,1",
        "DATATYPE,TIME,2",
        "FIELDGROUP,VSM,3,4,5,6",
        "STARTUPAXIS,X,3",
        "STARTUPAXIS,Y1,5",
        "[Data]",
        ",".join(COLUMNS),
    ]


def row(rng, clock, comment, kelvin, tesla):
    measured_t = kelvin + rng.uniform(-0.02, 0.02)
    oersted = tesla * 1e4 + rng.uniform(-0.3, 0.3)
    emu = model.moment_per_mass(measured_t, oersted * 1e-4) * MASS_MG * 1e-3
    emu *= 1.0 + rng.gauss(0.0, RELATIVE_NOISE)
    error = abs(emu) * RELATIVE_NOISE
    return "%s,%.3f,%.6g,%.4f,%.7E,%.3E,1,1,40,2,35.1%d,%.5f" % (
        comment, clock, measured_t, oersted, emu, error, rng.randrange(10), emu * 1e3)


def sweeps(rng):
    lines = header()
    clock = 3.7e8
    points = round((SWEEP_HIGH - SWEEP_LOW) / SWEEP_STEP) + 1
    for index, tesla in enumerate(FIELDS_TESLA):
        for k in range(points):
            comment = "sample offset = 35 mm" if index == 0 and k == 0 else ""
            clock += 2.0 + rng.uniform(0.0, 0.2)
            lines.append(row(rng, clock, comment, SWEEP_LOW + SWEEP_STEP * k, tesla))
    return lines


def isotherms(rng):
    lines = header()
    clock = 3.7e8
    steps = [0.25 * k for k in range(21)]
    for kelvin in range(250, 341, 2):
        for tesla in steps + steps[-2::-1]:
            clock += 2.0 + rng.uniform(0.0, 0.2)
            lines.append(row(rng, clock, "", float(kelvin), tesla))
    return lines


def exact_sweeps(points, low, high, fields=FIELDS_TESLA, coupling=0.0, spread=0.0, tc=model.TC,
                 factor=0.0, density=0.0, both_ways=False):
    """(kelvin, tesla, emu) of every point of the sweeps, in the export's order; the field the
    applied one, on a sample of demagnetising factor N and density rho (kg/m3). With `both_ways`
    each field is swept up on the warming branch and back down on the cooling branch."""
    if both_ways:
        exact = []
        for tesla in fields:
            up = [float("%.8g" % (low + (high - low) * k / (points - 1))) for k in range(points)]
            for kelvin in up:
                per_mass = model.warming_branch_moment(kelvin, tesla, coupling, tc)
                exact.append((kelvin, tesla, per_mass * MASS_MG * 1e-3))
            for kelvin in reversed(up):
                per_mass = model.cooling_branch_moment(kelvin, tesla, coupling, tc)
                exact.append((kelvin, tesla, per_mass * MASS_MG * 1e-3))
        return exact
    exact = []
    for tesla in fields:
        for k in range(points):
            kelvin = float("%.8g" % (low + (high - low) * k / (points - 1)))  # as written
            if spread > 0.0:
                per_mass = model.spread_moment_per_mass(kelvin, tesla, spread)
            elif factor > 0.0:
                per_mass = demagnetised_moment(kelvin, tesla, coupling, factor, density)
            else:
                per_mass = model.moment_per_mass(kelvin, tesla, coupling, tc)
            exact.append((kelvin, tesla, per_mass * MASS_MG * 1e-3))
    return exact


def demagnetised_moment(kelvin, applied, coupling, factor, density):
    """M (A m^2 kg^-1) of a sample of demagnetising factor N and density rho (kg/m3) at the
    applied field B (T): M = M_model(T, B - mu0 N rho M). Where B < mu0 N rho M_s(T) the sample
    is in domains, its internal field 0 and M = B / (mu0 N rho); above, the root by the Illinois
    method between 0 and B / (mu0 N rho)."""
    c = MU0 * factor * density
    if c == 0.0:
        return model.moment_per_mass(kelvin, applied, coupling)
    if applied <= c * model.moment_per_mass(kelvin, 0.0, coupling):
        return applied / c

    def excess(m):
        return m - model.moment_per_mass(kelvin, applied - c * m, coupling)

    low, high = 0.0, applied / c
    f_low, f_high = excess(low), excess(high)
    side = 0
    for _ in range(100):
        m = (low * f_high - high * f_low) / (f_high - f_low)
        f = excess(m)
        if f == 0.0 or high - low < 1e-13 * high:
            break
        if (f < 0.0) == (f_low < 0.0):
            low, f_low = m, f
            if side == -1:
                f_high /= 2.0
            side = -1
        else:
            high, f_high = m, f
            if side == 1:
                f_low /= 2.0
            side = 1
    return m


MU0 = 1.25663706212e-6  # T m / A


def exact_isotherms(low, high, step, field_max, field_step, coupling=0.0, factor=0.0,
                    density=0.0, loop=False):
    """(kelvin, tesla, emu) of the rising branch of every isotherm, in the export's order: one
    isotherm every `step` kelvin from LOW to HIGH, the applied field from 0 to `field_max` in steps
    of `field_step` tesla, the sample of demagnetising factor N and density rho (kg/m3). With
    `loop`, each isotherm goes back down to 0 too, the magnet on the model's metastable branches
    of a field cycle (rising_branch_moment, falling_branch_moment; no demagnetising field)."""
    exact = []
    temperatures = round((high - low) / step) + 1
    fields = round(field_max / field_step) + 1
    top = float("%.8g" % (field_step * (fields - 1)))
    for i in range(temperatures):
        kelvin = float("%.8g" % (low + step * i))
        for j in range(fields):
            tesla = float("%.8g" % (field_step * j))
            per_mass = (model.rising_branch_moment(kelvin, tesla, coupling) if loop
                        else demagnetised_moment(kelvin, tesla, coupling, factor, density))
            exact.append((kelvin, tesla, per_mass * MASS_MG * 1e-3))
        for j in range(fields - 2, -1, -1) if loop else ():
            tesla = float("%.8g" % (field_step * j))
            per_mass = model.falling_branch_moment(kelvin, tesla, top, coupling)
            exact.append((kelvin, tesla, per_mass * MASS_MG * 1e-3))
    return exact


def noisy_sweeps(rng, noise, points, low, high, fields=FIELDS_TESLA, coupling=0.0, spread=0.0,
                 factor=0.0, density=0.0, both_ways=False):
    return noisy_export(rng, noise, exact_sweeps(points, low, high, fields, coupling, spread,
                                                 factor=factor, density=density,
                                                 both_ways=both_ways))


def noisy_export(rng, noise, exact):
    """The export's lines of `exact` sweeps with Gaussian moment noise of `noise` times the largest
    moment, and that standard deviation in the error column."""
    sigma = noise * max(abs(emu) for _, _, emu in exact)
    lines = header()
    clock = 3.7e8
    for kelvin, tesla, emu in exact:
        clock += 2.0
        emu += rng.gauss(0.0, sigma) if sigma > 0.0 else 0.0
        lines.append(",%.3f,%r,%.4f,%.8E,%.3E,1,1,40,2,35.1,%.5f" % (
            clock, kelvin, tesla * 1e4, emu, sigma, emu * 1e3))
    return lines


# The relaxation calorimeter's export of the same sample (a piece of the same mass): the zero-field
# heat capacity of the model (spins, Debye lattice, electrons) every 1 K with a little jitter of
# the temperature and 0.3 % noise on the value, and a few rows at 1 T that the import skips.
HC_COLUMNS = ["Comment ()", "Time Stamp (sec)", "PC Status ()", "Puck Temp (Kelvin)",
              "System Temp (Kelvin)", "Field (Oersted)", "Pressure (Torr)",
              "Sample Temp (Kelvin)", "Temp Rise (Kelvin)", "Samp HC (\u00b5J/K)",
              "Samp HC Err (\u00b5J/K)", "Addenda HC (\u00b5J/K)", "Total HC (\u00b5J/K)",
              "Fit Deviation ()", "Time Const Tau1 (seconds)", "Sample Coupling (%)"]
HC_NOISE = 3e-3


def heat_capacity(rng, low=150, high=400):
    lines = ["[Header]", "FILEOPENTIME,5021.2,12/13/2026,10:00 AM",
             "BYAPP,HeatCapacity,1.0.0", "INFO,%g,SAMPLE_MASS" % MASS_MG,
             "INFO,mg,SAMPLE_MASS_UNITS", "INFO,Gd-like mean-field magnet,SAMPLE_MATERIAL",
             "[Data]", ",".join(HC_COLUMNS)]
    clock = 5.0e8
    rows = [(float(k), 0.0) for k in range(low, high + 1)] + [(300.0 + k, 1e4) for k in range(3)]
    for kelvin, oersted in rows:
        clock += 60.0 + rng.uniform(0.0, 5.0)
        measured_t = kelvin + rng.uniform(-0.05, 0.05)
        joule_per_kg = model.heat_capacity(measured_t, oersted * 1e-4)
        microjoule = joule_per_kg * MASS_MG * 1e-6 * 1e6  # J/kg/K x kg -> J/K -> uJ/K
        error = microjoule * HC_NOISE
        microjoule *= 1.0 + rng.gauss(0.0, HC_NOISE)
        lines.append(",%.1f,0,%.4f,%.4f,%.1f,1.2E-5,%.4f,%.4f,%.6g,%.4g,%.5g,%.6g,%.3f,%.3f,%.2f"
                     % (clock, measured_t - 0.01, measured_t - 0.02, oersted, measured_t,
                        measured_t * 0.02, microjoule, error, 0.05 * microjoule,
                        1.05 * microjoule, rng.uniform(0.1, 2.0), rng.uniform(5, 9),
                        rng.uniform(97, 100)))
    return lines


def main():
    parser = argparse.ArgumentParser(description="Writes exports of the mean-field ferromagnet.")
    parser.add_argument("kind", choices=("sweeps", "isotherms", "heat-capacity"))
    parser.add_argument("file")
    parser.add_argument("--noise", type=float, help="moment noise, times the largest moment")
    parser.add_argument("--seed", type=int, default=293)
    parser.add_argument("--points", type=int, default=181, help="points per field")
    parser.add_argument("--range", help="LOW:HIGH in kelvin (default 250:340 for sweeps, 273:313 "
                        "for isotherms)")
    parser.add_argument("--fields", help="fields in tesla, separated by commas (default: %s)"
                        % ",".join("%g" % f for f in FIELDS_TESLA))
    parser.add_argument("--coupling", type=float, default=0.0,
                        help="the Bean-Rodbell eta of the magnet (above 1: first order)")
    parser.add_argument("--spread", type=float, default=0.0,
                        help="a Gaussian spread of the Curie temperature, in kelvin")
    parser.add_argument("--step", type=float, default=0.5,
                        help="kelvin between isotherms (isotherms with --noise)")
    parser.add_argument("--field-max", type=float, default=1.0,
                        help="highest field in tesla (isotherms with --noise)")
    parser.add_argument("--field-step", type=float, default=0.02,
                        help="field step in tesla (isotherms with --noise)")
    parser.add_argument("--demag", type=float, default=0.0,
                        help="the sample's demagnetising factor N (with --noise)")
    parser.add_argument("--density", type=float, default=0.0,
                        help="the sample's density in kg/m3, with --demag")
    parser.add_argument("--loop", action="store_true",
                        help="each isotherm back down to zero field too, on the metastable "
                        "branches (isotherms with --noise)")
    parser.add_argument("--both-ways", action="store_true",
                        help="each field swept up and back down, on the warming and the cooling "
                        "branch (sweeps with --noise)")
    parser.add_argument("--micro", choices=("latin-1", "utf-8"), default="latin-1",
                        help="how a heat-capacity export spells the micro sign")
    arguments = parser.parse_args()
    rng = random.Random(arguments.seed)
    if arguments.noise is not None:
        if arguments.kind == "heat-capacity" or arguments.points < 2:
            parser.error("--noise makes sweeps of at least 2 points, or isotherms")
    elif (arguments.fields or arguments.coupling or arguments.spread or arguments.loop or
          arguments.both_ways):
        parser.error("--fields, --coupling, --spread, --loop and --both-ways go with --noise")
    if arguments.noise is not None and arguments.kind == "isotherms":
        if arguments.fields or arguments.spread or arguments.both_ways:
            parser.error("--fields, --spread and --both-ways go with sweeps")
        if arguments.loop and arguments.demag:
            parser.error("--loop makes isotherms without a demagnetising field")
        low, high = ((float(v) for v in arguments.range.split(":")) if arguments.range
                     else (273.0, 313.0))
        lines = noisy_export(rng, arguments.noise, exact_isotherms(
            low, high, arguments.step, arguments.field_max, arguments.field_step,
            arguments.coupling, arguments.demag, arguments.density, arguments.loop))
    elif arguments.noise is not None:
        low, high = (float(v) for v in (arguments.range or "250:340").split(":"))
        fields = ([float(v) for v in arguments.fields.split(",")] if arguments.fields
                  else FIELDS_TESLA)
        if arguments.demag and arguments.spread:
            parser.error("--demag goes with the magnet without a spread of T_C")
        if arguments.both_ways and (arguments.demag or arguments.spread):
            parser.error("--both-ways makes sweeps without a demagnetising field or a spread")
        lines = noisy_sweeps(rng, arguments.noise, arguments.points, low, high, fields,
                             arguments.coupling, arguments.spread, arguments.demag,
                             arguments.density, arguments.both_ways)
    elif arguments.kind == "heat-capacity":
        lines = heat_capacity(rng)
    else:
        lines = sweeps(rng) if arguments.kind == "sweeps" else isotherms(rng)
    # The calorimeter's software wrote Latin-1 in its older versions and UTF-8 in newer ones.
    encoding = "latin-1" if arguments.micro == "latin-1" else "utf-8"
    with open(arguments.file, "w", newline="", encoding=encoding) as out:
        out.write("\r\n".join(lines) + "\r\n")


if __name__ == "__main__":
    main()
