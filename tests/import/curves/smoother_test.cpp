#include "import/curves/smoother.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

namespace quelvar::importer {
namespace {

// The fit and the influence matrix's trace by dense linear algebra: the reference the banded
// factorisation must reproduce.
struct DenseFit {
  Eigen::VectorXd values;
  double trace = 0.0;
};

DenseFit dense_fit(const std::vector<double>& x, const std::vector<double>& y,
                   const std::vector<double>& w, double lambda) {
  const Eigen::Index n = static_cast<Eigen::Index>(x.size());
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(n - 2, n);
  for (Eigen::Index i = 0; i + 2 < n; ++i) {
    const double h0 = x[i + 1] - x[i], h1 = x[i + 2] - x[i + 1], span = x[i + 2] - x[i];
    d(i, i) = 1.0 / (h0 * span);
    d(i, i + 1) = -1.0 / (h0 * h1);
    d(i, i + 2) = 1.0 / (h1 * span);
  }
  const Eigen::VectorXd weights = Eigen::Map<const Eigen::VectorXd>(w.data(), n);
  const Eigen::MatrixXd a = Eigen::MatrixXd(weights.asDiagonal()) + lambda * d.transpose() * d;
  const Eigen::MatrixXd influence = a.ldlt().solve(Eigen::MatrixXd(weights.asDiagonal()));
  return {influence * Eigen::Map<const Eigen::VectorXd>(y.data(), n), influence.trace()};
}

// The weighted least-squares straight line, from its normal equations.
std::vector<double> weighted_line(const std::vector<double>& x, const std::vector<double>& y,
                                  const std::vector<double>& w) {
  double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sw += w[i];
    sx += w[i] * x[i];
    sy += w[i] * y[i];
    sxx += w[i] * x[i] * x[i];
    sxy += w[i] * x[i] * y[i];
  }
  const double slope = (sw * sxy - sx * sy) / (sw * sxx - sx * sx);
  const double intercept = (sy - slope * sx) / sw;
  std::vector<double> line;
  for (double t : x) line.push_back(intercept + slope * t);
  return line;
}

struct Series {
  const char* what;
  std::vector<double> x, y, w;
};

const std::vector<Series>& short_series() {
  static const std::vector<Series> series = {
      {"even, unit weights", {0, 1, 2, 3, 4}, {1, 3, 2, 5, 4}, {1, 1, 1, 1, 1}},
      {"uneven, weighted",
       {300, 300.5, 302, 302.25, 305, 306},
       {9, 8.5, 7, 7.2, 4, 3.8},
       {4, 1, 0.25, 2, 1, 9}},
      {"three points", {10, 11, 13}, {2, 5, 1}, {1, 2, 3}},
  };
  return series;
}

TEST(Smoother, NoPenaltyGivesTheData) {
  for (const Series& s : short_series()) {
    const Smoothing fit = smooth_at(s.x, s.y, s.w, 1e-12);
    for (size_t i = 0; i < s.x.size(); ++i) EXPECT_NEAR(fit.values[i], s.y[i], 1e-9) << s.what;
    EXPECT_NEAR(fit.degrees_of_freedom, static_cast<double>(s.x.size()), 1e-9) << s.what;
  }
}

TEST(Smoother, LargePenaltyGivesTheWeightedStraightLine) {
  // The fit approaches the line as 1/lambda; at 1e8 it is within 1e-7 and rounding (which grows as
  // lambda) still small. A penalty beyond what the factorisation can take gives the line itself.
  for (const Series& s : short_series()) {
    const Smoothing fit = smooth_at(s.x, s.y, s.w, 1e8);
    const std::vector<double> line = weighted_line(s.x, s.y, s.w);
    for (size_t i = 0; i < s.x.size(); ++i) EXPECT_NEAR(fit.values[i], line[i], 1e-6) << s.what;
    EXPECT_NEAR(fit.degrees_of_freedom, 2.0, 1e-6) << s.what;
    const Smoothing limit = smooth_at(s.x, s.y, s.w, 1e300);
    for (size_t i = 0; i < s.x.size(); ++i) EXPECT_NEAR(limit.values[i], line[i], 1e-9) << s.what;
    EXPECT_EQ(limit.degrees_of_freedom, 2.0) << s.what;
  }
}

TEST(Smoother, FivePointsSolvedByHand) {
  // x = 0, 2, 3, 4, 6, y = (0, 0, 1, 0, 0), unit weights, lambda = 6. The divided differences are
  // a/6 - b/2 + c/3, b - c and again a/6 - b/2 + c/3 for the symmetric s = (a, b, c, b, a);
  // setting the objective's derivatives to zero gives a = 1/93, b = 27/93, c = 37/93 (the sum and
  // the first moment of y are kept, as a penalty blind to straight lines must). s is the third
  // column of the influence matrix, so its third diagonal element is 37/93.
  const Smoothing fit =
      smooth_at(std::vector<double>{0, 2, 3, 4, 6}, std::vector<double>{0, 0, 1, 0, 0},
                std::vector<double>{1, 1, 1, 1, 1}, 6.0);
  const double expected[] = {1.0 / 93, 27.0 / 93, 37.0 / 93, 27.0 / 93, 1.0 / 93};
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(fit.values[i], expected[i], 1e-15) << i;
  const DenseFit dense = dense_fit({0, 2, 3, 4, 6}, {0, 0, 1, 0, 0}, {1, 1, 1, 1, 1}, 6.0);
  EXPECT_NEAR(fit.degrees_of_freedom, dense.trace, 1e-14);
}

TEST(Smoother, BandedFitAndTraceMatchDenseAlgebra) {
  // 40 uneven temperatures, random weights, lambdas across the range where the trace moves.
  std::mt19937 random(16);
  std::uniform_real_distribution<double> step(0.05, 2.0), value(-1.0, 1.0), weight(0.2, 5.0);
  std::vector<double> x = {250.0}, y, w;
  for (int i = 1; i < 40; ++i) x.push_back(x.back() + step(random));
  for (int i = 0; i < 40; ++i) {
    y.push_back(std::sin(x[i] / 5.0) + 0.1 * value(random));
    w.push_back(weight(random));
  }
  for (double lambda : {1e-4, 1e-1, 1.0, 1e2, 1e5}) {
    const Smoothing fit = smooth_at(x, y, w, lambda);
    const DenseFit dense = dense_fit(x, y, w, lambda);
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_NEAR(fit.values[i], dense.values(static_cast<Eigen::Index>(i)), 1e-10) << lambda;
    }
    EXPECT_NEAR(fit.degrees_of_freedom, dense.trace, 1e-9 * dense.trace) << lambda;
  }
}

