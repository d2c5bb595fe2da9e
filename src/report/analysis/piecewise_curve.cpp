#include "report/analysis/piecewise_curve.h"

#include <algorithm>

namespace quelvar::report {

PiecewiseCurve::PiecewiseCurve(std::span<const double> t, std::span<const double> y)
    : t_(t), y_(y), cumulative_(t.size(), 0.0) {
  for (std::size_t i = 1; i < t_.size(); ++i) {
    cumulative_[i] = cumulative_[i - 1] + 0.5 * (y_[i - 1] + y_[i]) * (t_[i] - t_[i - 1]);
  }
}

std::size_t PiecewiseCurve::segment_of(double x) const {
  // The last i with t[i] <= x, kept below the last point so that [t[i], t[i+1]] exists.
  const auto above = std::upper_bound(t_.begin(), t_.end(), x);
  const std::size_t i = above == t_.begin() ? 0 : static_cast<std::size_t>(above - t_.begin()) - 1;
  return std::min(i, t_.size() - 2);
}

double PiecewiseCurve::value_at(double x) const {
  x = std::clamp(x, t_.front(), t_.back());
  const std::size_t i = segment_of(x);
  if (x == t_[i]) return y_[i];
  if (x == t_[i + 1]) return y_[i + 1];
  const double fraction = (x - t_[i]) / (t_[i + 1] - t_[i]);
  return y_[i] + fraction * (y_[i + 1] - y_[i]);
}

double PiecewiseCurve::integral_to(double x) const {
  x = std::clamp(x, t_.front(), t_.back());
  const std::size_t i = segment_of(x);
  return cumulative_[i] + 0.5 * (y_[i] + value_at(x)) * (x - t_[i]);
}

double PiecewiseCurve::integral(double a, double b) const {
  // Within one segment, the trapezoid of the two ends is exact and avoids the cancellation of
  // two long cumulative integrals.
  if (segment_of(a) == segment_of(b)) return 0.5 * (value_at(a) + value_at(b)) * (b - a);
  return integral_to(b) - integral_to(a);
}

}  // namespace quelvar::report
