#include "report/analysis/peak_estimate.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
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

// The noise a flank's rises are measured against: the column's (column_noise), but none on a
// column shorter than the local noise's full window, whose third differences are all the shape
// of its few rows.
double flank_noise(std::span<const double> y) {
  return y.size() > 2 * kNoiseRows ? column_noise(y) : 0;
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
  const double noise_level = y[p] - kPeakNoiseMultiple * local_noise(y, p);
  const double floor = kPeakWindowFloor * y[p];
  const double threshold = std::max(noise_level, floor);
  // Where the floor sets the level (noise larger than the floor's distance from the top can
  // reach), a row below it may be noise's as well as the curve's, and the flanks' fits decide: a
  // row that the rows outward of it outweigh does not end the window, which made of the rows
  // picked for being high would lift the fit. Below y_p - 6 s a row is beyond what noise could
  // have put there, and ends the window. Without noise the fits are the rows themselves.
  const bool floor_sets_level = floor >= noise_level;
  const std::vector<double> left = fitted_flank(y, p, Flank::left);
  const std::vector<double> right = fitted_flank(y, p, Flank::right);
  const auto in_window = [&](std::size_t i, double fitted) {
    return y[i] >= threshold || (floor_sets_level && fitted >= threshold);
  };
  std::size_t first = p, last = p;
  while (first > 0 && in_window(first - 1, left[p - first + 1])) --first;
  while (last + 1 < y.size() && in_window(last + 1, right[last + 1 - p])) ++last;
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

std::vector<double> fitted_flank(std::span<const double> y, std::size_t peak_row, Flank flank) {
  const std::size_t length = flank == Flank::left ? peak_row + 1 : y.size() - peak_row;
  const auto row_at = [&](std::size_t k) {
    return flank == Flank::left ? peak_row - k : peak_row + k;
  };
  // Pool adjacent violators: walking outward the fit must never rise by what noise could have
  // done. Each block holds the sum and the count of the rows it pools, and ends at `ends[b]`
  // (exclusive) in the walk.
  const double noise_reach = kPeakNoiseMultiple * kPeakNoiseRatio * flank_noise(y);
  std::vector<double> sums, counts;
  std::vector<std::size_t> ends;
  for (std::size_t k = 0; k < length; ++k) {
    sums.push_back(y[row_at(k)]);
    counts.push_back(1);
    ends.push_back(k + 1);
    while (sums.size() > 1) {
      const double rise =
          sums.back() / counts.back() - sums[sums.size() - 2] / counts[counts.size() - 2];
      if (!(rise > 0 && rise <= noise_reach)) break;
      sums[sums.size() - 2] += sums.back();
      counts[counts.size() - 2] += counts.back();
      ends[ends.size() - 2] = ends.back();
      sums.pop_back();
      counts.pop_back();
      ends.pop_back();
    }
  }
  std::vector<double> fitted(length);
  std::size_t begin = 0;
  for (std::size_t b = 0; b < ends.size(); ++b) {
    for (std::size_t k = begin; k < ends[b]; ++k) fitted[k] = sums[b] / counts[b];
    begin = ends[b];
  }
  return fitted;
}

std::optional<double> half_maximum_crossing(std::span<const double> t, std::span<const double> y,
                                            std::size_t peak_row, Flank flank, double h) {
  const std::vector<double> fitted = fitted_flank(y, peak_row, flank);
  const auto t_at = [&](std::size_t k) {
    return t[flank == Flank::left ? peak_row - k : peak_row + k];
  };
  for (std::size_t k = 1; k < fitted.size(); ++k) {
    if (!(fitted[k] < h)) continue;
    return t_at(k) + (h - fitted[k]) / (fitted[k - 1] - fitted[k]) * (t_at(k - 1) - t_at(k));
  }
  return std::nullopt;
}

}  // namespace quelvar::report
