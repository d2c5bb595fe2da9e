// A comparison's outputs, built from each sample's report by the single report's own writers, so
// that a sample's figures read the same in a comparison as alone:
// - JSON: {"compare_field": B or null, "samples": [one object per sample: its report's JSON
//   (json_output.h) with "label"], "failed": [{"label", "table", "reason"}]};
// - CSV: a "sample" column, then the single report's columns (csv_output.h), one row per sample
//   and field; where samples differ in columns (one with a heat capacity, one without) the union,
//   empty where a sample has none; a sample that could not be reported has one row with only its
//   label and the reason;
// - the summary: one line per sample at the comparison's field with its order verdict, the
//   samples that lead in peak, RCP and RC and by how many sigma when sampled, and the samples
//   left out.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "report/analysis/comparison.h"

namespace quelvar::report {

nlohmann::json comparison_to_json(const Comparison& comparison);
std::string format_comparison_json(const Comparison& comparison);
std::string format_comparison_csv(const Comparison& comparison);
std::string format_comparison_summary(const Comparison& comparison);

}  // namespace quelvar::report
