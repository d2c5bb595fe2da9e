// The adiabatic temperature change on heat capacities and tables whose answer is known in closed
// form: with C_p = c (constant) S(T, 0) = c ln(T / T0), so a constant -dS_M = d gives
// T' = T e^(d/c); with C_p = b T (electrons alone) S = b (T - T0), so T' = T + d / b.
#include "report/analysis/adiabatic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "../heat_capacity_of.h"
namespace quelvar::report {
namespace {

// One column per entry of `fields`, each -dS_M = value(T, field).
ResultTable table_of(double from, double to, double step, const std::vector<double>& fields,
                     const std::function<double(double, double)>& value) {
  ResultTable table;
  table.fields = fields;
  table.columns.resize(fields.size());
  for (double t = from; t <= to + 1e-9; t += step) {
    table.temperatures.push_back(t);
    for (std::size_t f = 0; f < fields.size(); ++f) table.columns[f].push_back(value(t, fields[f]));
  }
  return table;
}

TEST(ZeroFieldEntropy, IntegratesStraightHeatCapacitiesExactly) {
  // C = 2 + 3 T between its points: the integral from 10 K is 2 ln(T/10) + 3 (T - 10).
  const HeatCapacity heat_capacity =
      heat_capacity_of(10, 50, 10, [](double t) { return 2 + 3 * t; });
  const ZeroFieldEntropy entropy(heat_capacity);
  for (const double t : {10.0, 12.5, 30.0, 47.0, 50.0})
    EXPECT_NEAR(entropy.at(t), 2 * std::log(t / 10) + 3 * (t - 10), 1e-12) << t;
}

TEST(AdiabaticChange, MatchesClosedForms) {
  struct Case {
    const char* why;
    std::function<double(double)> heat_capacity;
    double d;  // the constant -dS_M
    std::function<double(double)> expected;
  };
  const Case cases[] = {
      {"constant heat capacity: T' = T e^(d/c)", [](double) { return 400.0; }, 8.0,
       [](double t) { return t * std::expm1(8.0 / 400.0); }},
      {"heat capacity b T: T' = T + d / b", [](double t) { return 1.5 * t; }, 6.0,
       [](double) { return 6.0 / 1.5; }},
      {"inverse effect (-dS_M below zero): the material cools, T' = T e^(d/c)",
       [](double) { return 400.0; }, -8.0, [](double t) { return t * std::expm1(-8.0 / 400.0); }},
  };
  for (const Case& c : cases) {
    const HeatCapacity heat_capacity = heat_capacity_of(200, 400, 1, c.heat_capacity);
    const ResultTable table = table_of(250, 350, 2, {1.0}, [&](double, double) { return c.d; });
    const AdiabaticChange change = compute_adiabatic_change(table, heat_capacity);
    std::size_t beyond = 0;
    for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
      const double t = table.temperatures[r], t_prime = t + c.expected(t);
      // T' must lie within the table (250 K to 350 K) as well.
      if (t_prime > 350.0 || t_prime < 250.0) {
        EXPECT_FALSE(change.dt_ad[r][0].has_value()) << c.why << " at " << t;
        ++beyond;
        continue;
      }
      ASSERT_TRUE(change.dt_ad[r][0].has_value()) << c.why << " at " << t;
      EXPECT_NEAR(*change.dt_ad[r][0], c.expected(t), 1e-9) << c.why << " at " << t;
    }
    EXPECT_EQ(change.reasons.size(), beyond > 0 ? 1u : 0u) << c.why;
  }
}

TEST(AdiabaticChange, CrossesAJumpOfTheHeatCapacity) {
  // C = 300 below 300 K and 600 above, the step within 0.01 K (a transition's peak): from 290 K
  // with d = 12, the entropy gained up to 300 K is 300 ln(300/290) = 10.17 < 12, so T' lies above
  // 300 K where 600 ln(T'/300) = 12 - 300 ln(300/290), up to the step's own small share.
  HeatCapacity heat_capacity = heat_capacity_of(250, 299, 1, [](double) { return 300.0; });
  heat_capacity.temperatures.push_back(299.99);
  heat_capacity.values.push_back(300.0);
  heat_capacity.sigmas.push_back(0.0);
  for (double t = 300; t <= 350; t += 1) {
    heat_capacity.temperatures.push_back(t);
    heat_capacity.values.push_back(600.0);
    heat_capacity.sigmas.push_back(0.0);
  }
  const ResultTable table = table_of(280, 340, 10, {1.0}, [](double, double) { return 12.0; });
  const AdiabaticChange change = compute_adiabatic_change(table, heat_capacity);
  const double gained_below = 300.0 * std::log(299.99 / 290.0) + 450.0 * std::log(300.0 / 299.99);
  const double expected = 300.0 * std::exp((12.0 - gained_below) / 600.0) - 290.0;
  ASSERT_TRUE(change.dt_ad[1][0].has_value());
  EXPECT_NEAR(*change.dt_ad[1][0], expected, 1e-3);  // the step is straight: ~1e-6 K from this
}

TEST(AdiabaticChange, NothingIsExtrapolated) {
  // Heat capacity 260..330 K, table 250..350 K, d = 40 with C = 400: T' = T e^0.1 passes 330 K
  // from 300 K on (331.6 K), and rows below 260 K or above 330 K have no heat capacity.
  const HeatCapacity heat_capacity = heat_capacity_of(260, 330, 1, [](double) { return 400.0; });
  const ResultTable table =
      table_of(250, 350, 10, {1.0, 2.0}, [](double, double b) { return b == 1.0 ? 40.0 : 0.0; });
  const AdiabaticChange change = compute_adiabatic_change(table, heat_capacity);
  const double rows[] = {250, 260, 270, 280, 290, 300, 310, 320, 330, 340, 350};
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    const double t = rows[r];
    const bool known = t >= 260 && t * std::exp(40.0 / 400.0) <= 330;
    EXPECT_EQ(change.dt_ad[r][0].has_value(), known) << t;
    // A zero entropy change moves nothing, wherever the heat capacity is known.
    EXPECT_EQ(change.dt_ad[r][1].has_value(), t >= 260 && t <= 330) << t;
  }
  ASSERT_EQ(change.reasons.size(), 2u);
  EXPECT_NE(change.reasons[0].find("260 K to 330 K"), std::string::npos) << change.reasons[0];
  EXPECT_NE(change.reasons[1].find("1 T: from 300 K on, at 4 temperature(s)"), std::string::npos)
      << change.reasons[1];
}

