// The whole report as the program makes it, apart from its command line: every output checked
// first, the table read, the figures computed (and sampled when asked), then every output written,
// or the summary to standard output when none is asked for.
//
// To add an output: a path in ReportOptions (options.h), and one entry in plan_outputs
// (run_report.cpp) that names its option and makes its text from the table and the report.
#pragma once

#include <string>
#include <vector>

#include "report/options.h"
#include "report/outputs/html_page.h"

namespace quelvar::report {

struct ResultTable;  // result_table.h
struct Report;       // report.h

// False, with `err`, when the report cannot be made; outputs written before a failure stay
// complete, and nothing is written when a check before the work fails. An interrupt during the
// samples ends the program by its signal (sampling.h).
bool run_report(const ReportOptions& options, ReportError* err);

struct SamplingRequest;  // sampling.h

// The HTML page's facts of this run of the program: its name and version, the date (UTC) and, in
// a build without cairo, the note that stands for the figures.
PageFacts page_facts();

// The report's figures as the HTML page shows them (SVG, in the order of --plot); none in a build
// without cairo. False, with `err`, when cairo fails.
bool report_page_figures(const ResultTable& table, const Report& report,
                         std::vector<PageFigure>* figures, std::string* err);

// The engine and the limits of the runs of --samples; false when the engine cannot be found.
bool plan_sampling(const ReportOptions& options, SamplingRequest* request, ReportError* err);

// The report of `options.table_path` as run_report makes it: the table read, its figures, the
// heat capacity beside it (or --heat-capacity), its samples when `options.samples` is not 0 (with
// `request`), and the order of its transition. False, with `err`, when any of it cannot be done.
bool report_of_table(const ReportOptions& options, const SamplingRequest& request,
                     ResultTable* table, Report* report, ReportError* err);

}  // namespace quelvar::report
