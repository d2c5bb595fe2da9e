#include "report/analysis/first_stretch.h"

#include <fmt/format.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "report/analysis/peak_estimate.h"

namespace quelvar::report {
namespace {

// Which way the first stretch errs at one row, and the bounds of the true column value there.
struct RowBounds {
  double low = 0, high = 0;
  bool told = false;  // the direction could be told from the first two fields
  bool over = false;  // the rectangle overestimates (dM/dT grows with field)
};

// y1, y2: the first two columns above 0 T (signed as the column is analysed); yk: the column.
RowBounds row_bounds(double y1, double y2, double yk, double h1, double h2) {
  RowBounds bounds{yk, yk, false, false};
  const double s1 = y1 / h1;
  const double s2 = 2 * (y2 - y1) / (h2 - h1) - s1;
  if (!(s1 > 0 && s2 > 0)) return bounds;
  const double n = 1 + std::log(s2 / s1) / std::log(h2 / h1);
  bounds.told = true;
  if (n > 1) {
    // dM/dT grows with field at H_1, and (its exponent not growing with field) below H_1 too:
    // the rectangle is too large. The exponent is at most that of a paramagnet (n = 2, dM/dT odd
    // and analytic in H), so the true first stretch is at least y_1 / 2.
    bounds.over = true;
    bounds.low = yk + (1 / kParamagnetExponent - 1) * y1;
  } else {
    bounds.high = yk + (1 / std::max(n, kLowestExponent) - 1) * y1;
  }
  return bounds;
}

// The integral over [a, b] of the parabola through (x_i, v_i), i = 0, 1, 2, by Lagrange's form.
double parabola_integral(const std::array<double, 3>& x, const std::array<double, 3>& v, double a,
                         double b) {
  double total = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double p = x[(i + 1) % 3], q = x[(i + 2) % 3];
    const double denominator = (x[i] - p) * (x[i] - q);
    // The antiderivative of (x - p)(x - q) = x^2 - (p + q) x + p q.
    const auto antiderivative = [&](double z) {
      return z * z * z / 3 - (p + q) * z * z / 2 + p * q * z;
    };
    total += v[i] * (antiderivative(b) - antiderivative(a)) / denominator;
  }
  return total;
}

// The peak row as the figures take it: the first row of the largest (signed) value.
std::size_t first_peak_row(const std::vector<double>& column, double sign) {
  std::size_t peak_row = 0;
  for (std::size_t r = 1; r < column.size(); ++r) {
    if (sign * column[r] > sign * column[peak_row]) peak_row = r;
  }
  return peak_row;
}

// The noise of a profile sampled on the rows: the spread of its second differences (of white
// noise, sqrt(6) times the noise), as 1.4826 times their median absolute value, which the few
// rows of a transition's own curvature do not move.
double row_noise(const std::vector<double>& profile) {
  std::vector<double> second;
  for (std::size_t r = 1; r + 1 < profile.size(); ++r) {
    second.push_back(std::fabs(profile[r + 1] - 2 * profile[r] + profile[r - 1]));
  }
  if (second.empty()) return 0;
  const auto middle = second.begin() + static_cast<std::ptrdiff_t>(second.size() / 2);
  std::nth_element(second.begin(), middle, second.end());
  return 1.4826 * *middle / std::sqrt(6.0);
}

// The middle of the outermost rows where `profile` is half its largest or more.
double half_maximum_middle(const std::vector<double>& temperatures,
                           const std::vector<double>& profile) {
  const double half = *std::max_element(profile.begin(), profile.end()) / 2;
  std::size_t first = profile.size(), last = 0;
  for (std::size_t r = 0; r < profile.size(); ++r) {
    if (!(profile[r] >= half)) continue;
    first = std::min(first, r);
    last = r;
  }
  return (temperatures[first] + temperatures[last]) / 2;
}

}  // namespace

