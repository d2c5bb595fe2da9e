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
#include <vector>

#include "report/analysis/comparison.h"

namespace quelvar::report {

nlohmann::json comparison_to_json(const Comparison& comparison);
std::string format_comparison_json(const Comparison& comparison);
std::string format_comparison_csv(const Comparison& comparison);
std::string format_comparison_summary(const Comparison& comparison);

// The comparison's summary before it is laid out as text, for the text and the HTML page alike.
struct ComparisonSummaryParts {
  std::string heading;  // "Comparison of N sample(s) at B T (...)"
  // A row of names, a row of units, then one row per sample; the first two columns (label and
  // verdict) are text, the others numbers; a cell with a footnote ends in its mark "[n]".
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> leaders;       // who leads in peak, RCP and RC
  std::string uncertainty;                // with --samples: what sigma covers
  std::vector<std::string> not_compared;  // "label (table): reason"
  std::string closing;                    // where every field of every sample is
  std::vector<std::string> footnotes;     // the text of note [i + 1]
};
ComparisonSummaryParts comparison_summary_parts(const Comparison& comparison);

}  // namespace quelvar::report
