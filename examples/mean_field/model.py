"""Mean-field ferromagnet: the exact model the examples and end-to-end checks are measured against.

A Brillouin magnet (J = 7/2, g = 2) with a Weiss molecular field, Curie temperature 293 K and molar
mass 157.25 g/mol. With m = B_J(x) the reduced magnetisation, x solves the self-consistency

    x = g muB J B / (kB T) + 3J/(J+1) * (Tc/T) * m,

the moment per mass is M = N_A g muB J m / molar mass, and the magnetic entropy per mass is

    S = R / molar mass * [ ln( sinh((2J+1) x / 2J) / sinh(x / 2J) ) - x B_J(x) ],

so that -dS = S(T, 0) - S(T, B) is the isothermal entropy change the Maxwell relation gives from
M(T, B). Units: tesla, kelvin, A m^2 kg^-1 (= emu/g), J kg^-1 K^-1. Standard library only.

A sharper, magnetoelastic transition follows from the Bean-Rodbell coupling eta (`coupling`),
which adds a cubic term to the molecular field:

    T x = 3J/(J+1) Tc m + (9/5) ((2J+1)^4 - 1) / (2J+2)^4 Tc eta m^3 + g J muB B / kB.

(9/5) ((2J+1)^4 - 1) / (2J+2)^4 is 0.4815 for J = 7/2: with it the fourth-order term of the free
energy below changes sign at eta = 1, which separates second-order (eta < 1) from first-order
transitions (eta > 1). Every solution x of the self-consistency is a stationary point of the free
energy per spin (in units of kB)

    F(m) = -3J/(J+1) Tc m^2 / 2 - c Tc eta m^4 / 4 - T [ln Z(x) - x m] - g J muB B m / kB,

with Z(x) = sinh((2J+1) x / 2J) / sinh(x / 2J) and c the factor above; the model is on its
equilibrium branch, the solution of least F. For eta > 1 the moment jumps where two solutions have
the same F, at T_t(B) (`transition`), and the entropy, still R/molar mass [ln Z(x) - x m] since
only the spins' term of F depends on T, jumps with it: by Clausius-Clapeyron, dS = -dM dB/dT_t.
`moment_slope` is the exact dM/dT on either branch, by implicit differentiation.

Two more magnets for checks: the Brillouin paramagnet (`tc=0`), and a Gaussian spread of Curie
temperatures (`spread_moment_per_mass`, `spread_minus_entropy_change`: the average of mean-field
magnets over Tc, a quadrature over +-6 sigma).

And a lattice for heat capacities: a Debye solid (`THETA_D`, `ATOMS` atoms per formula unit) with
conduction electrons (gamma T), so that the total entropy is S_spin(T, B) + S_Debye(T) + gamma T
exactly, the zero-field heat capacity is T dS/dT, and the adiabatic temperature change
(`adiabatic_temperature_change`) follows by root finding: S(T + dT_ad, B) = S(T, 0).
"""
import math

J = 3.5
G = 2.0
TC = 293.0
MOLAR_MASS = 157.25e-3            # kg/mol
MU_B = 9.2740100783e-24           # J/T
K_B = 1.380649e-23                # J/K
N_A = 6.02214076e23               # 1/mol
R = N_A * K_B                     # J/(mol K)

_WEISS = 3.0 * J / (J + 1.0)      # mean-field coupling that puts the transition at TC
_SATURATION = N_A * G * MU_B * J / MOLAR_MASS   # A m^2 / kg at m = 1
# Bean-Rodbell: eta Tc times this times m^3 in the molecular field (eta = 1: first order begins).
_BEAN_RODBELL = 1.8 * ((2.0 * J + 1.0) ** 4 - 1.0) / (2.0 * J + 2.0) ** 4
# The lattice of the heat-capacity model: Debye temperature, atoms per formula unit, and the
# electrons' Sommerfeld coefficient (J mol^-1 K^-2).
THETA_D = 180.0
ATOMS = 1
GAMMA = 6.4e-3


def brillouin(x):
    """B_J(x), with its series near zero where the two cotangents cancel."""
    if abs(x) < 1e-4:
        return (J + 1.0) / (3.0 * J) * x
    a = (2.0 * J + 1.0) / (2.0 * J)
    b = 1.0 / (2.0 * J)
    return a / math.tanh(a * x) - b / math.tanh(b * x)


