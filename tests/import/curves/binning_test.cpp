#include "import/curves/binning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "import/curves/bin_mean.h"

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
  BinWidths widths;
  const auto written = points_to_write(points, binned, widths);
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

TEST(Binning, AJumpIsAnEdgeWithEqualWidthsOnEachSide) {
  // 801 points 0.25 K apart from 200 K to 400 K; the moment drops by 1 between the two points
  // around the jump and follows one straight line on each side, so a bin that holds points of
  // both sides has a mean off both lines.
  const struct {
    const char* name;
    std::optional<double> jump;
    size_t bins_below;  // round(50 x share of the range), at least 1 and at most 49
  } cases[] = {
      {"in the middle", 300.125, 25},     // 100.125 / 200 x 50 = 25.03
      {"a third of the way", 266.6, 17},  // 16.65
      {"next to the lowest point", 200.1, 1}, {"next to the highest point", 399.9, 49},
      {"outside the range", 450.0, 0},        {"none", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const double cut = c.jump.value_or(1e9);
    const auto branch = [&](double t) { return (t < cut ? 2.0 : 1.0) + 0.001 * (t - 300.0); };
    std::vector<CurvePoint> points;
    for (int k = 0; k <= 800; ++k) {
      const double t = 200.0 + 0.25 * k;
      points.push_back({t, branch(t), 0.001, 1e4, 1});
    }
    BinWidths widths;
    const auto edges = equal_width_edges(200.0, 400.0, c.jump, widths);
    ASSERT_EQ(edges.size(), kMostPoints + 1) << c.name;
    EXPECT_EQ(edges.front(), 200.0) << c.name;
    EXPECT_EQ(edges.back(), 400.0) << c.name;
    if (c.bins_below == 0) {
      EXPECT_EQ(widths.narrowest, 4.0) << c.name;
      EXPECT_EQ(widths.widest, 4.0) << c.name;
    } else {
      EXPECT_EQ(edges[c.bins_below], *c.jump) << c.name;
      const double below = (*c.jump - 200.0) / static_cast<double>(c.bins_below);
      const double above = (400.0 - *c.jump) / static_cast<double>(kMostPoints - c.bins_below);
      for (size_t k = 0; k < kMostPoints; ++k) {
        EXPECT_NEAR(edges[k + 1] - edges[k], k < c.bins_below ? below : above, 1e-9)
            << c.name << " " << k;
      }
      EXPECT_DOUBLE_EQ(widths.narrowest, std::min(below, above)) << c.name;
      EXPECT_DOUBLE_EQ(widths.widest, std::max(below, above)) << c.name;
    }
    bool binned = false;
    const auto written = points_to_write(points, binned, widths, c.jump);
    EXPECT_TRUE(binned) << c.name;
    for (const CurvePoint& p : written) {
      EXPECT_NEAR(p.moment, branch(p.temperature), 1e-9) << c.name << " " << p.temperature;
    }
  }
}

TEST(Binning, EmptyBinsAreDropped) {
  // 60 points: 55 from 300 K to 301 K, 5 from 349 K to 350 K; bins of 1 K: the first and the
  // last bins hold them all (350 K closes the last bin), the 48 between stay empty.
  std::vector<CurvePoint> points;
  for (int k = 0; k < 55; ++k) points.push_back({300.0 + k / 55.0, 1.0, 0.0, 0.0, 1});
  for (int k = 0; k < 5; ++k) points.push_back({349.0 + k / 4.0, 2.0, 0.0, 0.0, 1});
  bool binned = false;
  BinWidths widths;
  const auto written = points_to_write(points, binned, widths);
  EXPECT_TRUE(binned);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].raw_points, 55);
  EXPECT_EQ(written[1].raw_points, 5);
  EXPECT_EQ(written[1].temperature, 349.5);
}

TEST(Binning, FewPointsAreSortedNotBinned) {
  std::vector<CurvePoint> points = {{302, 3, 0.1, 0, 1}, {300, 1, 0.1, 0, 1}, {301, 2, 0.1, 0, 1}};
  bool binned = true;
  BinWidths widths;
  const auto written = points_to_write(points, binned, widths);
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
  BinWidths widths;
  const auto written = points_to_write(points, binned, widths);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].raw_points, 2);
  EXPECT_EQ(written[0].moment, 2.0);
  EXPECT_NEAR(written[0].moment_error, 0.25, 1e-15);  // sqrt(0.09 + 0.16) / 2
  EXPECT_TRUE(std::isnan(written[1].moment_error));   // unknown stays unknown
}

