// The field dependence of the peak: the least-squares line ln peak = ln a + n ln H, that is
// peak = a * H^n, over the fields of the table.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quelvar::report {

struct PeakFit {
  std::optional<double> a;  // J kg^-1 K^-1 at 1 T
  std::optional<double> n;
  // The standard error of n from the scatter of the points about the line: sqrt(s^2 / Sxx) with
  // s^2 = (sum of squared residuals in ln peak) / (points - 2); set with n.
  std::optional<double> n_standard_error;
  std::size_t fields_used = 0;
  std::string reason;  // why a and n are not available, when they are not
};

// Fits over the points with H > 0 and peak > 0; needs at least three of them at two or more
// distinct fields.
PeakFit fit_peak_power_law(std::span<const double> fields, std::span<const double> peaks);

}  // namespace quelvar::report
