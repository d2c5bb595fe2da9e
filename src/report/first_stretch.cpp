/*
 * For each result column, takes the first rectangle's share of the peak value and, when there are
 * two fields and the first is positive, an interval for the true peak. The interval uses an
 * exponent estimated row by row from the first two columns.
 */
#include "report/first_stretch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelvar::report {

std::vector<FirstStretch> compute_first_stretch(const ResultTable& table,
                                                const std::vector<FieldFigures>& figures) {
  const std::size_t field_count = table.fields.size();
  const std::size_t rows = table.temperatures.size();
  std::vector<FirstStretch> result(field_count);
  // Without this return, an empty table would reach columns[0].
  if (field_count == 0) return result;
  const std::vector<double>& y1 = table.columns[0];
  const double h1 = table.fields[0];
  const bool interval_possible = field_count >= kFirstStretchFields && h1 > 0;

  for (std::size_t k = 0; k < field_count; ++k) {
    // Columns past the end of figures count as not inverse, and an inverse column negates y1 and
    // y2 along with itself.
    const double sign = k < figures.size() && figures[k].inverse ? -1.0 : 1.0;
    const std::vector<double>& yk = table.columns[k];

    // The peak row as the figures take it: the first row of the largest (signed) value.
    std::size_t peak_row = 0;
    for (std::size_t r = 1; r < rows; ++r) {
      if (sign * yk[r] > sign * yk[peak_row]) peak_row = r;
    }
    if (yk[peak_row] != 0) result[k].share = y1[peak_row] / yk[peak_row];

    if (!interval_possible) continue;
    const std::vector<double>& y2 = table.columns[1];
    const double h2 = table.fields[1];
    double low = -std::numeric_limits<double>::infinity();
    double high = low;
    for (std::size_t r = 0; r < rows; ++r) {
      const double a1 = sign * y1[r];
      const double a2 = sign * y2[r];
      const double ak = sign * yk[r];
      const double s1 = a1 / h1;
      const double s2 = 2 * (a2 - a1) / (h2 - h1) - s1;
      double n = 1;
      // n stays 1, meaning no correction, when either slope is not positive, since the logarithm
      // of their ratio is then undefined.
      if (s1 > 0 && s2 > 0) {
        n = std::clamp(1 + std::log(s2 / s1) / std::log(h2 / h1), kLowestExponent,
                       kHighestExponent);
      }
      low = std::max(low, ak);
      // Example: a1 = 2 and n = 2 give ak - 1, the rectangle's excess a1 - a1/n taken off.
      high = std::max(high, ak + (1 / n - 1) * a1);
    }
    result[k].peak_interval = std::array<double, 2>{std::min(low, high), std::max(low, high)};
  }
  return result;
}

}  // namespace quelvar::report