// Bins whose errors are estimated from their scatter, with the answers worked by hand: residuals
// (d, -2d, d) at evenly spaced temperatures are orthogonal to every straight line, so they are the
// residuals about the fitted line.
TEST(BinErrors, EstimatedFromScatterAboutALine) {
  const double nan = std::nan("");
  const double d = 0.001;
  struct Case {
    const char* what;
    std::vector<CurvePoint> points;
    double squared_residuals;
    std::int64_t freedom;
  };
  const std::vector<Case> cases = {
      {"three points about a line",
       {{300, 1.0 + d, nan, 0, 1}, {301, 1.01 - 2 * d, 0.0, 0, 1}, {302, 1.02 + d, nan, 0, 1}},
       6 * d * d,
       1},
      // Weighted by the points behind each: mean (300.75, 1/4), slope 1/11, residuals -2/11,
      // 8/11, -4/11, so 2 * 4/121 + 64/121 + 16/121 = 8/11.
      {"points standing for several",
       {{300, 0.0, nan, 0, 2}, {301, 1.0, nan, 0, 1}, {302, 0.0, nan, 0, 1}},
       8.0 / 11.0,
       1},
      {"one temperature: scatter about the mean",
       {{300, 1.0, nan, 0, 1}, {300, 2.0, nan, 0, 1}, {300, 3.0, nan, 0, 1}},
       2.0,
       2},
      {"two points: too few", {{300, 1.0, nan, 0, 1}, {301, 5.0, nan, 0, 1}}, 0.0, 0},
  };
  for (const Case& c : cases) {
    const BinMean bin = bin_mean(c.points);
    EXPECT_EQ(bin.point.error_kind, ErrorKind::none) << c.what;
    EXPECT_TRUE(std::isnan(bin.point.moment_error)) << c.what;
    EXPECT_NEAR(bin.squared_residuals, c.squared_residuals, 1e-15) << c.what;
    EXPECT_EQ(bin.freedom, c.freedom) << c.what;
  }
  // Each bin's own scatter where it has some; the two-point bin takes the pool of the others:
  // (6 d^2 + 8/11 + 2) / (1 + 1 + 2) per raw point, over its 2 points.
  std::vector<BinMean> bins;
  for (const Case& c : cases) bins.push_back(bin_mean(c.points));
  const std::vector<CurvePoint> settled = settle_errors(bins);
  const double expected[] = {std::sqrt(6 * d * d / 3), std::sqrt(8.0 / 11.0 / 4),
                             std::sqrt(2.0 / 2 / 3),
                             std::sqrt((6 * d * d + 8.0 / 11.0 + 2.0) / 4 / 2)};
  for (size_t i = 0; i < settled.size(); ++i) {
    EXPECT_EQ(settled[i].error_kind, ErrorKind::estimated) << cases[i].what;
    EXPECT_NEAR(settled[i].moment_error, expected[i], 1e-15) << cases[i].what;
  }
  // Alone, the two-point bin has nothing to estimate from.
  const std::vector<CurvePoint> alone = settle_errors({bins.back()});
  EXPECT_EQ(alone[0].error_kind, ErrorKind::none);
  EXPECT_TRUE(std::isnan(alone[0].moment_error));
}

TEST(BinErrors, MeasuredWhenEveryPointHasOne) {
  const BinMean measured =
      bin_mean(std::vector<CurvePoint>{{300, 1, 0.3, 0, 1}, {301, 2, 0.4, 0, 1}});
  EXPECT_EQ(measured.point.error_kind, ErrorKind::measured);
  EXPECT_NEAR(measured.point.moment_error, 0.25, 1e-15);  // sqrt(0.09 + 0.16) / 2
  // Means already estimated combine the same way, but stay estimated.
  CurvePoint estimated{302, 3, 0.4, 0, 1};
  estimated.error_kind = ErrorKind::estimated;
  const BinMean mixed = bin_mean(std::vector<CurvePoint>{{301, 2, 0.3, 0, 1}, estimated});
  EXPECT_EQ(mixed.point.error_kind, ErrorKind::estimated);
  EXPECT_NEAR(mixed.point.moment_error, 0.25, 1e-15);
  // A zero error is no error: the bin's error is then estimated.
  const BinMean zero = bin_mean(
      std::vector<CurvePoint>{{300, 1, 0.3, 0, 1}, {301, 2, 0.0, 0, 1}, {302, 2, 0.3, 0, 1}});
  EXPECT_EQ(zero.point.error_kind, ErrorKind::none);
  EXPECT_EQ(zero.freedom, 1);
}

TEST(BinErrors, EstimatesFollowTheNoiseOfACurveWithoutErrors) {
  // 800 points with Gaussian noise 0.01 and no error column, binned by 16: every bin's estimate is
  // about 0.01 / 4; their mean is within a few percent (each has 14 degrees of freedom).
  std::mt19937 random(16);
  std::normal_distribution<double> noise(0.0, 0.01);
  std::vector<CurvePoint> points;
  for (int k = 0; k < 800; ++k) {
    const double t = 200.0 + 0.25 * k;
    points.push_back(
        {t, 5.0 - 0.01 * t + 1e-5 * (t - 300) * (t - 300) + noise(random), 0.0, 1e4, 1});
  }
  bool binned = false;
  BinWidths widths;
  const auto written = points_to_write(points, binned, widths);
  ASSERT_EQ(written.size(), 50u);
  double sum = 0.0;
  for (const CurvePoint& p : written) {
    EXPECT_EQ(p.error_kind, ErrorKind::estimated);
    sum += p.moment_error;
  }
  EXPECT_NEAR(sum / 50.0 / (0.01 / 4.0), 1.0, 0.08);
  // The same curve not binned (50 points) has no error to give.
  points.resize(50);
  const auto unbinned = points_to_write(points, binned, widths);
  EXPECT_FALSE(binned);
  for (const CurvePoint& p : unbinned) EXPECT_EQ(p.error_kind, ErrorKind::none);
}

}  // namespace
}  // namespace quelvar::importer