std::vector<std::optional<SteepFirstStep>> find_steep_first_steps(
    const ResultTable& table, const std::vector<FieldFigures>& figures) {
  const std::size_t field_count = table.fields.size();
  std::vector<std::optional<SteepFirstStep>> result(field_count);
  if (field_count < kFirstStretchFields || !(table.fields[0] > 0)) return result;
  const double h1 = table.fields[0], h2 = table.fields[1];
  const std::size_t rows = table.temperatures.size();
  if (rows < 2) return result;
  // The rows' spacing, their median.
  std::vector<double> spacings;
  for (std::size_t r = 1; r < rows; ++r) {
    spacings.push_back(table.temperatures[r] - table.temperatures[r - 1]);
  }
  const auto median = spacings.begin() + static_cast<std::ptrdiff_t>(spacings.size() / 2);
  std::nth_element(spacings.begin(), median, spacings.end());
  const double row = *median;
  for (std::size_t k = 0; k < field_count; ++k) {
    const double sign = k < figures.size() && figures[k].inverse ? -1.0 : 1.0;
    // The slopes the engine used at H_1 and H_2, row by row, signed as the column is analysed.
    std::vector<double> s1(rows), s2(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      s1[r] = sign * table.columns[0][r] / h1;
      s2[r] = 2 * sign * (table.columns[1][r] - table.columns[0][r]) / (h2 - h1) - s1[r];
    }
    // The steep part moves with field: the middle of the rows where the slope at H_2 is half its
    // largest or more lies a row or more from that of H_1. One that stays where it is and
    // weakens or spreads with field leaves dM/dT at its middle falling from zero field on, so
    // that the rectangle errs low there, as the interval has it.
    if (!(std::fabs(half_maximum_middle(table.temperatures, s2) -
                    half_maximum_middle(table.temperatures, s1)) >= row)) {
      continue;
    }
    const std::size_t p = first_peak_row(table.columns[k], sign);
    const double yk = sign * table.columns[k][p];
    const double share = yk > 0 ? sign * table.columns[0][p] / yk : 0.0;
    if (!(share > kSteepFirstStepShare)) continue;
    // n < 0 with each slope moved kSteepFirstStepSigmas of its noise the way that makes n larger.
    const double first_low = s1[p] - kSteepFirstStepSigmas * row_noise(s1);
    const double second_high = s2[p] + kSteepFirstStepSigmas * row_noise(s2);
    if (!(first_low > 0) || !(second_high < first_low * h1 / h2)) continue;
    result[k] = SteepFirstStep{table.temperatures[p], h1, h2, s1[p], s2[p], share};
  }
  return result;
}

std::vector<double> slope_interpolation_errors(const std::vector<double>& temperatures,
                                               const std::vector<double>& column) {
  const std::size_t rows = temperatures.size();
  std::vector<double> errors(rows, 0.0);
  if (rows < 3) return errors;
  for (std::size_t r = 0; r < rows; ++r) {
    // The column's bend at row r: twice the leading coefficient of the least-squares parabola
    // through the kBendRows rows nearest to it (all of them on a shorter table), in t - t_r.
    const std::size_t count = std::min(kBendRows, rows);
    const std::size_t first = std::min(r >= count / 2 ? r - count / 2 : 0, rows - count);
    Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
    Eigen::Vector3d right = Eigen::Vector3d::Zero();
    for (std::size_t i = first; i < first + count; ++i) {
      const double x = temperatures[i] - temperatures[r];
      const Eigen::Vector3d basis(1.0, x, x * x);
      normal += basis * basis.transpose();
      right += basis * column[i];
    }
    const double bend = std::abs(2 * normal.ldlt().solve(right)[2]);
    const bool edge = r == 0 || r + 1 == rows;
    const double step = std::max(r > 0 ? temperatures[r] - temperatures[r - 1] : 0.0,
                                 r + 1 < rows ? temperatures[r + 1] - temperatures[r] : 0.0);
    errors[r] = (edge ? kEdgeSlopeErrorFactor : kInnerSlopeErrorFactor) * step * step * bend;
  }
  return errors;
}