def brillouin_slope(x):
    """dB_J/dx, with its series near zero where the two 1/sinh^2 terms cancel."""
    if abs(x) < 1e-3:
        return (J + 1.0) / (3.0 * J) - (J + 1.0) * (2.0 * J * J + 2.0 * J + 1.0) / (
            30.0 * J ** 3) * x * x
    a = (2.0 * J + 1.0) / (2.0 * J)
    b = 1.0 / (2.0 * J)
    return (b / math.sinh(b * x)) ** 2 - (a / math.sinh(a * x)) ** 2


def _log_sinh(y):
    """ln sinh(y) for y > 0 without overflow."""
    return y + math.log1p(-math.exp(-2.0 * y)) - math.log(2.0)


def _log_z(x):
    """ln Z(x) = ln( sinh((2J+1) x / 2J) / sinh(x / 2J) ), ln(2J+1) at x = 0."""
    if x < 1e-8:
        return math.log(2.0 * J + 1.0)
    return _log_sinh((2.0 * J + 1.0) / (2.0 * J) * x) - _log_sinh(x / (2.0 * J))


def _molecular(tc, coupling):
    """The coefficients (in kelvin) of m and of m^3 in kB T x - g J muB B."""
    return _WEISS * tc, _BEAN_RODBELL * coupling * tc


def _free_energy(x, temperature, field, tc, coupling):
    """F(m) / kB per spin at the stationary point x (see the module's text)."""
    m = brillouin(x)
    linear, cubic = _molecular(tc, coupling)
    zeeman = G * MU_B * J * field / K_B
    return (-linear * m * m / 2.0 - cubic * m ** 4 / 4.0 - temperature * (_log_z(x) - x * m)
            - zeeman * m)


def _bisect(function, low, high):
    """The root of `function` between low (negative) and high (positive), to the last bit."""
    for _ in range(200):
        mid = 0.5 * (low + high)
        if mid <= low or mid >= high:
            break
        if function(mid) < 0.0:
            low = mid
        else:
            high = mid
    return 0.5 * (low + high)


def stationary_points(temperature, field, coupling=0.0, tc=TC):
    """Every solution x >= 0 of the self-consistency at (T, B), in increasing order."""
    a = G * MU_B * J * field / (K_B * temperature)
    linear, cubic = _molecular(tc, coupling)

    def excess(x):
        m = brillouin(x)
        return x - a - (linear * m + cubic * m ** 3) / temperature

    high = a + (linear + cubic) / temperature + 1.0
    if coupling <= 1.0:
        # One solution above x = a (x = 0 as well at zero field): excess is negative below it.
        low = max(a, 1e-12)
        if excess(low) >= 0.0:
            return [a if field > 0.0 else 0.0]
        roots = [_bisect(excess, low, high)]
        return ([0.0] + roots) if field == 0.0 else roots
    # Up to three solutions: where the temperature along the solution curve (see
    # _solution_curve) crosses T, refined by bisection of the self-consistency.
    xs, curve = _solution_curve(field, coupling, tc)
    if curve[-1] > temperature:
        raise ValueError(f"{temperature} K is below the range of the model's solution grid")
    roots = [0.0] if field == 0.0 else []
    for k in _crossings(field, coupling, tc, temperature):
        if excess(xs[k - 1]) < 0.0:
            roots.append(_bisect(excess, xs[k - 1], xs[k]))
        else:
            roots.append(_bisect(lambda y: -excess(y), xs[k - 1], xs[k]))
    return roots or [a]


def _crossings(field, coupling, tc, temperature):
    """The k, in increasing order, where (curve[k - 1] < T) != (curve[k] < T): within each
    monotone run of the solution curve at most one, found by bisection (a sweep asks for
    thousands of temperatures on one curve)."""
    _, curve = _solution_curve(field, coupling, tc)
    found = []
    for first, last in _monotone_runs(field, coupling, tc):
        below = curve[first] < temperature
        if (curve[last] < temperature) == below:
            continue
        low, high = first, last  # the flip lies in (low, high]
        while high - low > 1:
            mid = (low + high) // 2
            if (curve[mid] < temperature) == below:
                low = mid
            else:
                high = mid
        found.append(high)
    return found