TEST(Smoother, EqualTemperaturesAreOneNode) {
  // Two readings at 301 K act as one of weight 2 at their mean: the same fit as three points.
  const Smoothing tied =
      smooth_at(std::vector<double>{300, 301, 301, 302, 304}, std::vector<double>{1, 2, 4, 2, 0},
                std::vector<double>{1, 1, 1, 1, 1}, 3.0);
  const Smoothing merged =
      smooth_at(std::vector<double>{300, 301, 302, 304}, std::vector<double>{1, 3, 2, 0},
                std::vector<double>{1, 2, 1, 1}, 3.0);
  EXPECT_EQ(tied.values[1], tied.values[2]);
  EXPECT_NEAR(tied.values[1], merged.values[1], 1e-15);
  EXPECT_NEAR(tied.values[4], merged.values[3], 1e-15);
  EXPECT_NEAR(tied.degrees_of_freedom, merged.degrees_of_freedom, 1e-14);
}

TEST(Smoother, CrossValidationRemovesNoiseAndKeepsExactData) {
  // A smooth curve, 400 uneven points: with Gaussian noise of 0.01 the chosen fit is nearer the
  // curve than the data are (by far more than a factor two); without noise the
  // data come back nearly unchanged.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.01);
  std::uniform_real_distribution<double> jitter(-0.1, 0.1);
  std::vector<double> x, truth, noisy, ones;
  for (int i = 0; i < 400; ++i) {
    x.push_back(200.0 + 0.5 * i + jitter(random));
    truth.push_back(std::tanh((x.back() - 300.0) / 15.0));
    noisy.push_back(truth.back() + noise(random));
    ones.push_back(1.0);
  }
  const Smoothing fit = smooth_by_cross_validation(x, noisy, ones);
  double data_error = 0, fit_error = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    data_error += (noisy[i] - truth[i]) * (noisy[i] - truth[i]);
    fit_error += (fit.values[i] - truth[i]) * (fit.values[i] - truth[i]);
  }
  EXPECT_LT(fit_error, data_error / 8.0);
  EXPECT_GT(fit.degrees_of_freedom, 4.0);
  EXPECT_LT(fit.degrees_of_freedom, 60.0);

  const Smoothing exact = smooth_by_cross_validation(x, truth, ones);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(exact.values[i], truth[i], 1e-6);
  EXPECT_GT(exact.degrees_of_freedom, 100.0);
}