std::vector<double> field_step_errors(const std::vector<double>& fields,
                                      const std::vector<double>& values) {
  const std::size_t count = fields.size();
  std::vector<double> errors(count, 0.0);
  if (count < 3) return errors;
  // The slopes at each field that the engine's rectangle and trapezoids imply.
  std::vector<double> slope(count);
  slope[0] = values[0] / fields[0];
  for (std::size_t j = 1; j < count; ++j) {
    slope[j] = 2 * (values[j] - values[j - 1]) / (fields[j] - fields[j - 1]) - slope[j - 1];
  }
  double total = 0;
  for (std::size_t j = 1; j < count; ++j) {
    const double a = fields[j - 1], b = fields[j];
    const double trapezoid = (b - a) * (slope[j - 1] + slope[j]) / 2;
    // The parabola through this step's fields and the next one's (the previous one's at the last
    // step), and, where both exist, the larger of the two differences: the one curvature alone
    // can hide a turn of the slope that the other shows.
    double step_error = 0;
    for (const std::size_t third : {j + 1, j - 2}) {
      if (third >= count) continue;  // j - 2 wraps around below 0
      const std::size_t lowest = std::min(third, j - 1);
      const std::array<double, 3> x{fields[lowest], fields[lowest + 1], fields[lowest + 2]};
      const std::array<double, 3> v{slope[lowest], slope[lowest + 1], slope[lowest + 2]};
      step_error = std::max(step_error, std::abs(parabola_integral(x, v, a, b) - trapezoid));
    }
    total += step_error;
    errors[j] = total;
  }
  return errors;
}

std::vector<FirstStretch> compute_first_stretch(const ResultTable& table,
                                                const std::vector<FieldFigures>& figures) {
  const std::size_t field_count = table.fields.size();
  const std::size_t rows = table.temperatures.size();
  std::vector<FirstStretch> result(field_count);
  // Columns at 0 T hold the engine's rectangle from 0 to 0 T, zero: the first stretch is the
  // integral up to the first field above 0 T.
  const std::size_t first = static_cast<std::size_t>(
      std::find_if(table.fields.begin(), table.fields.end(), [](double h) { return h > 0; }) -
      table.fields.begin());
  if (first == field_count) return result;
  const std::vector<double>& y1 = table.columns[first];
  const double h1 = table.fields[first];
  // With a 0 T curve the engine's first stretch is a trapezoid between the slope at 0 T, which
  // the table does not hold, and the slope at H_1: the exponent argument needs the rectangle.
  const bool trapezoid = first > 0;
  const bool two_fields = field_count - first >= kFirstStretchFields;

  for (std::size_t k = first; k < field_count; ++k) {
    const double sign = k < figures.size() && figures[k].inverse ? -1.0 : 1.0;
    const std::vector<double>& yk = table.columns[k];

    const std::size_t peak_row = first_peak_row(yk, sign);
    if (yk[peak_row] != 0) result[k].share = y1[peak_row] / yk[peak_row];
    result[k].peak_on_last_row = peak_row + 1 == rows;
    result[k].peak_at_edge = peak_row == 0 || result[k].peak_on_last_row;

    if (trapezoid) {
      result[k].interval_reason = fmt::format(
          "with the 0 T curve the first stretch is a trapezoid from 0 to {:g} T "
          "through the slope at 0 T, which the table does not hold",
          h1);
      continue;
    }
    if (!two_fields) {
      result[k].interval_reason = "two fields above 0 T are needed";
      continue;
    }
    const std::vector<double>& y2 = table.columns[first + 1];
    const double h2 = table.fields[first + 1];
    const RowBounds at_peak =
        row_bounds(sign * y1[peak_row], sign * y2[peak_row], sign * yk[peak_row], h1, h2);
    if (!at_peak.told) {
      result[k].interval_reason =
          "at the peak row the slopes of the first two fields are not both of the "
          "column's sign, so which way the first stretch errs cannot be told";
      continue;
    }
    if (!at_peak.over && peak_row == 0) {
      result[k].interval_reason =
          "the peak lies at the table's first row and dM/dT falls with field there, "
          "as it does both below an ordering (the first stretch too small) and in a saturating "
          "paramagnet (too large): which way it errs cannot be told";
      continue;
    }
    // The ends are the peaks of the rows' low and high ends, each found as the column's peak is
    // (estimate_peak), so that noise pushes them no more than it pushes the peak.
    // The field steps' trapezoids err either way by up to step_errors[k - first] at each row.
    std::vector<double> lows(rows), highs(rows);
    std::vector<double> fields_above(table.fields.begin() + static_cast<std::ptrdiff_t>(first),
                                     table.fields.end());
    std::vector<double> row_values(fields_above.size());
    // The slopes' interpolation in temperature errs as the column bends, at its peak row: taken
    // there once rather than row by row, so that a noisy column's second differences, larger
    // than its bend, do not push the ends' peaks up as a maximum over rows would.
    std::vector<double> signed_column(rows);
    for (std::size_t r = 0; r < rows; ++r) signed_column[r] = sign * yk[r];
    const double slope_error =
        slope_interpolation_errors(table.temperatures, signed_column)[peak_row];
    for (std::size_t r = 0; r < rows; ++r) {
      const RowBounds bounds = row_bounds(sign * y1[r], sign * y2[r], sign * yk[r], h1, h2);
      for (std::size_t j = 0; j < row_values.size(); ++j) {
        row_values[j] = sign * table.columns[first + j][r];
      }
      const double steps = field_step_errors(fields_above, row_values)[k - first];
      lows[r] = bounds.low - steps;
      highs[r] = bounds.high + steps;
    }
    // A column whose peak is its highest row has the highest rows of the ends as its ends: a fit
    // through them would treat the rows as noisy where the column's own were not.
    const bool fitted = k < figures.size() && figures[k].peak_fitted;
    const auto peak_of = [&](const std::vector<double>& ends) {
      const auto largest = std::max_element(ends.begin(), ends.end()) - ends.begin();
      if (!fitted) return ends[static_cast<std::size_t>(largest)];
      return estimate_peak(table.temperatures, ends, static_cast<std::size_t>(largest)).value;
    };
    result[k].overestimates = at_peak.over;
    double low = peak_of(lows) - slope_error;
    // Row by row the high end is at or above the low one; the two fits need not be.
    double high = std::max(low, peak_of(highs) + slope_error);
    // The interval holds the value the column's figure rests on, whatever the fits of its ends.
    if (k < figures.size()) {
      low = std::min(low, figures[k].peak);
      high = std::max(high, figures[k].peak);
    }
    result[k].peak_interval = std::array<double, 2>{low, high};
  }
  return result;
}

