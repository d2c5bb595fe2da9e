#!/usr/bin/env python3
"""Generates the mean-field example from the exact model in model.py (Brillouin J = 7/2, g = 2,
Tc = 293 K, molar mass 157.25 g/mol) and recomputes the model's figures of merit independently of
quelvar-report. Standard library only. Run it in this folder:
    python3 generate.py
It writes:
- M_vs_T_10kOe.dat ... M_vs_T_50kOe.dat: curve files at 1 to 5 T in the instrument layout quelvar
  reads (a header line, seven columns, temperature third, moment per mass in emu/g seventh), 50
  points from 202 K to 398 K, and Quelvar.inp (divisor 1, so the table is in J kg^-1 K^-1; grid
  204 K to 396 K in 2 K steps), so that `quelvar` can be run here;
- exact.dat: the model's exact -dS_M (closed form, not integrated from M) on a 1 K grid from 200 K
  to 400 K at the same fields, in the result table's layout (CR LF, header "T/B" and fields with
  four decimals, values with five decimals, no zero before the point);
- model_figures.json: the model's figures of merit for each field, computed on the continuous
  closed form as follows (nothing here reads exact.dat or uses a piecewise-linear curve):
  * peak, t_peak: the closed form has its maximum at its kink at Tc (the zero-field entropy bends
    there); the maximum is confirmed by golden-section search on [280 K, 306 K];
  * t_left, t_right: bisection (60 halvings) of -dS(T) = peak / 2 on each side of the peak;
  * fwhm = t_right - t_left, rcp = peak * fwhm;
  * rc: composite Simpson integration of the closed form from t_left to t_right in 4000 steps per
    side of the kink at Tc (so that no step straddles the kink);
  * tec for lifts 3 K and 10 K: the best centre c solves -dS(c - L/2) = -dS(c + L/2) (where the
    derivative of the window integral vanishes), found by bisection; the mean over the window is
    the Simpson integral of the closed form (split at Tc) divided by L;
  * n at 200 K, 293 K and 400 K: d ln(-dS) / d ln H by a central difference of the closed form in
    ln H (step 1e-4).
"""
import json
import math

import model

FIELDS = [1.0, 2.0, 3.0, 4.0, 5.0]  # tesla
LIFTS = [3.0, 10.0]                 # kelvin
TC = model.TC


def y(temperature, field):
    return model.minus_entropy_change(temperature, field)


def fixed(value, decimals):
    """A fixed-point field as the result table writes it: no zero before the point, no sign on
    zero."""
    text = "%.*f" % (decimals, value)
    if float(text) == 0.0:
        text = text.lstrip("-")
    if text.startswith("0."):
        text = text[1:]
    elif text.startswith("-0."):
        text = "-" + text[2:]
    return text


def write_curves():
    temperatures = [202.0 + 4.0 * k for k in range(50)]
    control = ["1.0", "204.0 2.0 396.0"]
    for field in FIELDS:
        name = "M_vs_T_%02dkOe.dat" % round(field * 10)
        lines = ["Time(s) Field(Oe) Temperature(K) Position(mm) Range SigmaMoment(emu/g) Moment(emu/g)"]
        for k, t in enumerate(temperatures):
            moment = model.moment_per_mass(t, field)
            lines.append("%.1f %.2f %.4f %.3f %d %.3E %.9E" % (
                100.0 * (k + 1), field * 1e4, t, 35.0, 2, abs(moment) * 1e-5, moment))
        with open(name, "w", newline="") as out:
            out.write("\r\n".join(lines) + "\r\n")
        control += ["%g 1.0" % field, name]
    with open("Quelvar.inp", "w", newline="") as out:
        out.write("\r\n".join(control) + "\r\n")


def write_exact_table():
    lines = ["   T/B " + "".join("  %10s" % fixed(field, 4) for field in FIELDS)]
    for t in range(200, 401):
        lines.append("%8s" % fixed(float(t), 3) +
                     "".join("  %10s" % fixed(y(float(t), field), 5) for field in FIELDS))
    with open("exact.dat", "w", newline="") as out:
        out.write("\r\n".join(lines) + "\r\n")


def simpson(f, a, b, steps):
    h = (b - a) / steps
    total = f(a) + f(b)
    for i in range(1, steps):
        total += (4.0 if i % 2 else 2.0) * f(a + i * h)
    return total * h / 3.0


def integral(field, a, b, steps=4000):
    """The closed form integrated from a to b, split at the kink at Tc."""
    f = lambda t: y(t, field)
    if a < TC < b:
        return simpson(f, a, TC, steps) + simpson(f, TC, b, steps)
    return simpson(f, a, b, steps)


def bisect(f, low, high, halvings=60):
    """A zero of f between low and high, where f changes sign."""
    f_low = f(low)
    for _ in range(halvings):
        mid = 0.5 * (low + high)
        if (f(mid) > 0) == (f_low > 0):
            low, f_low = mid, f(mid)
        else:
            high = mid
    return 0.5 * (low + high)


def golden_maximum(f, low, high, iterations=80):
    ratio = (math.sqrt(5.0) - 1.0) / 2.0
    a, b = low, high
    c, d = b - ratio * (b - a), a + ratio * (b - a)
    for _ in range(iterations):
        if f(c) > f(d):
            b = d
        else:
            a = c
        c, d = b - ratio * (b - a), a + ratio * (b - a)
    return 0.5 * (a + b)


def exponent(temperature, field, step=1e-4):
    up = math.log(y(temperature, field * math.exp(step)))
    down = math.log(y(temperature, field * math.exp(-step)))
    return (up - down) / (2.0 * step)


def figures(field):
    t_peak = golden_maximum(lambda t: y(t, field), 280.0, 306.0)
    peak = y(t_peak, field)
    half = 0.5 * peak
    t_left = bisect(lambda t: y(t, field) - half, 200.0, t_peak)
    t_right = bisect(lambda t: y(t, field) - half, t_peak, 400.0)
    result = {
        "field": field,
        "peak": peak,
        "t_peak": t_peak,
        "t_left": t_left,
        "t_right": t_right,
        "fwhm": t_right - t_left,
        "rcp": peak * (t_right - t_left),
        "rc": integral(field, t_left, t_right),
        "tec": [],
        "exponent": {str(t): exponent(float(t), field) for t in (200, 293, 400)},
    }
    for lift in LIFTS:
        half_lift = 0.5 * lift
        centre = bisect(lambda c: y(c + half_lift, field) - y(c - half_lift, field),
                        TC - half_lift, TC + half_lift)
        value = integral(field, centre - half_lift, centre + half_lift) / lift
        result["tec"].append({"lift": lift, "value": value, "t_mid": centre})
    return result


def main():
    write_curves()
    write_exact_table()
    model_figures = {"fields": [figures(field) for field in FIELDS]}
    with open("model_figures.json", "w") as out:
        json.dump(model_figures, out, indent=2)
        out.write("\n")
    for f in model_figures["fields"]:
        print("%g T: peak %.4f at %.2f K, t_left %.2f, t_right %.2f, fwhm %.2f, rcp %.2f, rc %.2f, "
              "tec 3 K %.4f (%.1f), tec 10 K %.4f (%.1f), n(293 K) %.3f" % (
                  f["field"], f["peak"], f["t_peak"], f["t_left"], f["t_right"], f["fwhm"], f["rcp"],
                  f["rc"], f["tec"][0]["value"], f["tec"][0]["t_mid"], f["tec"][1]["value"],
                  f["tec"][1]["t_mid"], f["exponent"]["293"]))


if __name__ == "__main__":
    main()
