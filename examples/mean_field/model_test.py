#!/usr/bin/env python3
"""The exact model holds the thermodynamic identities every check against it relies on.

Each case compares two independent routes to one quantity: the Maxwell relation (dS/dB from the
entropy's closed form against dM/dT by implicit differentiation), Clausius-Clapeyron at the
Bean-Rodbell jump (the entropy jump against the moment jump times dB/dT_t), the heat capacity (its
closed form against T dS/dT of the entropy), and the first-order boundary at eta = 1.
"""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402


def central(function, at, step):
    return (function(at + step) - function(at - step)) / (2.0 * step)


class MaxwellRelation(unittest.TestCase):
    def test_entropy_field_slope_is_moment_temperature_slope(self):
        # (T, B, eta, Tc): ordered and paramagnetic sides of the mean-field magnet, a continuous
        # Bean-Rodbell magnet, both branches of a first-order one away from its jump, and the
        # paramagnet.
        cases = [(280.0, 1.0, 0.0, model.TC), (320.0, 2.0, 0.0, model.TC),
                 (293.0, 0.5, 0.8, model.TC), (300.0, 1.0, 2.0, model.TC),
                 (330.0, 1.0, 2.0, model.TC), (50.0, 2.0, 0.0, 0.0)]
        for temperature, field, eta, tc in cases:
            with self.subTest(T=temperature, B=field, eta=eta, tc=tc):
                ds_db = central(lambda b: model.entropy(temperature, b, eta, tc), field, 1e-4)
                dm_dt = model.moment_slope(temperature, field, eta, tc)
                self.assertAlmostEqual(ds_db / dm_dt, 1.0, delta=1e-5)


class FirstOrderTransition(unittest.TestCase):
    def test_the_moment_jumps_only_above_eta_one(self):
        for eta, jumps in [(0.98, False), (1.02, True), (1.5, True), (2.0, True)]:
            with self.subTest(eta=eta):
                self.assertEqual(model.transition(0.0, eta) is not None, jumps)

    def test_entropy_jump_obeys_clausius_clapeyron(self):
        for eta, field in [(1.5, 0.5), (2.0, 0.2), (2.0, 1.0), (2.0, 2.0)]:
            with self.subTest(eta=eta, B=field):
                t_t, m_below, m_above, ds = model.transition(field, eta)
                dt_db = central(lambda b: model.transition(b, eta)[0], field, 1e-3)
                self.assertAlmostEqual((m_below - m_above) / dt_db / ds, 1.0, delta=2e-4)

    def test_equilibrium_branch_changes_at_the_transition(self):
        t_t, m_below, m_above, _ = model.transition(1.0, 2.0)
        self.assertAlmostEqual(model.moment_per_mass(t_t - 0.01, 1.0, 2.0) / m_below, 1.0,
                               delta=1e-3)
        self.assertAlmostEqual(model.moment_per_mass(t_t + 0.01, 1.0, 2.0) / m_above, 1.0,
                               delta=1e-3)

    def test_no_jump_above_the_critical_field(self):
        self.assertIsNotNone(model.transition(3.0, 2.0))
        self.assertIsNone(model.transition(5.0, 2.0))


class FieldCycle(unittest.TestCase):
    def test_loop_area_in_x_is_the_area_between_the_branches(self):
        # On the field axis, by the trapezoid rule every 0.01 T: each of the loop's two jumps of
        # the moment (below 150 A m^2/kg) is smeared over one step, 0.75 J/kg at most each.
        temperature, top, eta = 302.0, 2.0, 1.5
        fields = [top * k / 200 for k in range(201)]
        rising = [model.rising_branch_moment(temperature, b, eta) for b in fields]
        falling = [model.falling_branch_moment(temperature, b, top, eta) for b in fields]
        area = sum(0.5 * (falling[k] - rising[k] + falling[k + 1] - rising[k + 1])
                   * (fields[k + 1] - fields[k]) for k in range(200))
        exact = model.hysteresis_loss(temperature, top, eta)
        self.assertGreater(exact, 30.0)
        self.assertAlmostEqual(area, exact, delta=1.5)
        # The branches part between the two jumps and meet outside them.
        self.assertGreater(falling[50] - rising[50], 50.0)
        self.assertEqual(falling[0], rising[0])
        self.assertEqual(falling[-1], rising[-1])

    def test_no_loop_without_metastable_states(self):
        self.assertEqual(model.hysteresis_loss(293.0, 2.0, 0.5), 0.0)   # second order
        self.assertEqual(model.hysteresis_loss(296.0, 2.0, 1.5), 0.0)   # ordered at zero field
        self.assertEqual(model.hysteresis_loss(302.0, 0.2, 1.5), 0.0)   # turned before the jump
        self.assertEqual(model.falling_branch_moment(302.0, 0.1, 0.2, 1.5),
                         model.rising_branch_moment(302.0, 0.1, 1.5))


