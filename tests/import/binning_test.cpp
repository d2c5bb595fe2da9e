#include "import/binning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quelvar::importer {
namespace {

TEST(Binning, A180PointSweepBecomes50Bins) {
  // 250 K to 339.5 K in 0.5 K steps, given in cooling order; moment = temperature / 100.
  std::vector<CurvePoint> points;
  for (int k = 179; k >= 0; --k) {
    const double t = 250.0 + 0.5 * k;
    points.push_back({t, t / 100.0, 0.002, 1000.0 + (k % 2), 1});
  }
  bool binned = false;
  const auto written = points_to_write(points, binned);
  EXPECT_TRUE(binned);
  ASSERT_EQ(written.size(), 50u);
  // The oracle: each bin of width 89.5 / 50 K holds the points it covers; recompute its means.
  const double width = 89.5 / 50.0;
  std::int64_t total = 0;
  for (size_t b = 0; b < written.size(); ++b) {
    double sum_t = 0, n = 0;
    for (int k = 0; k < 180; ++k) {
      const double t = 250.0 + 0.5 * k;
      const size_t bin = std::min<size_t>(49, static_cast<size_t>((t - 250.0) / width));
      if (bin == b) {
        sum_t += t;
        n += 1;
      }
    }
    EXPECT_EQ(written[b].raw_points, static_cast<std::int64_t>(n));
    EXPECT_NEAR(written[b].temperature, sum_t / n, 1e-12);
    EXPECT_NEAR(written[b].moment, sum_t / n / 100.0, 1e-14);
    // The standard error of a mean of n points of error s: sqrt(n s^2) / n = s / sqrt(n).
    EXPECT_NEAR(written[b].moment_error, 0.002 / std::sqrt(n), 1e-15);
    if (b > 0) {
      EXPECT_GT(written[b].temperature, written[b - 1].temperature);
    }
    total += written[b].raw_points;
  }
  EXPECT_EQ(total, 180);
}

TEST(Binning, EmptyBinsAreDropped) {
  // 60 points: 55 from 300 K to 301 K, 5 from 349 K to 350 K; bins of 1 K: the first and the
  // last bins hold them all (350 K closes the last bin), the 48 between stay empty.
  std::vector<CurvePoint> points;
  for (int k = 0; k < 55; ++k) points.push_back({300.0 + k / 55.0, 1.0, 0.0, 0.0, 1});
  for (int k = 0; k < 5; ++k) points.push_back({349.0 + k / 4.0, 2.0, 0.0, 0.0, 1});
  bool binned = false;
  const auto written = points_to_write(points, binned);
  EXPECT_TRUE(binned);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].raw_points, 55);
  EXPECT_EQ(written[1].raw_points, 5);
  EXPECT_EQ(written[1].temperature, 349.5);
}

TEST(Binning, FewPointsAreSortedNotBinned) {
  std::vector<CurvePoint> points = {{302, 3, 0.1, 0, 1}, {300, 1, 0.1, 0, 1}, {301, 2, 0.1, 0, 1}};
  bool binned = true;
  const auto written = points_to_write(points, binned);
  EXPECT_FALSE(binned);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].temperature, 300.0);
  EXPECT_EQ(written[2].moment, 3.0);
}

TEST(Binning, EqualSinglePrecisionTemperaturesAreOnePoint) {
  // 300 and 300 + 1e-6 are one single-precision value: the reading program would divide by a
  // zero temperature difference, so they become one point with both behind it.
  std::vector<CurvePoint> points = {
      {300.0, 1.0, 0.3, 0, 1}, {300.000001, 3.0, 0.4, 0, 1}, {301.0, 5.0, std::nan(""), 0, 1}};
  bool binned = false;
  const auto written = points_to_write(points, binned);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].raw_points, 2);
  EXPECT_EQ(written[0].moment, 2.0);
  EXPECT_NEAR(written[0].moment_error, 0.25, 1e-15);  // sqrt(0.09 + 0.16) / 2
  EXPECT_TRUE(std::isnan(written[1].moment_error));   // unknown stays unknown
}

}  // namespace
}  // namespace quelvar::importer
