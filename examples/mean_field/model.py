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

    x = [g muB J B + 3J/(J+1) kB Tc (m + (9/10) ((2J+1)^4 - 1) / (2(J+1))^4 * eta * m^3)] / (kB T).

The factor before eta (0.5617 for J = 7/2) is the one of the Bean-Rodbell model, in which eta = 1
separates second-order (eta < 1) from first-order transitions; up to eta < 1 the transition stays
continuous at Tc and steepens as eta grows. `moment_slope` is the exact dM/dT of either form, by
implicit differentiation of the self-consistency.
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
# Bean-Rodbell: eta multiplies this times m^3 in the molecular field (eta = 1: first order begins).
_BEAN_RODBELL = 0.9 * ((2.0 * J + 1.0) ** 4 - 1.0) / (2.0 * (J + 1.0)) ** 4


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


def solve_x(temperature, field, coupling=0.0):
    """The self-consistent x >= 0 at (T, B); `coupling` is the Bean-Rodbell eta (0 for the plain
    mean-field magnet, below 1 for a continuous transition). Bisection to the last bit."""
    a = G * MU_B * J * field / (K_B * temperature)
    b = _WEISS * TC / temperature
    cubic = _BEAN_RODBELL * coupling

    def excess(x):
        m = brillouin(x)
        return x - a - b * (m + cubic * m ** 3)

    low = max(a, 1e-12)
    high = a + b * (1.0 + cubic) + 1.0
    if excess(low) >= 0.0:
        return a if field > 0.0 else 0.0
    for _ in range(200):
        mid = 0.5 * (low + high)
        if mid <= low or mid >= high:
            break
        if excess(mid) < 0.0:
            low = mid
        else:
            high = mid
    return 0.5 * (low + high)


def moment_per_mass(temperature, field, coupling=0.0):
    """M in A m^2 kg^-1 (numerically equal to emu/g)."""
    return _SATURATION * brillouin(solve_x(temperature, field, coupling))


def moment_slope(temperature, field, coupling=0.0):
    """dM/dT at constant field in A m^2 kg^-1 K^-1, exact: with F(x, T) = x - a - b f(B_J(x)),
    a and b proportional to 1/T and f(m) = m + c m^3, dF/dT = -x/T at the solution, so
    dx/dT = -(x/T) / (1 - b f'(m) B_J'(x))."""
    x = solve_x(temperature, field, coupling)
    b = _WEISS * TC / temperature
    m = brillouin(x)
    cubic = _BEAN_RODBELL * coupling
    slope = brillouin_slope(x)
    dx_dt = -(x / temperature) / (1.0 - b * (1.0 + 3.0 * cubic * m * m) * slope)
    return _SATURATION * slope * dx_dt


def entropy(temperature, field, coupling=0.0):
    """Magnetic entropy per mass, J kg^-1 K^-1 (R ln(2J+1) per mole at x = 0).
    For the plain mean-field magnet only: the Bean-Rodbell term changes the entropy as well."""
    x = solve_x(temperature, field, coupling)
    if x < 1e-8:
        return R / MOLAR_MASS * math.log(2.0 * J + 1.0)
    a = (2.0 * J + 1.0) / (2.0 * J)
    b = 1.0 / (2.0 * J)
    return R / MOLAR_MASS * (_log_sinh(a * x) - _log_sinh(b * x) - x * brillouin(x))


def minus_entropy_change(temperature, field):
    """-dS_M(T, 0 -> B) = S(T, 0) - S(T, B), J kg^-1 K^-1."""
    return entropy(temperature, 0.0) - entropy(temperature, field)


if __name__ == "__main__":
    for field in (1.0, 2.0, 5.0):
        peak = max((minus_entropy_change(t, field), t) for t in range(200, 401))
        print(f"{field:g} T: peak {peak[0]:.4f} at {peak[1]} K")
