#include "report/analysis/peak_estimate.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quelvar::report {
namespace {

// The polynomial's value at x (coefficients from the constant term up).
double polynomial_at(const Eigen::VectorXd& coefficients, double x) {
  double value = 0;
  for (Eigen::Index i = coefficients.size(); i-- > 0;) value = value * x + coefficients[i];
  return value;
}

// The least-squares polynomial of `degree` through (x_i, y_i), by Householder QR.
Eigen::VectorXd fit_polynomial(const std::vector<double>& x, const std::vector<double>& y,
                               int degree) {
  const auto rows = static_cast<Eigen::Index>(x.size());
  Eigen::MatrixXd design(rows, degree + 1);
  Eigen::VectorXd values(rows);
  for (Eigen::Index i = 0; i < rows; ++i) {
    double power = 1;
    for (int j = 0; j <= degree; ++j) {
      design(i, j) = power;
      power *= x[static_cast<std::size_t>(i)];
    }
    values[i] = y[static_cast<std::size_t>(i)];
  }
  return design.householderQr().solve(values);
}

// Where the polynomial is largest on [low, high]: the best of a scan of kScanSteps steps, then a
// golden-section search between that point's neighbours (a quartic has at most two maxima, far
// more than a step apart on the scan's scale when they matter).
constexpr int kScanSteps = 200;
constexpr int kGoldenSteps = 60;
double largest_at(const Eigen::VectorXd& coefficients, double low, double high) {
  const double step = (high - low) / kScanSteps;
  int best = 0;
  for (int i = 1; i <= kScanSteps; ++i) {
    if (polynomial_at(coefficients, low + i * step) >
        polynomial_at(coefficients, low + best * step))
      best = i;
  }
  double a = low + std::max(best - 1, 0) * step;
  double b = low + std::min(best + 1, kScanSteps) * step;
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < kGoldenSteps; ++i) {
    const double left = b - ratio * (b - a);
    const double right = a + ratio * (b - a);
    if (polynomial_at(coefficients, left) >= polynomial_at(coefficients, right)) {
      b = right;
    } else {
      a = left;
    }
  }
  const double found = 0.5 * (a + b);
  const double scanned = low + best * step;
  return polynomial_at(coefficients, found) >= polynomial_at(coefficients, scanned) ? found
                                                                                    : scanned;
}

// Whether y falls (rises) from one row to the next anywhere between rows `first` and `last`.
// Near its top an exact curve rises to the peak row and falls after it (a plateau does neither),
// and near a crossing of half maximum it is monotone: a row against that trend is the evidence of
// noise that the estimators below need before they depart from the rows.
bool falls(std::span<const double> y, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    if (y[i + 1] < y[i]) return true;
  }
  return false;
}
bool rises(std::span<const double> y, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    if (y[i + 1] > y[i]) return true;
  }
  return false;
}

// The least-squares polynomial of `degree` through rows `first` to `last`, in x = (t - t_centre) /
// (the window's larger half-span from `centre`, a row inside it), so that the powers stay of order
// one, and its largest value over the rows' temperatures.
PeakEstimate fit_window(std::span<const double> t, std::span<const double> y, std::size_t centre,
                        std::size_t first, std::size_t last, int degree) {
  const double scale = std::max(t[last] - t[centre], t[centre] - t[first]);
  std::vector<double> x, values;
  for (std::size_t i = first; i <= last; ++i) {
    x.push_back((t[i] - t[centre]) / scale);
    values.push_back(y[i]);
  }
  const Eigen::VectorXd coefficients = fit_polynomial(x, values, degree);
  const double at = largest_at(coefficients, x.front(), x.back());
  PeakEstimate fit{polynomial_at(coefficients, at), t[centre] + at * scale, true};
  fit.first = first;
  fit.last = last;
  fit.centre = centre;
  fit.degree = degree;
  return fit;
}

}  // namespace

double local_noise(std::span<const double> y, std::size_t row) {
  const std::size_t first = row > kNoiseRows ? row - kNoiseRows : 0;
  const std::size_t last = std::min(row + kNoiseRows, y.size() - 1);
  if (last < first + 3) return 0;
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = first; i + 3 <= last; ++i) {
    const double d = y[i + 3] - 3 * y[i + 2] + 3 * y[i + 1] - y[i];
    sum += d * d;
    ++count;
  }
  return std::sqrt(sum / static_cast<double>(count) / 20);
}