// The penalty flattens an exact sweep's steepest slope, where -dS peaks (by 1 to 6 % at these
// lambdas); its residuals smoothed again give most of that back (all but 12 to 34 %), and a
// straight line passes unchanged.
TEST(Smoother, SmoothingTheResidualsAgainGivesBackTheSteepestSlope) {
  std::vector<double> x, step, line, w;
  for (int i = 0; i <= 100; ++i) {
    x.push_back(250.0 + i);
    step.push_back(-std::tanh((x.back() - 300.0) / 4.0));
    line.push_back(3.0 - 0.01 * x.back());
    w.push_back(1.0);
  }
  const auto slope_at_centre = [&](const std::vector<double>& s) { return (s[51] - s[49]) / 2; };
  const double exact = slope_at_centre(step);
  for (const double lambda : {1.0, 3.0, 10.0}) {
    SCOPED_TRACE(lambda);
    Smoothing fit = smooth_at(x, step, w, lambda);
    const double once = slope_at_centre(fit.values) - exact;
    smooth_residuals_again(x, step, w, &fit);
    const double twice = slope_at_centre(fit.values) - exact;
    EXPECT_GT(once, 0.005 * std::abs(exact));  // flattened by 1 to 6 %
    EXPECT_LT(std::abs(twice), 0.5 * once);
    Smoothing straight = smooth_at(x, line, w, lambda);
    smooth_residuals_again(x, line, w, &straight);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(straight.values[i], line[i], 1e-9);
  }
}

TEST(Smoother, CurvesUseTheirErrorsAsWeightsAndComeBackSorted) {
  std::vector<CurvePoint> points;
  for (int i = 9; i >= 0; --i) points.push_back({300.0 + i, 1.0 + 0.1 * i * i, 0.5, 1e4, 1});
  points[3].moment_error = 0.01;  // a precise reading the fit must follow closely
  std::vector<double> x, y, w;
  for (int i = 0; i < 10; ++i) {
    x.push_back(300.0 + i);
    y.push_back(1.0 + 0.1 * i * i);
    w.push_back(i == 6 ? 1e4 : 4.0);
  }
  const Smoothing expected = smooth_sweep(x, y, w);
  const CurveSmoothing done = smooth_curve(points);
  // The curve's weights are taken relative to its smallest error; the fit is the same.
  EXPECT_NEAR(done.lambda / expected.lambda, 1.0, 1e-9);
  EXPECT_NEAR(done.degrees_of_freedom, expected.degrees_of_freedom, 1e-9);
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].temperature, x[i]);
    EXPECT_NEAR(points[i].moment, expected.values[i], 1e-12);
  }
}

