// The power-law fit of the peak against field.
#include "report/analysis/peak_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quelvar::report {
namespace {

TEST(PeakFit, ExactPowerLaw) {
  // peak = 2 H^0.7 at 1, 2 and 5 T, and a zero field that the fit leaves out.
  const std::vector<double> fields{0, 1, 2, 5};
  std::vector<double> peaks{0};
  for (std::size_t k = 1; k < fields.size(); ++k) peaks.push_back(2 * std::pow(fields[k], 0.7));
  const PeakFit fit = fit_peak_power_law(fields, peaks);
  ASSERT_TRUE(fit.a && fit.n);
  EXPECT_NEAR(*fit.a, 2, 1e-12);
  EXPECT_NEAR(*fit.n, 0.7, 1e-12);
  EXPECT_EQ(fit.fields_used, 3u);
}

TEST(PeakFit, LeastSquaresThroughScatter) {
  // In logarithms the points are (0, 0), (1, 1), (2, 3): mean x 1, mean y 4/3, Sxx = 2,
  // Sxy = (-1)(-4/3) + (1)(5/3) = 3, so n = 1.5 and ln a = 4/3 - 1.5 = -1/6.
  const std::vector<double> fields{1, std::exp(1.0), std::exp(2.0)};
  const std::vector<double> peaks{1, std::exp(1.0), std::exp(3.0)};
  const PeakFit fit = fit_peak_power_law(fields, peaks);
  ASSERT_TRUE(fit.n);
  EXPECT_NEAR(*fit.n, 1.5, 1e-12);
  EXPECT_NEAR(*fit.a, std::exp(-1.0 / 6.0), 1e-12);
}

TEST(PeakFit, StandardErrorOfTheExponentFromTheResiduals) {
  // In logarithms x = 0, L, 2L (L = ln 2) and y = 0.8 x + (d, -2d, d): the residuals are
  // orthogonal to 1 and x, so n stays 0.8, the squared residuals add up to 6 d^2 over one degree
  // of freedom and Sxx = 2 L^2: the standard error is sqrt(6 d^2 / (2 L^2)) = sqrt(3) d / L.
  const double d = 0.01;
  const double l = std::log(2.0);
  const std::vector<double> fields{1, 2, 4};
  const std::vector<double> peaks{std::exp(d), std::exp(0.8 * l - 2 * d), std::exp(1.6 * l + d)};
  const PeakFit scattered = fit_peak_power_law(fields, peaks);
  ASSERT_TRUE(scattered.n && scattered.n_standard_error);
  EXPECT_NEAR(*scattered.n, 0.8, 1e-12);
  EXPECT_NEAR(*scattered.n_standard_error, std::sqrt(3.0) * d / l, 1e-12);

  // Points on the line leave no scatter.
  const std::vector<double> exact{1, std::pow(2.0, 0.8), std::pow(4.0, 0.8)};
  const PeakFit on_the_line = fit_peak_power_law(fields, exact);
  ASSERT_TRUE(on_the_line.n_standard_error);
  EXPECT_NEAR(*on_the_line.n_standard_error, 0, 1e-12);
}

TEST(PeakFit, NeedsThreeUsableFields) {
  const std::vector<double> fields{0, 1, 2};
  const std::vector<double> peaks{1, 1, 2};
  const PeakFit fit = fit_peak_power_law(fields, peaks);
  EXPECT_FALSE(fit.a);
  EXPECT_FALSE(fit.n);
  EXPECT_FALSE(fit.n_standard_error);
  EXPECT_EQ(fit.fields_used, 2u);
  EXPECT_NE(fit.reason.find("at least three"), std::string::npos) << fit.reason;
}

}  // namespace
}  // namespace quelvar::report