_RUNS = {}


def _monotone_runs(field, coupling, tc):
    """(first, last) index pairs of the solution curve's monotone stretches (not strictly:
    equal neighbours stay in the run), neighbouring runs sharing their end point."""
    key = (field, coupling, tc)
    if key not in _RUNS:
        _, curve = _solution_curve(field, coupling, tc)
        runs, first, direction = [], 0, 0
        for k in range(1, len(curve)):
            step = (curve[k] > curve[k - 1]) - (curve[k] < curve[k - 1])
            if step != 0 and direction != 0 and step != direction:
                runs.append((first, k - 1))
                first = k - 1
            if step != 0:
                direction = step
        runs.append((first, len(curve) - 1))
        _RUNS[key] = runs
    return _RUNS[key]


_CURVES = {}


def _solution_curve(field, coupling, tc):
    """Along the solutions, T = (3J/(J+1) Tc m + c eta Tc m^3 + g J muB B / kB) / x with
    m = B_J(x): that temperature on a grid of x from 0 to 60, finer near 0 (kept per field)."""
    key = (field, coupling, tc)
    if key not in _CURVES:
        linear, cubic = _molecular(tc, coupling)
        zeeman = G * MU_B * J * field / K_B
        xs, curve = [], []
        steps = 20000
        for k in range(1, steps + 1):
            x = 60.0 * (k / steps) ** 2
            m = brillouin(x)
            xs.append(x)
            curve.append((linear * m + cubic * m ** 3 + zeeman) / x)
        _CURVES[key] = (xs, curve)
    return _CURVES[key]


def solve_x(temperature, field, coupling=0.0, tc=TC):
    """The x of the equilibrium branch at (T, B): of the stationary points, the one of least free
    energy. `coupling` is the Bean-Rodbell eta (0 for the plain mean-field magnet); tc = 0 gives
    the paramagnet."""
    roots = stationary_points(temperature, field, coupling, tc)
    if coupling <= 1.0:
        # A continuous transition: the ordered solution, where there is one, is the stable one
        # (comparing free energies that differ by m^4 near Tc would only add rounding).
        return roots[-1]
    return min(roots, key=lambda x: _free_energy(x, temperature, field, tc, coupling))


def moment_per_mass(temperature, field, coupling=0.0, tc=TC):
    """M in A m^2 kg^-1 (numerically equal to emu/g)."""
    return _SATURATION * brillouin(solve_x(temperature, field, coupling, tc))


def moment_slope(temperature, field, coupling=0.0, tc=TC):
    """dM/dT at constant field in A m^2 kg^-1 K^-1, exact on the equilibrium branch: with
    F(x, T) = x - a - b f(B_J(x)), a and b proportional to 1/T and f(m) = m + c m^3,
    dF/dT = -x/T at the solution, so dx/dT = -(x/T) / (1 - b f'(m) B_J'(x))."""
    x = solve_x(temperature, field, coupling, tc)
    return _SATURATION * brillouin_slope(x) * _x_slope(x, temperature, coupling, tc)


def _x_slope(x, temperature, coupling, tc):
    """dx/dT at constant field on the branch through x."""
    linear, cubic = _molecular(tc, coupling)
    m = brillouin(x)
    return -(x / temperature) / (
        1.0 - (linear + 3.0 * cubic * m * m) / temperature * brillouin_slope(x))


def _spin_entropy_of_x(x):
    """R/molar mass [ln Z(x) - x B_J(x)], J kg^-1 K^-1."""
    return R / MOLAR_MASS * (_log_z(x) - x * brillouin(x))


def entropy(temperature, field, coupling=0.0, tc=TC):
    """Magnetic entropy per mass on the equilibrium branch, J kg^-1 K^-1 (R ln(2J+1) per mole at
    x = 0)."""
    return _spin_entropy_of_x(solve_x(temperature, field, coupling, tc))


def minus_entropy_change(temperature, field, coupling=0.0, tc=TC):
    """-dS_M(T, 0 -> B) = S(T, 0) - S(T, B), J kg^-1 K^-1."""
    return entropy(temperature, 0.0, coupling, tc) - entropy(temperature, field, coupling, tc)


# The first-order transition (eta > 1).

