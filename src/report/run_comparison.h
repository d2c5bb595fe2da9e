// Several runs compared: a composition series, a heat treatment study or a screen of many samples.
// Each table is reported exactly as it would be alone (run_report.h's report_of_table, with
// --samples per table), and the outputs put the reports side by side: one summary, one CSV row
// per sample and field, one JSON object per sample, and plots of the peak and the RCP against
// field and of -dS(T) at one field, one curve per sample (outputs/compare_output.h,
// plots/compare_plans.h).
#pragma once

#include <string>
#include <vector>

#include "report/analysis/comparison.h"
#include "report/options.h"

namespace quelvar::report {

// The label of each table: the name of its run folder (the folder of an absolute path, so that
// "Quelvar.dat" in the working folder is named after it). Where two runs' folders share a name,
// each of those is labelled with its folder's path as given instead, so runs of different folders
// are told apart.
std::vector<std::string> default_sample_labels(const std::vector<std::string>& table_paths);

// Reports every table of options.compare_tables (labelled by options.labels, else
// default_sample_labels) and writes the outputs asked for, or the summary to standard output.
// Every output is checked before any work. A table whose report cannot be made is named, and the
// others compared: the outputs are written, then false is returned with `err` naming each sample
// left out. False without outputs when no sample could be reported, or on a usage error.
bool run_comparison(const ReportOptions& options, ReportError* err);

}  // namespace quelvar::report
