// The local field exponent n(T, H) = d ln y / d ln H along each row of the result table: how the
// entropy change grows with field (1 below the transition, 2 above, 2/3 at it in mean field).
#pragma once

#include <optional>
#include <vector>

#include "report/inputs/table_file.h"

namespace quelvar::report {

struct ExponentTable {
  std::vector<double> temperatures;
  std::vector<double> fields;
  std::vector<std::vector<std::optional<double>>> n;  // n[row][field]; empty where not available
};

// In each row, the points with H > 0 and y > 0 are usable; within each run of neighbouring usable
// fields the derivative in u = ln H is that of the quadratic through three neighbours (uneven
// spacing), one-sided (the quadratic through the first or last three) at the ends of the run, and
// the straight line through both points in a run of two. A point outside any run of two or more
// has no exponent. Columns flagged in `inverse` are taken as -y, as their figures are.
ExponentTable compute_exponent(const ResultTable& table, const std::vector<bool>& inverse);

}  // namespace quelvar::report
