// A column of the table read as a curve: straight lines between the rows' points. Evaluation and
// exact integrals of that curve, the ground the figures of merit stand on.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace quelvar::report {

// The curve through (t[i], y[i]) with t strictly increasing and at least two points. It keeps
// references to the two spans, which must outlive it.
class PiecewiseCurve {
 public:
  PiecewiseCurve(std::span<const double> t, std::span<const double> y);

  // y at x, for t.front() <= x <= t.back() (x is clamped into that range).
  double value_at(double x) const;

  // The exact integral of the curve from a to b (a <= b, both inside the range of t).
  double integral(double a, double b) const;

  std::span<const double> t() const { return t_; }
  std::span<const double> y() const { return y_; }

 private:
  // The index i of the segment [t[i], t[i+1]] that holds x.
  std::size_t segment_of(double x) const;
  // The integral from t.front() to x.
  double integral_to(double x) const;

  std::span<const double> t_;
  std::span<const double> y_;
  std::vector<double> cumulative_;  // cumulative_[i]: the integral from t[0] to t[i]
};

}  // namespace quelvar::report
