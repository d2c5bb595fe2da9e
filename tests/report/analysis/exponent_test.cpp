// The local exponent n = d ln y / d ln H along rows, on rows whose exact derivative is known.
#include "report/analysis/exponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quelvar::report {
namespace {

// A table of one row per entry of `rows`, at temperatures 1, 2, 3, ...
ResultTable table_of(const std::vector<double>& fields,
                     const std::vector<std::vector<double>>& rows) {
  ResultTable table;
  table.fields = fields;
  table.columns.resize(fields.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    table.temperatures.push_back(static_cast<double>(r + 1));
    for (std::size_t k = 0; k < fields.size(); ++k) table.columns[k].push_back(rows[r][k]);
  }
  return table;
}

TEST(Exponent, ExactForPowerLawsAndQuadraticsInLogField) {
  // Uneven fields. Row 1: y = 2 H^0.7, ln y straight in ln H: n = 0.7 everywhere. Row 2:
  // y = exp((ln H)^2), ln y quadratic in ln H, which every three-point formula (centred or
  // one-sided) differentiates exactly: n = 2 ln H.
  const std::vector<double> fields{0.5, 1, 3, 5};
  std::vector<double> power, quadratic;
  for (const double h : fields) {
    power.push_back(2 * std::pow(h, 0.7));
    quadratic.push_back(std::exp(std::log(h) * std::log(h)));
  }
  const ExponentTable result = compute_exponent(table_of(fields, {power, quadratic}), {});
  ASSERT_EQ(result.n.size(), 2u);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    ASSERT_TRUE(result.n[0][k]);
    EXPECT_NEAR(*result.n[0][k], 0.7, 1e-12) << "field " << fields[k];
    ASSERT_TRUE(result.n[1][k]);
    EXPECT_NEAR(*result.n[1][k], 2 * std::log(fields[k]), 1e-12) << "field " << fields[k];
  }
}

TEST(Exponent, UnusablePointsSplitTheRow) {
  // Fields 0, 1, 2, 4, 8, 16. Row: y = H^1.5 except y <= 0 at 4 T.
  // - 0 T: H = 0, no exponent; 1 and 2 T form a run of two: the straight line, n = 1.5;
  // - 4 T: y <= 0, none; 8 and 16 T: a run of two, n = 1.5.
  // Second row: only 2 T usable (a run of one): nothing anywhere.
  const std::vector<double> fields{0, 1, 2, 4, 8, 16};
  const auto p = [](double h) { return std::pow(h, 1.5); };
  const ExponentTable result = compute_exponent(
      table_of(fields, {{0, p(1), p(2), -0.1, p(8), p(16)}, {0, 0, 3, 0, -1, -2}}), {});
  const std::vector<bool> available{false, true, true, false, true, true};
  for (std::size_t k = 0; k < fields.size(); ++k) {
    ASSERT_EQ(result.n[0][k].has_value(), available[k]) << "field " << fields[k];
    if (available[k]) {
      EXPECT_NEAR(*result.n[0][k], 1.5, 1e-12);
    }
    EXPECT_FALSE(result.n[1][k]) << "field " << fields[k];
  }
}

TEST(Exponent, InverseColumnsAreNegated) {
  // Both columns negative (an inverse effect): taken as -y they are 1 and 4 at 1 and 2 T, n = 2.
  const ExponentTable result = compute_exponent(table_of({1, 2}, {{-1, -4}}), {true, true});
  ASSERT_TRUE(result.n[0][0]);
  EXPECT_NEAR(*result.n[0][0], 2, 1e-12);
  // Not flagged, the same row has no usable point.
  EXPECT_FALSE(compute_exponent(table_of({1, 2}, {{-1, -4}}), {false, false}).n[0][0]);
}

}  // namespace
}  // namespace quelvar::report
