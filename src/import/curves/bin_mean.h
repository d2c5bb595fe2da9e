// The mean point of a bin of a curve and its moment's standard error: from the points' own errors
// when every one has one, else estimated from their scatter about a straight line in temperature.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "import/curves/curve.h"

namespace quelvar::importer {

// A point's error is known when it is a positive number within single precision (the curve file
// keeps single precision): exports write 0 or nothing for none.
bool error_known(const CurvePoint& point);

struct BinMean {
  // Means of temperature, moment and field, each point counted raw_points times. The error is
  // sqrt(sum (n_i sigma_i)^2) / sum n_i (for raw points sqrt(sum sigma^2) / n) when every point's
  // error is known: measured when all of them were, else estimated; otherwise NaN and none.
  CurvePoint point;
  // The scatter of the moments read (moment + smoothed_away) about the straight line in
  // temperature fitted by least squares (weights n_i):
  // sum n_i r_i^2, with points - 2 degrees of freedom (points - 1 about the mean when they share
  // one temperature); 0 degrees of freedom for fewer points than that.
  double squared_residuals = 0.0;
  std::int64_t freedom = 0;
};

BinMean bin_mean(std::span<const CurvePoint> points);

// The bins' points, with an estimated error for every bin whose error is not known: sigma / sqrt(n)
// where sigma^2 = squared_residuals / freedom of the bin itself, or, for a bin of too few points
// (freedom 0), pooled over the curve's other estimated bins (sum of squared residuals over sum of
// freedoms). With no bin to estimate from, the error stays unknown (NaN, none).
std::vector<CurvePoint> settle_errors(const std::vector<BinMean>& bins);

}  // namespace quelvar::importer
