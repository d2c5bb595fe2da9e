// Several runs compared: a composition series, a heat treatment study or a screen of many samples.
// Each table is reported exactly as it would be alone (run_report.h's report_of_table, with
// --samples per table), and the outputs put the reports side by side: one summary, one CSV row
// per sample and field, one JSON object per sample, and plots of the peak and the RCP against
// field and of -dS(T) at one field, one curve per sample (compare_output.h, compare_figure.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/report.h"
#include "report/result_table.h"
#include "report/run_report.h"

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

// The label of each table: the name of its run folder (the folder of an absolute path, so that
// "Quelvar.dat" in the working folder is named after it). Where two runs' folders share a name,
// each of those is labelled with its folder's path as given instead, so runs of different folders
// are told apart.
std::vector<std::string> default_sample_labels(const std::vector<std::string>& table_paths);

// The column of `table` at `field` (within kFieldMatch), if it has one.
std::optional<std::size_t> field_column(const ResultTable& table, double field);

// The highest field that every sample's table holds; empty when there is none (or no sample).
std::optional<double> highest_common_field(const std::vector<ComparedSample>& samples);

// Reports every table of options.compare_tables (labelled by options.labels, else
// default_sample_labels) and writes the outputs asked for, or the summary to standard output.
// Every output is checked before any work. A table whose report cannot be made is named, and the
// others compared: the outputs are written, then false is returned with `err` naming each sample
// left out. False without outputs when no sample could be reported, or on a usage error.
bool run_comparison(const ReportOptions& options, ReportError* err);

}  // namespace quelvar::report
