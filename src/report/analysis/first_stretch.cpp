#include "report/analysis/first_stretch.h"

#include <fmt/format.h>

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

}  // namespace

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

    // The peak row as the figures take it: the first row of the largest (signed) value.
    std::size_t peak_row = 0;
    for (std::size_t r = 1; r < rows; ++r) {
      if (sign * yk[r] > sign * yk[peak_row]) peak_row = r;
    }
    if (yk[peak_row] != 0) result[k].share = y1[peak_row] / yk[peak_row];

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
    std::vector<double> lows(rows), highs(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      const RowBounds bounds = row_bounds(sign * y1[r], sign * y2[r], sign * yk[r], h1, h2);
      lows[r] = bounds.low;
      highs[r] = bounds.high;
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
    double low = peak_of(lows);
    // Row by row the high end is at or above the low one; the two fits need not be.
    double high = std::max(low, peak_of(highs));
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

double first_field_above_zero(const std::vector<double>& fields) {
  const auto above = std::find_if(fields.begin(), fields.end(), [](double h) { return h > 0; });
  return above == fields.end() ? 0.0 : *above;
}

const char* first_stretch_rule(const std::vector<double>& fields) {
  return !fields.empty() && fields.front() <= 0 ? "trapezoid" : "rectangle";
}

}  // namespace quelvar::report
