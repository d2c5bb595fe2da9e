// The heat capacity's part of a run's samples: each sample's own draws of C_p, and the spread of
// dT_ad that they give, against the propagation of the heat capacity's error.
#include "report/sampling/adiabatic_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "../heat_capacity_of.h"
#include "report/sampling/normal_draws.h"

namespace quelvar::report {
namespace {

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