def _coexistence_window(field, coupling):
    """The temperatures (low, high) between which three solutions coexist at the field B, or None:
    between the local minimum and the local maximum of the solution curve."""
    _, curve = _solution_curve(field, coupling, TC)
    rises = [k for k in range(1, len(curve)) if curve[k] > curve[k - 1]]
    if not rises:
        return None
    low = curve[rises[0] - 1] if field > 0.0 else TC
    high = max(curve[k] for k in rises)
    return (low, high) if high > low else None


def transition(field, coupling):
    """(T_t, M below, M above, S above - S below) at the field B, for eta > 1: the temperature
    where the ordered and the less ordered solution have the same free energy, the moment on each
    side (A m^2 kg^-1) and the entropy jump (J kg^-1 K^-1). None where the moment does not jump
    (eta <= 1, or above the critical field)."""
    window = _coexistence_window(field, coupling)
    if window is None:
        return None

    def gap(temperature):
        roots = stationary_points(temperature, field, coupling)
        if len(roots) < 3:
            return math.nan
        return (_free_energy(roots[-1], temperature, field, TC, coupling)
                - _free_energy(roots[0], temperature, field, TC, coupling))

    # Inside the window the ordered solution is the stable one at the low end, the other at the
    # high end; the ends are moved in a little, so that the grid tells the three solutions apart.
    span = window[1] - window[0]
    a, b = window[0] + 1e-3 * span, window[1] - 1e-3 * span
    if not (gap(a) < 0.0 < gap(b)):
        return None
    for _ in range(60):
        mid = 0.5 * (a + b)
        if gap(mid) < 0.0:
            a = mid
        else:
            b = mid
    t_t = 0.5 * (a + b)
    roots = stationary_points(t_t, field, coupling)
    ordered, disordered = roots[-1], roots[0]
    return (t_t, _SATURATION * brillouin(ordered), _SATURATION * brillouin(disordered),
            _spin_entropy_of_x(disordered) - _spin_entropy_of_x(ordered))


# The metastable branches of a field cycle at a fixed temperature (eta > 1): the field rises from
# zero and falls back, and the magnet stays in the local minimum of F it is in until that minimum
# disappears (no activation over the barrier between the two). It starts at zero field in its
# equilibrium state. Rising, the less ordered solution (the smallest x) lasts until the field
# where it disappears, and the magnet jumps to the ordered one; falling, the ordered solution
# (the largest x) lasts until it disappears in turn. For eta <= 1 both branches are the
# equilibrium branch.

def _starts_ordered(temperature, coupling, tc):
    return coupling <= 1.0 or solve_x(temperature, 0.0, coupling, tc) > 0.0


def rising_branch_moment(temperature, field, coupling=0.0, tc=TC):
    """M in A m^2 kg^-1 on the rising-field branch of a cycle from zero field."""
    roots = stationary_points(temperature, field, coupling, tc)
    return _SATURATION * brillouin(
        roots[-1] if _starts_ordered(temperature, coupling, tc) else roots[0])


def falling_branch_moment(temperature, field, field_max, coupling=0.0, tc=TC):
    """M in A m^2 kg^-1 on the falling-field branch of a cycle that turned at `field_max`."""
    roots = stationary_points(temperature, field, coupling, tc)
    top = stationary_points(temperature, field_max, coupling, tc)
    ordered_at_top = _starts_ordered(temperature, coupling, tc) or len(top) == 1
    return _SATURATION * brillouin(roots[-1] if ordered_at_top else roots[0])


# The branches of a temperature sweep at a fixed field. Warming from the ordered state, the magnet
# stays on the ordered solution (the largest x) until it disappears at the superheating end, above
# the equilibrium T_t; cooling from the paramagnetic state, on the least ordered one (the smallest
# x) until it disappears at the supercooling end, below T_t. Beyond the ends, and for eta <= 1 or
# above the critical field, both are the equilibrium branch.

def warming_branch_moment(temperature, field, coupling=0.0, tc=TC):
    """M in A m^2 kg^-1 on the warming branch of a temperature sweep at `field`."""
    return _SATURATION * brillouin(stationary_points(temperature, field, coupling, tc)[-1])


def cooling_branch_moment(temperature, field, coupling=0.0, tc=TC):
    """M in A m^2 kg^-1 on the cooling branch of a temperature sweep at `field`."""
    return _SATURATION * brillouin(stationary_points(temperature, field, coupling, tc)[0])