// A sweep of 401 points from 10 K to 110 K whose moment follows Curie's law, 100 / T (a
// paramagnet's -dS peaks on its first row, where the slope is steepest), with Gaussian noise of
// 1 % of its largest moment. Along T, the one lambda cross-validation picks for the gentle rest
// of the sweep flattens its low end: over these 24 noise draws the slope over the first kelvin
// came out 13 % low on average, over the second 1.8 % and 4 K in 1.2 % (twiced, as sweeps were).
// Along ln T: 3.3 %, 0.3 % and 0.1 %. The noise's own share of such a mean is about 2 % at the
// first kelvin.
TEST(Smoother, ASweepBendingLikeOneOverTKeepsItsLowEndSlope) {
  std::vector<double> kelvin, curie, ones;
  for (int i = 0; i <= 400; ++i) {
    kelvin.push_back(10.0 + 0.25 * i);
    curie.push_back(100.0 / kelvin.back());
    ones.push_back(1.0);
  }
  // Slopes over 1 K (4 points) from the first point, 1 K and 4 K in: exact -100 / (T (T + 1)).
  const std::size_t starts[] = {0, 4, 16};
  double mean_error[3] = {0.0, 0.0, 0.0};
  constexpr int kDraws = 24;
  for (int seed = 1; seed <= kDraws; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    std::normal_distribution<double> noise(0.0, 0.1);
    std::vector<double> noisy = curie;
    for (double& m : noisy) m += noise(random);
    const Smoothing fit = smooth_sweep(kelvin, noisy, ones);
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t a = starts[k], b = a + 4;
      const double exact = -100.0 / (kelvin[a] * kelvin[b]);
      const double slope = (fit.values[b] - fit.values[a]) / (kelvin[b] - kelvin[a]);
      mean_error[k] += (slope - exact) / exact / kDraws;
    }
  }
  const double allowed[] = {0.06, 0.01, 0.01};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_LT(std::abs(mean_error[k]), allowed[k]) << kelvin[starts[k]];
  }
}

// A straight line in T is taken out before the smoothing along ln T, so adding one to a sweep adds
// it to the fit and changes nothing else (the same lambda, the same degrees of freedom), and a
// line alone comes back as it is; a penalty along ln T alone would bend it.
TEST(Smoother, ASweepsStraightLineInTPassesUnchanged) {
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0.0, 0.02);
  std::vector<double> kelvin, bump, ones;
  for (int i = 0; i <= 200; ++i) {
    kelvin.push_back(200.0 + 1.0 * i + (i % 3 == 0 ? 0.3 : 0.0));
    bump.push_back(-std::tanh((kelvin.back() - 290.0) / 6.0) + noise(random));
    ones.push_back(i % 2 == 0 ? 1.0 : 2.5);
  }
  const Smoothing plain = smooth_sweep(kelvin, bump, ones);
  for (const auto& [intercept, slope] : {std::pair{3.0, -0.01}, std::pair{-40.0, 0.2}}) {
    SCOPED_TRACE(slope);
    std::vector<double> line, tilted;
    for (std::size_t i = 0; i < kelvin.size(); ++i) {
      line.push_back(intercept + slope * kelvin[i]);
      tilted.push_back(bump[i] + line.back());
    }
    const Smoothing fit = smooth_sweep(kelvin, tilted, ones);
    EXPECT_NEAR(fit.lambda / plain.lambda, 1.0, 1e-6);
    EXPECT_NEAR(fit.degrees_of_freedom, plain.degrees_of_freedom, 1e-6);
    for (std::size_t i = 0; i < kelvin.size(); ++i) {
      EXPECT_NEAR(fit.values[i], plain.values[i] + line[i], 1e-9) << kelvin[i];
    }
    const Smoothing alone = smooth_sweep(kelvin, line, ones);
    for (std::size_t i = 0; i < kelvin.size(); ++i) EXPECT_NEAR(alone.values[i], line[i], 1e-9);
  }
}

