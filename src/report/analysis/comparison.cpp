/*
 * Matches fields to table columns within kFieldMatch, and picks the field, taken from the first
 * sample's table, that every sample's table holds.
 */
#include "report/analysis/comparison.h"

#include <algorithm>
#include <cmath>

namespace quelvar::report {

std::optional<std::size_t> field_column(const ResultTable& table, double field) {
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    // The first column within tolerance wins, so with two close columns the lower index is
    // returned.
    if (std::abs(table.fields[k] - field) <= kFieldMatch) return k;
  }
  return std::nullopt;
}

std::optional<double> highest_common_field(const std::vector<ComparedSample>& samples) {
  if (samples.empty()) return std::nullopt;
  const std::vector<double>& first = samples.front().table.fields;
  // Walks the first table's fields from last to first; the first one found in every sample is
  // returned.
  for (auto field = first.rbegin(); field != first.rend(); ++field) {
    const bool everywhere = std::all_of(samples.begin(), samples.end(), [&](const auto& sample) {
      return field_column(sample.table, *field).has_value();
    });
    if (everywhere) return *field;
  }
  return std::nullopt;
}

}  // namespace quelvar::report