def branch_ends(field, coupling, tc=TC):
    """(supercooling end, superheating end) in K at `field`: where the cooling branch's and the
    warming branch's metastable solution disappear, the temperatures at which a sweep's moment
    jumps (the lowest and the highest turning point of the temperature along the solution curve,
    refined between grid points by the parabola through three); None without metastable states."""
    xs, curve = _solution_curve(field, coupling, tc)
    turns = []
    for k in range(1, len(curve) - 1):
        if (curve[k] - curve[k - 1]) * (curve[k + 1] - curve[k]) < 0.0:
            a, b, c = curve[k - 1], curve[k], curve[k + 1]
            bend = a - 2.0 * b + c
            turns.append(b - (c - a) ** 2 / (8.0 * bend) if bend != 0.0 else b)
    if len(turns) < 2:
        return None
    return min(turns), max(turns)


def _field_of_x(x, temperature, coupling, tc):
    """The field B (T) at which x solves the self-consistency at the temperature."""
    linear, cubic = _molecular(tc, coupling)
    m = brillouin(x)
    return K_B * (temperature * x - linear * m - cubic * m ** 3) / (G * MU_B * J)


def _field_slope_of_x(x, temperature, coupling, tc):
    """dB/dx along the solutions at the temperature."""
    linear, cubic = _molecular(tc, coupling)
    m = brillouin(x)
    return K_B * (temperature - (linear + 3.0 * cubic * m * m) * brillouin_slope(x)) / (
        G * MU_B * J)


def hysteresis_loss(temperature, field_max, coupling=0.0, tc=TC, intervals=4000):
    """The loss of the cycle 0 -> field_max -> 0 at the temperature, J/kg: the integral over B
    of M on the falling branch less M on the rising one. Computed along the solutions in x, where
    B(x) and M(x) are smooth (the branches' ends are where dB/dx = 0), by Simpson's rule: on the
    field axis the integrand jumps at both ends of the loop."""
    if _starts_ordered(temperature, coupling, tc):
        return 0.0
    # The less ordered solutions are x in [0, x_up] (B rising to its local maximum B(x_up), where
    # they end), the ordered ones x >= x_down (from the local minimum B(x_down) on).
    xs = [60.0 * (k / 20000.0) ** 2 for k in range(1, 20001)]
    slopes = [_field_slope_of_x(x, temperature, coupling, tc) for x in xs]
    turns = [k for k in range(1, len(xs)) if (slopes[k - 1] > 0.0) != (slopes[k] > 0.0)]
    if len(turns) < 2:
        return 0.0

    def turn(k):
        return _bisect(lambda y: _field_slope_of_x(y, temperature, coupling, tc)
                       * (1.0 if slopes[k] > 0.0 else -1.0), xs[k - 1], xs[k])

    x_up, x_down = turn(turns[0]), turn(turns[1])
    b_up = _field_of_x(x_up, temperature, coupling, tc)
    if field_max < b_up:
        return 0.0  # the less ordered solution lasted the whole cycle: no jump, no loop
    b_low = max(0.0, _field_of_x(x_down, temperature, coupling, tc))

    def x_at(b, low, high):
        return _bisect(lambda y: _field_of_x(y, temperature, coupling, tc) - b, low, high)

    def moment_integral(a, b):
        h = (b - a) / intervals
        total = 0.0
        for k in range(intervals + 1):
            x = a + k * h
            weight = 1 if k in (0, intervals) else (4 if k % 2 else 2)
            total += weight * brillouin(x) * _field_slope_of_x(x, temperature, coupling, tc)
        return _SATURATION * total * h / 3.0

    x_big = xs[-1]
    ordered = moment_integral(x_at(b_low, x_down, x_big), x_at(b_up, x_down, x_big))
    less_ordered = moment_integral(x_at(b_low, 0.0, x_up) if b_low > 0.0 else 0.0, x_up)
    return ordered - less_ordered


# A Gaussian spread of Curie temperatures.

