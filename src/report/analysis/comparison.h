// Several runs side by side: each sample's table and report, the samples that could not be
// reported, and the field the comparison is read at. Pure data and the choice of that field; the
// reports themselves are made by run_comparison.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/analysis/report.h"
#include "report/inputs/table_file.h"

namespace quelvar::report {

struct ComparedSample {
  std::string label;
  std::string table_path;  // as given
  ResultTable table;
  Report report;
};

// A sample whose report could not be made: named in every output, and the comparison ends with
// exit status 1 once the others are written.
struct FailedSample {
  std::string label;
  std::string table_path;
  std::string reason;
};

struct Comparison {
  std::vector<ComparedSample> samples;  // in the order given
  std::vector<FailedSample> failed;
  // The field of the entropy plot and of the summary's columns (T): --compare-field, else the
  // highest field that every sample's table has; empty when the tables have none in common.
  std::optional<double> field;
  bool field_given = false;  // by --compare-field
};

// The column of `table` at `field` (within kFieldMatch), if it has one.
std::optional<std::size_t> field_column(const ResultTable& table, double field);

// The highest field that every sample's table holds; empty when there is none (or no sample).
std::optional<double> highest_common_field(const std::vector<ComparedSample>& samples);

}  // namespace quelvar::report