class TemperatureSweep(unittest.TestCase):
    CASES = [(1.5, 0.5), (2.0, 1.0), (1.2, 0.1)]

    def test_the_ends_bracket_the_equilibrium_transition(self):
        for eta, field in self.CASES:
            with self.subTest(eta=eta, B=field):
                cooling_end, warming_end = model.branch_ends(field, eta)
                t_t = model.transition(field, eta)[0]
                self.assertLess(cooling_end, t_t)
                self.assertLess(t_t, warming_end)

    def test_each_branch_jumps_at_its_end_and_is_the_equilibrium_beyond(self):
        for eta, field in self.CASES:
            with self.subTest(eta=eta, B=field):
                cooling_end, warming_end = model.branch_ends(field, eta)
                t_t, m_below, m_above, _ = model.transition(field, eta)
                for t in (cooling_end - 0.01, warming_end + 0.01):
                    equilibrium = model.moment_per_mass(t, field, eta)
                    self.assertEqual(model.warming_branch_moment(t, field, eta), equilibrium)
                    self.assertEqual(model.cooling_branch_moment(t, field, eta), equilibrium)
                # Between T_t and the superheating end the warming branch is still ordered, and
                # between the supercooling end and T_t the cooling branch still disordered: each
                # lies on the far side of the equilibrium jump, and jumps at its own end.
                inside = 0.5 * (t_t + warming_end)
                self.assertGreater(model.warming_branch_moment(inside, field, eta),
                                   model.moment_per_mass(inside, field, eta))
                self.assertGreater(model.warming_branch_moment(warming_end - 0.01, field, eta),
                                   m_above)
                inside = 0.5 * (cooling_end + t_t)
                self.assertLess(model.cooling_branch_moment(inside, field, eta),
                                model.moment_per_mass(inside, field, eta))
                self.assertLess(model.cooling_branch_moment(cooling_end + 0.01, field, eta),
                                m_below)

    def test_no_hysteresis_above_the_critical_field(self):
        self.assertIsNone(model.branch_ends(2.0, 1.5))
        for t in (300.0, 305.0, 310.0):
            self.assertEqual(model.warming_branch_moment(t, 2.0, 1.5),
                             model.cooling_branch_moment(t, 2.0, 1.5))


class Paramagnet(unittest.TestCase):
    def test_curie_law_at_small_fields(self):
        temperature, field = 100.0, 1e-3
        curie = (model.N_A * model.G ** 2 * model.MU_B ** 2 * model.J * (model.J + 1.0) * field
                 / (3.0 * model.K_B * temperature) / model.MOLAR_MASS)
        self.assertAlmostEqual(model.moment_per_mass(temperature, field, tc=0.0) / curie, 1.0,
                               delta=1e-6)


class TcSpread(unittest.TestCase):
    def test_quadrature_gives_the_gaussian_moments(self):
        sigma = 10.0
        mean = model._spread_average(lambda tc: tc, sigma)
        square = model._spread_average(lambda tc: (tc - model.TC) ** 2, sigma)
        self.assertAlmostEqual(mean, model.TC, delta=1e-9)
        self.assertAlmostEqual(square / sigma ** 2, 1.0, delta=1e-6)

    def test_spread_lowers_and_widens_the_peak(self):
        plain = model.minus_entropy_change(model.TC, 1.0)
        spread = model.spread_minus_entropy_change(model.TC, 1.0, 10.0)
        self.assertLess(spread, plain)
        far = model.TC - 25.0
        self.assertGreater(model.spread_minus_entropy_change(far, 1.0, 10.0),
                           model.minus_entropy_change(far, 1.0))


class HeatCapacity(unittest.TestCase):
    def test_heat_capacity_is_temperature_times_entropy_slope(self):
        for temperature in (20.0, 150.0, 280.0, 292.0, 294.0, 330.0):
            with self.subTest(T=temperature):
                slope = central(lambda t: model.total_entropy(t, 0.0), temperature, 1e-3)
                self.assertAlmostEqual(model.heat_capacity(temperature) / (temperature * slope),
                                       1.0, delta=1e-5)

    def test_lattice_tends_to_dulong_petit(self):
        electrons = model.GAMMA * 3000.0 / model.MOLAR_MASS
        dulong_petit = 3.0 * model.ATOMS * model.R / model.MOLAR_MASS
        self.assertAlmostEqual((model.lattice_heat_capacity(3000.0) - electrons) / dulong_petit,
                               1.0, delta=1e-3)

    def test_adiabatic_change_closes_the_entropy_cycle(self):
        for temperature, field in [(280.0, 1.0), (293.0, 2.0), (310.0, 5.0)]:
            with self.subTest(T=temperature, B=field):
                change = model.adiabatic_temperature_change(temperature, field)
                self.assertGreater(change, 0.0)
                self.assertAlmostEqual(model.total_entropy(temperature + change, field),
                                       model.total_entropy(temperature, 0.0), delta=1e-9)
                # Small fields: dT_ad = T/C (-dS) to first order.
        small = model.adiabatic_temperature_change(330.0, 0.05)
        estimate = 330.0 / model.heat_capacity(330.0) * model.minus_entropy_change(330.0, 0.05)
        self.assertAlmostEqual(small / estimate, 1.0, delta=0.02)


if __name__ == "__main__":
    unittest.main()