def _spread_average(function, sigma, nodes=121):
    """The average of function(tc) over a Gaussian of Tc with mean TC and deviation sigma,
    by Simpson's rule over +-6 sigma (the weight beyond is below 1e-8)."""
    if sigma <= 0.0:
        return function(TC)
    total, weights = 0.0, 0.0
    for k in range(nodes):
        u = -6.0 + 12.0 * k / (nodes - 1)
        simpson = 1.0 if k in (0, nodes - 1) else (4.0 if k % 2 else 2.0)
        weight = simpson * math.exp(-0.5 * u * u)
        total += weight * function(TC + sigma * u)
        weights += weight
    return total / weights


def spread_moment_per_mass(temperature, field, sigma):
    """M of a sample whose Curie temperatures spread as a Gaussian of deviation sigma (K)."""
    return _spread_average(lambda tc: moment_per_mass(temperature, field, tc=tc), sigma)


def spread_minus_entropy_change(temperature, field, sigma):
    """-dS_M of the same sample: the average of the parts' -dS_M, as the entropy is additive."""
    return _spread_average(lambda tc: minus_entropy_change(temperature, field, tc=tc), sigma)


# The lattice and the electrons, for heat capacities and the adiabatic temperature change.

def _debye_integral(x, power, steps=400):
    """By Simpson's rule from 0 to x: power 3 gives int t^3 / (e^t - 1) dt (entropy), power 4
    int t^4 e^t / (e^t - 1)^2 dt (heat capacity)."""
    def integrand(t):
        if t < 1e-6:
            return t * t  # both integrands behave as t^2 at 0
        if power == 3:
            return t ** 3 / math.expm1(t)
        return t ** 4 * math.exp(t) / math.expm1(t) ** 2
    h = x / steps
    total = integrand(0.0) + integrand(x)
    for k in range(1, steps):
        total += (4.0 if k % 2 else 2.0) * integrand(k * h)
    return total * h / 3.0


def lattice_entropy(temperature):
    """Debye lattice plus conduction electrons, J kg^-1 K^-1:
    3 N R [4/x^3 int_0^x t^3/(e^t - 1) dt - ln(1 - e^-x)] + gamma T per mole, x = theta_D / T."""
    x = THETA_D / temperature
    debye = 3.0 * ATOMS * R * (4.0 / x ** 3 * _debye_integral(x, 3) - math.log(-math.expm1(-x)))
    return (debye + GAMMA * temperature) / MOLAR_MASS


def lattice_heat_capacity(temperature):
    """9 N R (T/theta_D)^3 int_0^x t^4 e^t / (e^t - 1)^2 dt + gamma T per mole, J kg^-1 K^-1."""
    x = THETA_D / temperature
    debye = 9.0 * ATOMS * R / x ** 3 * _debye_integral(x, 4)
    return (debye + GAMMA * temperature) / MOLAR_MASS


def total_entropy(temperature, field, coupling=0.0):
    """Spins, lattice and electrons, J kg^-1 K^-1."""
    return entropy(temperature, field, coupling) + lattice_entropy(temperature)


def heat_capacity(temperature, field=0.0):
    """C_p = T dS/dT at constant field, J kg^-1 K^-1, exact for the mean-field magnet:
    dS_spin/dT = -R/molar mass x B_J'(x) dx/dT (d ln Z / dx = B_J)."""
    x = solve_x(temperature, field)
    spins = -R / MOLAR_MASS * x * brillouin_slope(x) * _x_slope(x, temperature, 0.0, TC)
    return temperature * spins + lattice_heat_capacity(temperature)


def adiabatic_temperature_change(temperature, field, coupling=0.0):
    """dT_ad(T, 0 -> B) in K: the T' with S(T', B) = S(T, 0), found by bisection (S rises with T
    at every field), minus T."""
    target = total_entropy(temperature, 0.0, coupling)
    low, high = temperature, temperature + 1.0
    while total_entropy(high, field, coupling) < target:
        low, high = high, high + 1.0
    for _ in range(60):
        mid = 0.5 * (low + high)
        if total_entropy(mid, field, coupling) < target:
            low = mid
        else:
            high = mid
    return 0.5 * (low + high) - temperature


if __name__ == "__main__":
    for field in (1.0, 2.0, 5.0):
        peak = max((minus_entropy_change(t, field), t) for t in range(200, 401))
        print(f"{field:g} T: peak {peak[0]:.4f} at {peak[1]} K")