// With a break the penalty leaves out the differences across it: the fit is each side's own fit
// at the same lambda, and in the limit of a large lambda each side's own straight line.
TEST(Smoother, ABreakFitsEachSideAlone) {
  std::vector<double> x, y, w;
  for (int i = 0; i < 20; ++i) {
    x.push_back(0.5 * i + (i % 4 == 1 ? 0.15 : 0.0));
    y.push_back(std::sin(0.7 * i) + (i >= 9 ? 3.0 : 0.0));
    w.push_back(i % 3 == 0 ? 2.0 : 1.0);
  }
  const double break_at = 0.5 * (x[8] + x[9]);
  const auto side = [&](const std::vector<double>& v, std::size_t first, std::size_t last) {
    return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(first),
                               v.begin() + static_cast<std::ptrdiff_t>(last));
  };
  const double lambda = 0.3;
  const Smoothing broken = smooth_at(x, y, w, lambda, break_at);
  const Smoothing low = smooth_at(side(x, 0, 9), side(y, 0, 9), side(w, 0, 9), lambda);
  const Smoothing high = smooth_at(side(x, 9, 20), side(y, 9, 20), side(w, 9, 20), lambda);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_NEAR(broken.values[i], i < 9 ? low.values[i] : high.values[i - 9], 1e-9) << i;
  }
  EXPECT_NEAR(broken.degrees_of_freedom, low.degrees_of_freedom + high.degrees_of_freedom, 1e-9);
  const Smoothing stiff = smooth_at(x, y, w, 1e40, break_at);
  const std::vector<double> low_line = weighted_line(side(x, 0, 9), side(y, 0, 9), side(w, 0, 9));
  const std::vector<double> high_line =
      weighted_line(side(x, 9, 20), side(y, 9, 20), side(w, 9, 20));
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_NEAR(stiff.values[i], i < 9 ? low_line[i] : high_line[i - 9], 1e-9) << i;
  }
}

// A first-order step in a sweep: the moment drops by 0.7 at 300 K between gentle slopes, noise
// 0.02, points every 0.25 K. Smoothed across, one lambda cannot both keep the step and smooth the
// slopes: cross-validation rounds the step into the points beside it (about ten noise deviations
// off their branch on these draws) and smooths the slopes little. Smoothed as two curves at the
// jump, the points beside the step stay on their branches and the slopes lose most of their noise.
TEST(Smoother, ASweepSmoothedApartAtItsJumpKeepsTheStep) {
  constexpr double kNoise = 0.02;
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, kNoise);
  std::vector<double> kelvin, exact, noisy, ones;
  for (int i = 0; i <= 400; ++i) {
    kelvin.push_back(250.125 + 0.25 * i);
    const double t = kelvin.back();
    exact.push_back(t < 300.0 ? 1.0 - 0.002 * (t - 250.0) : 0.2 - 0.004 * (t - 300.0));
    noisy.push_back(exact.back() + noise(random));
    ones.push_back(1.0);
  }
  // The largest error within 1 K of the step, and the root mean square beyond 5 K of it.
  const auto errors = [&](const Smoothing& fit) {
    double beside = 0.0, squares = 0.0;
    int far = 0;
    for (std::size_t i = 0; i < kelvin.size(); ++i) {
      const double error = fit.values[i] - exact[i];
      if (std::abs(kelvin[i] - 300.0) < 1.0) beside = std::max(beside, std::abs(error));
      if (std::abs(kelvin[i] - 300.0) > 5.0) {
        squares += error * error;
        ++far;
      }
    }
    return std::pair{beside, std::sqrt(squares / far)};
  };
  const auto [across_beside, across_far] = errors(smooth_sweep(kelvin, noisy, ones));
  const auto [apart_beside, apart_far] =
      errors(smooth_sweep(kelvin, noisy, ones, std::nullopt, 300.0));
  EXPECT_GT(across_beside, 5 * kNoise);
  EXPECT_GT(across_far, 0.4 * kNoise);
  EXPECT_LT(apart_beside, 1.5 * kNoise);
  EXPECT_LT(apart_far, 0.3 * kNoise);
}

}  // namespace
}  // namespace quelvar::importer
