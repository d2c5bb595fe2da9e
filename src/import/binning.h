// The points a curve file gets: at most kMostPoints, in increasing temperature, no two of them at
// the same single-precision temperature (the program that reads them divides by the differences).
#pragma once

#include <vector>

#include "import/curve.h"

namespace quelvar::importer {

// The capacity of a curve in the program that reads the run.
inline constexpr std::size_t kMostPoints = 50;

// Sorts `points` by temperature; more than kMostPoints are averaged into kMostPoints equal-width
// temperature bins over their range (mean temperature, moment and field of each bin, empty bins
// dropped; the moment's standard error as bin_mean and settle_errors give it: from the points'
// errors, else estimated from the bin's scatter); then points whose temperatures round to the same
// single-precision value are averaged into one in the same way. Points not binned keep their
// errors, or have none (NaN). `binned` tells whether the bins were used.
std::vector<CurvePoint> points_to_write(std::vector<CurvePoint> points, bool& binned);

}  // namespace quelvar::importer
