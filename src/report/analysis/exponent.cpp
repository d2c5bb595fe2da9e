/*
 * Computes, for each row of a result table, the local exponent d ln y / d ln H by finite
 * differences in log-log coordinates. compute_exponent fills u = ln H and v = ln y for the row's
 * usable fields and splits them into runs of neighbouring usable fields. Each run of three or more
 * goes to the three-point helpers, which read three consecutive entries through raw pointers; a
 * run of two gets one chord slope.
 */
#include "report/analysis/exponent.h"

#include <cmath>

namespace quelvar::report {
namespace {

// Derivatives at u[0], u[1], u[2] of the quadratic through (u[k], v[k]): the three-point formulas
// for uneven spacing, with d0 = u1 - u0 and d1 = u2 - u1.
double derivative_first(const double* u, const double* v) {
  const double d0 = u[1] - u[0];
  const double d1 = u[2] - u[1];
  return -(2 * d0 + d1) / (d0 * (d0 + d1)) * v[0] + (d0 + d1) / (d0 * d1) * v[1] -
         d0 / (d1 * (d0 + d1)) * v[2];
}
// With even spacing d0 = d1 = d, the weights become -1/(2d), 0 and 1/(2d): the usual central
// difference.
double derivative_middle(const double* u, const double* v) {
  const double d0 = u[1] - u[0];
  const double d1 = u[2] - u[1];
  return -d1 / (d0 * (d0 + d1)) * v[0] + (d1 - d0) / (d0 * d1) * v[1] +
         d0 / (d1 * (d0 + d1)) * v[2];
}
double derivative_last(const double* u, const double* v) {
  const double d0 = u[1] - u[0];
  const double d1 = u[2] - u[1];
  return d1 / (d0 * (d0 + d1)) * v[0] - (d0 + d1) / (d0 * d1) * v[1] +
         (2 * d1 + d0) / (d1 * (d0 + d1)) * v[2];
}

}  // namespace

ExponentTable compute_exponent(const ResultTable& table, const std::vector<bool>& inverse) {
  ExponentTable result;
  result.temperatures = table.temperatures;
  result.fields = table.fields;
  const std::size_t field_count = table.fields.size();
  std::vector<double> u(field_count), v(field_count);
  std::vector<bool> usable(field_count);
  for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
    std::vector<std::optional<double>> row(field_count);
    for (std::size_t k = 0; k < field_count; ++k) {
      // Fields past the end of `inverse` are taken as not inverted.
      const double y =
          k < inverse.size() && inverse[k] ? -table.columns[k][r] : table.columns[k][r];
      // Logarithms need both H and y positive, so a 0 T column is never usable. Entries of u and v
      // left over from earlier rows are never read, because runs hold only usable indices.
      usable[k] = table.fields[k] > 0 && y > 0;
      if (usable[k]) {
        u[k] = std::log(table.fields[k]);
        v[k] = std::log(y);
      }
    }
    // Runs [first, last] of neighbouring usable fields.
    std::size_t first = 0;
    while (first < field_count) {
      if (!usable[first]) {
        ++first;
        continue;
      }
      std::size_t last = first;
      while (last + 1 < field_count && usable[last + 1]) ++last;
      const std::size_t length = last - first + 1;
      // A run of length one gets no value and stays empty.
      if (length == 2) {
        const double slope = (v[last] - v[first]) / (u[last] - u[first]);
        row[first] = slope;
        row[last] = slope;
      } else if (length >= 3) {
        row[first] = derivative_first(&u[first], &v[first]);
        for (std::size_t k = first + 1; k < last; ++k) {
          // The stencil starts one entry before k, so row k uses k - 1, k and k + 1.
          row[k] = derivative_middle(&u[k - 1], &v[k - 1]);
        }
        // The stencil starts two entries before `last`, so it ends exactly at `last`.
        row[last] = derivative_last(&u[last - 2], &v[last - 2]);
      }
      first = last + 1;
    }
    result.n.push_back(std::move(row));
  }
  return result;
}

}  // namespace quelvar::report