void widen_peak_intervals(const Uncertainty& uncertainty, std::vector<FirstStretch>* stretches) {
  for (std::size_t k = 0; k < stretches->size() && k < uncertainty.field_sigmas.size(); ++k) {
    FirstStretch& stretch = (*stretches)[k];
    const std::optional<double>& sigma = uncertainty.field_sigmas[k].peak;
    if (!stretch.peak_interval || !sigma) continue;
    (*stretch.peak_interval)[0] -= kIntervalNoiseSigmas * *sigma;
    (*stretch.peak_interval)[1] += kIntervalNoiseSigmas * *sigma;
  }
}

void withdraw_peak_intervals(std::vector<FirstStretch>* stretches) {
  for (FirstStretch& stretch : *stretches) {
    if (!stretch.peak_interval) continue;
    stretch.peak_interval.reset();
    stretch.interval_reason = kFirstOrderIntervalReason;
  }
}

void withdraw_smoothed_edge_intervals(std::vector<FirstStretch>* stretches) {
  for (FirstStretch& stretch : *stretches) {
    if (!stretch.peak_interval || !stretch.peak_on_last_row) continue;
    stretch.peak_interval.reset();
    stretch.interval_reason = kSmoothedEdgeIntervalReason;
  }
}

double first_field_above_zero(const std::vector<double>& fields) {
  const auto above = std::find_if(fields.begin(), fields.end(), [](double h) { return h > 0; });
  return above == fields.end() ? 0.0 : *above;
}

const char* first_stretch_rule(const std::vector<double>& fields) {
  return !fields.empty() && fields.front() <= 0 ? "trapezoid" : "rectangle";
}

}  // namespace quelvar::report
