/*
 * Fits peak = a * H^n by ordinary least squares on the logarithms of field and peak. Any pair with
 * a field or peak that is not positive is skipped, and when no fit is possible the result says
 * why. The slope and its standard error come from sums centred on the means, and a comes from the
 * line's value at the mean point.
 */
#include "report/analysis/peak_fit.h"

#include <cmath>
#include <vector>

namespace quelvar::report {

PeakFit fit_peak_power_law(std::span<const double> fields, std::span<const double> peaks) {
  PeakFit fit;
  std::vector<double> x, y;
  for (std::size_t k = 0; k < fields.size() && k < peaks.size(); ++k) {
    if (fields[k] > 0 && peaks[k] > 0) {
      x.push_back(std::log(fields[k]));
      y.push_back(std::log(peaks[k]));
    }
  }
  fit.fields_used = x.size();
  // Three points leave one degree of freedom for the residual variance; with fewer, count - 2
  // would be zero or negative.
  if (x.size() < 3) {
    fit.reason =
        "the peak fit needs at least three fields with a positive field and peak, the table has " +
        std::to_string(x.size());
    return fit;
  }
  // Centred sums, so that the slope does not suffer from the cancellation of raw sums.
  const double count = static_cast<double>(x.size());
  double mean_x = 0, mean_y = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    mean_x += x[i];
    mean_y += y[i];
  }
  mean_x /= count;
  mean_y /= count;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mean_x) * (x[i] - mean_x);
    sxy += (x[i] - mean_x) * (y[i] - mean_y);
  }
  if (!(sxx > 0)) {
    fit.reason = "the peak fit needs at least two distinct fields";
    return fit;
  }
  // Example: points (ln H, ln peak) = (0,1), (1,2), (2,3) give means 1 and 2, sxx = 2 and sxy = 2.
  // So n = 1, a = exp(2 - 1) = e, and the residuals and the standard error are zero.
  fit.n = sxy / sxx;
  fit.a = std::exp(mean_y - *fit.n * mean_x);
  double squared_residuals = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double residual = (y[i] - mean_y) - *fit.n * (x[i] - mean_x);
    squared_residuals += residual * residual;
  }
  fit.n_standard_error = std::sqrt(squared_residuals / (count - 2) / sxx);
  return fit;
}

}  // namespace quelvar::report