double column_noise(std::span<const double> y) {
  if (y.empty()) return 0;
  std::vector<double> noise;
  noise.reserve(y.size());
  for (std::size_t row = 0; row < y.size(); ++row) noise.push_back(local_noise(y, row));
  const auto middle = noise.begin() + static_cast<std::ptrdiff_t>(noise.size() / 2);
  std::nth_element(noise.begin(), middle, noise.end());
  return *middle;
}

PeakEstimate estimate_peak(std::span<const double> t, std::span<const double> y,
                           std::size_t peak_row) {
  const std::size_t p = peak_row;
  const PeakEstimate row{y[p], t[p], false};
  if (p == 0 || p + 1 == y.size()) return row;

  // Step 1: the rows that noise could have put on top.
  const double threshold =
      std::max(y[p] - kPeakNoiseMultiple * local_noise(y, p), kPeakWindowFloor * y[p]);
  std::size_t first = p, last = p;
  while (first > 0 && y[first - 1] >= threshold) --first;
  while (last + 1 < y.size() && y[last + 1] >= threshold) ++last;
  const std::size_t count = last - first + 1;
  if (count < 3 || !(falls(y, first, p) || rises(y, p, last))) return row;

  // Step 2: their least-squares polynomial.
  const PeakEstimate fit = fit_window(t, y, p, first, last, count >= kQuarticRows ? 4 : 2);
  // What noise can have added to (or taken from) the highest row is a few of its deviations; more
  // is the peak's own shape, which the rows show as it is.
  if (!(std::abs(y[p] - fit.value) <= kPeakNoiseMultiple * kPeakNoiseRatio * column_noise(y))) {
    return row;
  }
  return fit;
}

PeakEstimate estimate_peak_as(std::span<const double> t, std::span<const double> y,
                              std::size_t peak_row, const PeakEstimate& run) {
  if (!run.fitted || run.last >= y.size() || run.last < run.first + 2 || run.centre < run.first ||
      run.centre > run.last) {
    return {y[peak_row], t[peak_row], false};
  }
  return fit_window(t, y, run.centre, run.first, run.last, run.degree);
}

double half_maximum_crossing(std::span<const double> t, std::span<const double> y,
                             std::size_t peak_row, std::size_t below, double h) {
  const bool left = below < peak_row;
  const std::size_t above = left ? below + 1 : below - 1;
  const double two_rows = t[below] + (h - y[below]) / (y[above] - y[below]) * (t[above] - t[below]);
  // The rows on the crossing's side of the peak row only.
  const std::size_t outward_end = left ? 0 : y.size() - 1;
  const std::size_t inward_end = peak_row;
  const double band = std::min(kCrossingNoiseMultiple * local_noise(y, above), 0.5 * h);
  const auto near_h = [&](std::size_t i) { return std::abs(y[i] - h) <= band; };
  std::size_t first = std::min(below, above), last = std::max(below, above);
  const std::size_t lowest = std::min(outward_end, inward_end);
  const std::size_t highest = std::max(outward_end, inward_end);
  while (first > lowest && near_h(first - 1)) --first;
  while (last < highest && near_h(last + 1)) ++last;
  const bool against_trend = left ? falls(y, first, last) : rises(y, first, last);
  if (last - first + 1 < 3 || !against_trend) return two_rows;

  // The least-squares line through them, in temperatures relative to their mean.
  double mean_t = 0, mean_y = 0;
  const auto count = static_cast<double>(last - first + 1);
  for (std::size_t i = first; i <= last; ++i) {
    mean_t += t[i] / count;
    mean_y += y[i] / count;
  }
  double stt = 0, sty = 0;
  for (std::size_t i = first; i <= last; ++i) {
    stt += (t[i] - mean_t) * (t[i] - mean_t);
    sty += (t[i] - mean_t) * (y[i] - mean_y);
  }
  const double slope = sty / stt;
  if (slope == 0 || !std::isfinite(slope)) return two_rows;
  const double crossing = mean_t + (h - mean_y) / slope;
  return crossing >= t[first] && crossing <= t[last] ? crossing : two_rows;
}

}  // namespace quelvar::report
