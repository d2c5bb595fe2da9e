// dT_ad across a first-order jump, on a magnet whose only entropy change is its jump: T_t(B) =
// 300.5 K + 5 K/T B, dM = 50 A m^2/kg, so the jump's entropy is 50 / 5 = 10 J/kg/K at every field,
// and the lattice's C_p is 500 J/kg/K. Then S(T, 0) = 500 ln T + 10 [T >= 300.5] and
// S(T, B) = 500 ln T + 10 [T >= T_t(B)]: from T below T_t(0) or at T_t(B) and above, the field
// changes nothing; from T between them, the magnet warms to T e^(10/500), or to T_t(B) where it
// would pass it (it stays in the jump, part transformed).
#include "report/analysis/first_order_adiabatic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "report/analysis/jump_counted_entropy.h"
#include "report/analysis/transition_line.h"

namespace quelvar::report {
namespace {

constexpr double kLowField = 1.0, kHighField = 2.0;
double transition_at(double field) { return 300.5 + 5.0 * field; }

struct Magnet {
  ResultTable table;
  TransitionAssessment transition;
};

// The table's rows 280 K to 330 K; its own columns (the engine's) are spikes, which the
// jump-counted curve replaces.
Magnet magnet() {
  Magnet m;
  m.table.fields = {kLowField, kHighField};
  for (int t = 280; t <= 330; ++t) m.table.temperatures.push_back(t);
  m.table.columns.assign(2, std::vector<double>(m.table.temperatures.size(), 0.0));
  m.table.columns[0][21] = m.table.columns[1][25] = 80.0;
  m.transition.verdict = "first";
  for (std::size_t k = 0; k < 2; ++k) {
    companion::MomentJump jump;
    jump.temperature = transition_at(m.table.fields[k]);
    jump.temperature_sigma = 0.03;
    jump.dm = 50.0;
    jump.dm_sigma = 0.1;
    m.transition.field_jumps.push_back({k, m.table.fields[k], jump});
  }
  const TransitionLine line(m.transition.field_jumps);
  for (std::size_t k = 0; k < 2; ++k) {
    JumpCountedEntropy curve;
    curve.temperatures = m.table.temperatures;
    for (const double t : m.table.temperatures) {
      curve.values.push_back(jump_entropy(m.transition.field_jumps, line, m.table.fields[k], t));
    }
    m.transition.jump_counted.push_back(curve);
  }
  return m;
}

HeatCapacity flat_heat_capacity(double step) {
  HeatCapacity cp;
  for (double t = 250.0; t <= 350.0 + 1e-9; t += step) {
    cp.temperatures.push_back(t);
    cp.values.push_back(500.0);
    cp.sigmas.push_back(0.0);
  }
  return cp;
}

double exact_dt_ad(double t, double field) {
  if (t < transition_at(0.0) || t >= transition_at(field)) return 0.0;
  return std::min(t * std::exp(10.0 / 500.0), transition_at(field)) - t;
}

TEST(FirstOrderAdiabatic, AddsTheLatentHeatTheCalorimeterMisses) {
  const Magnet m = magnet();
  AdiabaticReport adiabatic = compute_adiabatic_report(m.table, flat_heat_capacity(1.0), "cp");
  adiabatic.sigma = std::vector<std::vector<std::optional<double>>>();  // as if sampled
  apply_first_order_adiabatic(m.table, m.transition, adiabatic);
  ASSERT_TRUE(adiabatic.latent_heat.has_value());
  const LatentHeat& latent = *adiabatic.latent_heat;
  EXPECT_TRUE(latent.added);
  EXPECT_NEAR(latent.t_transition, 300.5, 1e-9);
  EXPECT_NEAR(latent.entropy, 10.0, 1e-9);
  EXPECT_NEAR(latent.latent_heat, 3005.0, 1e-6);
  EXPECT_NEAR(latent.cp_entropy, 0.0, 1e-9);
  for (std::size_t f = 0; f < 2; ++f) {
    for (std::size_t r = 0; r < m.table.temperatures.size(); ++r) {
      const double t = m.table.temperatures[r];
      ASSERT_TRUE(adiabatic.change.dt_ad[r][f].has_value()) << t;
      EXPECT_NEAR(*adiabatic.change.dt_ad[r][f], exact_dt_ad(t, m.table.fields[f]), 1e-6)
          << t << " K, " << m.table.fields[f] << " T";
    }
  }
  // 1 T: from 301 K the magnet would reach 307.08 K, beyond T_t = 305.5 K: it stops there.
  ASSERT_TRUE(adiabatic.peaks[0].value.has_value());
  EXPECT_NEAR(*adiabatic.peaks[0].value, 4.5, 1e-6);
  EXPECT_NEAR(*adiabatic.peaks[1].value, exact_dt_ad(304.0, kHighField), 1e-6);
  EXPECT_FALSE(adiabatic.sigma.has_value());  // the samples were of the engine's table
  EXPECT_NE(adiabatic.change.reasons.front().find("the latent heat 3005 J/kg is added"),
            std::string::npos)
      << adiabatic.change.reasons.front();
}

// A calorimeter that holds the jump (a peak of C_p whose excess is the jump's 10 J/kg/K): nothing
// is added, and the report says what C_p holds.
TEST(FirstOrderAdiabatic, AddsNothingWhereTheHeatCapacityHoldsTheJump) {
  const Magnet m = magnet();
  HeatCapacity cp = flat_heat_capacity(0.5);
  for (std::size_t k = 0; k < cp.temperatures.size(); ++k) {
    if (cp.temperatures[k] == 300.5) cp.values[k] += 2.0 * 10.0 * 300.5;  // a 1 K wide triangle
  }
  AdiabaticReport adiabatic = compute_adiabatic_report(m.table, cp, "cp");
  apply_first_order_adiabatic(m.table, m.transition, adiabatic);
  ASSERT_TRUE(adiabatic.latent_heat.has_value());
  EXPECT_FALSE(adiabatic.latent_heat->added);
  EXPECT_NEAR(adiabatic.latent_heat->cp_entropy, 10.0, 0.05);
  EXPECT_NE(adiabatic.change.reasons.front().find("no latent heat is added"), std::string::npos);
}

// Without the jump-counted curve (the run's curves not read), the cells whose span meets the
// transition are no result, and so are the peaks that may lie among them.
TEST(FirstOrderAdiabatic, CellsNearTheTransitionAreNoResultWhereItCannotBeDone) {
  Magnet m = magnet();
  m.transition.jump_counted.clear();
  AdiabaticReport adiabatic = compute_adiabatic_report(m.table, flat_heat_capacity(1.0), "cp");
  apply_first_order_adiabatic(m.table, m.transition, adiabatic);
  EXPECT_FALSE(adiabatic.latent_heat.has_value());
  for (std::size_t f = 0; f < 2; ++f) {
    EXPECT_FALSE(adiabatic.peaks[f].value.has_value()) << f;
    for (std::size_t r = 0; r < m.table.temperatures.size(); ++r) {
      const double t = m.table.temperatures[r];
      // The window: T_t(0) to T_t(2 T), a row wider each side; far from it the cells stand.
      if (t >= 300.0 && t <= 311.0) {
        EXPECT_FALSE(adiabatic.change.dt_ad[r][f].has_value()) << t;
      }
      if (t <= 285.0 || t >= 320.0) {
        EXPECT_TRUE(adiabatic.change.dt_ad[r][f].has_value()) << t;
      }
    }
  }
  bool said = false;
  for (const std::string& reason : adiabatic.change.reasons) {
    said = said || reason.find("a first-order transition lies between 300.50 K and 310.50 K") !=
                       std::string::npos;
  }
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace quelvar::report