TEST(AdiabaticChange, PeaksAreTheLargestKnownCells) {
  const HeatCapacity heat_capacity = heat_capacity_of(200, 400, 1, [](double) { return 400.0; });
  // A bump of -dS_M at 300 K, twice as high at 2 T.
  const ResultTable table = table_of(260, 340, 1, {1.0, 2.0}, [](double t, double b) {
    return b * 5.0 * std::exp(-(t - 300) * (t - 300) / 200.0);
  });
  const std::vector<AdiabaticPeak> peaks =
      adiabatic_peaks(compute_adiabatic_change(table, heat_capacity));
  ASSERT_EQ(peaks.size(), 2u);
  for (std::size_t f = 0; f < 2; ++f) {
    const double scale = table.fields[f];
    ASSERT_TRUE(peaks[f].value && peaks[f].temperature);
    // dT_ad ~ T / C (-dS): about 300/400 * 5 b, largest a little below 300 K, where T' reaches
    // the bump's top.
    EXPECT_NEAR(*peaks[f].value, 0.75 * 5.0 * scale, 0.1 * scale);
    EXPECT_LE(*peaks[f].temperature, 300.0);
    EXPECT_GE(*peaks[f].temperature, 290.0);
  }
}

}  // namespace
}  // namespace quelvar::report
