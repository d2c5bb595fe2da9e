// The adiabatic temperature change on heat capacities and tables whose answer is known in closed
// form: with C_p = c (constant) S(T, 0) = c ln(T / T0), so a constant -dS_M = d gives
// T' = T e^(d/c); with C_p = b T (electrons alone) S = b (T - T0), so T' = T + d / b.
#include "report/adiabatic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "report/normal_draws.h"

namespace quelvar::report {
namespace {

HeatCapacity heat_capacity_of(double from, double to, double step,
                              const std::function<double(double)>& value) {
  HeatCapacity heat_capacity;
  for (double t = from; t <= to + 1e-9; t += step) {
    heat_capacity.temperatures.push_back(t);
    heat_capacity.values.push_back(value(t));
    heat_capacity.sigmas.push_back(0.0);
  }
  return heat_capacity;
}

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

TEST(DrawHeatCapacity, EachPointFromItsSigmaOnTheSamplesOwnGenerator) {
  HeatCapacity heat_capacity = heat_capacity_of(200, 240, 10, [](double) { return 500.0; });
  heat_capacity.sigmas = {5, 0, 5, 5, 5};
  const HeatCapacity drawn = draw_heat_capacity(heat_capacity, 7, 3);
  // The draws of NormalDraws(7, 3) for the heat capacity, one per point, also where sigma is 0.
  NormalDraws draws(7, 3, DrawStream::heat_capacity);
  for (std::size_t i = 0; i < drawn.values.size(); ++i) {
    const double draw = draws.next();
    EXPECT_EQ(drawn.values[i], i == 1 ? 500.0 : 500.0 + 5.0 * draw) << i;
  }
  EXPECT_EQ(drawn.temperatures, heat_capacity.temperatures);
  EXPECT_EQ(draw_heat_capacity(heat_capacity, 7, 3).values, drawn.values);
  EXPECT_NE(draw_heat_capacity(heat_capacity, 7, 4).values, drawn.values);
  EXPECT_NE(draw_heat_capacity(heat_capacity, 8, 3).values, drawn.values);
  // Not the moments' draws of the same sample: the two errors are independent.
  EXPECT_NE(NormalDraws(7, 3).next(), NormalDraws(7, 3, DrawStream::heat_capacity).next());
}

// Only C_p varies (the samples' tables are the nominal one): C_p straight between 500 +- 5 at
// 200 K and 500 +- 5 at 400 K, the two drawn independently. Over [T, T'] (a few K) C_p is about
// C = w1 c1 + w2 c2 with w1 = (400 - Tm) / 200, w2 = 1 - w1 (Tm the middle of [T, T']), so
// dT_ad = T (e^(d/C) - 1), and by propagation sigma = T e^(d/c) d / c^2 * 5 sqrt(w1^2 + w2^2).
// Fields: d = 2 and 4. Rows 250, 260, 270, 298.8 and 300 K; at 300 K T' passes the table's end,
// and so it does at 298.8 K with d = 4, while with d = 2, T' = 299.9976 K is within it by 0.0024 K
// against a spread of 0.0085 K: some samples lose that cell, so it has no sigma.
TEST(AdiabaticAccumulator, SigmaOfTheHeatCapacitysErrorFollowsByPropagation) {
  HeatCapacity heat_capacity = heat_capacity_of(200, 400, 200, [](double) { return 500.0; });
  heat_capacity.sigmas = {5, 5};
  ResultTable table;
  table.fields = {1, 2};
  table.temperatures = {250, 260, 270, 298.8, 300};
  table.columns = {std::vector<double>(5, 2.0), std::vector<double>(5, 4.0)};
  AdiabaticReport report = compute_adiabatic_report(table, heat_capacity, "stand-in");
  ASSERT_TRUE(report.change.dt_ad[3][0]);   // within the table by 0.0024 K
  ASSERT_FALSE(report.change.dt_ad[3][1]);  // beyond it
  ASSERT_FALSE(report.change.dt_ad[4][0]);

  AdiabaticAccumulator accumulator(report, 11);
  constexpr std::size_t kSamples = 2000;  // sigma within 1.6 % (its standard error)
  for (std::size_t sample = 0; sample < kSamples; ++sample) accumulator.add(sample, table);
  accumulator.finish(&report);
  ASSERT_TRUE(report.sigma);
  const auto& sigma = *report.sigma;
  ASSERT_EQ(sigma.size(), 5u);
  for (std::size_t f = 0; f < 2; ++f) {
    const double d = table.columns[f][0];
    for (std::size_t r = 0; r < 3; ++r) {
      const double t = table.temperatures[r];
      const double middle = t * (1 + 0.5 * std::expm1(d / 500));
      const double w1 = (400 - middle) / 200, w2 = 1 - w1;
      const double expected =
          t * std::exp(d / 500) * d / (500.0 * 500.0) * 5 * std::sqrt(w1 * w1 + w2 * w2);
      ASSERT_TRUE(sigma[r][f]) << t << " K, field " << f;
      EXPECT_NEAR(*sigma[r][f], expected, 0.06 * expected) << t << " K, field " << f;
    }
    EXPECT_FALSE(sigma[4][f]);  // known in no sample
  }
  EXPECT_FALSE(sigma[3][0]);  // known in some samples only
  EXPECT_FALSE(sigma[3][1]);
  // With d = 4 every sample's peak is its 270 K cell: the peak's sigma is that cell's.
  ASSERT_EQ(report.peak_sigma.size(), 2u);
  ASSERT_TRUE(report.peak_sigma[1]);
  EXPECT_DOUBLE_EQ(*report.peak_sigma[1], *sigma[2][1]);
  // With d = 2 the peak jumps between 298.8 K and 270 K: its sigma is far beyond a cell's.
  ASSERT_TRUE(report.peak_sigma[0]);
  EXPECT_GT(*report.peak_sigma[0], 3 * *sigma[2][0]);
}

}  // namespace
}  // namespace quelvar::report
