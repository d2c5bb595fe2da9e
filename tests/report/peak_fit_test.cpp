// The power-law fit of the peak against field.
#include "report/peak_fit.h"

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

TEST(PeakFit, NeedsThreeUsableFields) {
  const std::vector<double> fields{0, 1, 2};
  const std::vector<double> peaks{1, 1, 2};
  const PeakFit fit = fit_peak_power_law(fields, peaks);
  EXPECT_FALSE(fit.a);
  EXPECT_FALSE(fit.n);
  EXPECT_EQ(fit.fields_used, 2u);
  EXPECT_NE(fit.reason.find("at least three"), std::string::npos) << fit.reason;
}

}  // namespace
}  // namespace quelvar::report
