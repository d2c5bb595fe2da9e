// Everything the report computes from one result table: the figures of each field, the peak's
// field dependence and the local exponent.
#pragma once

#include <span>
#include <vector>

#include "report/exponent.h"
#include "report/figures.h"
#include "report/peak_fit.h"
#include "report/result_table.h"

namespace quelvar::report {

// The lifts (K) used for the temperature-averaged entropy change when none are asked for.
inline constexpr double kDefaultLifts[] = {3.0, 10.0};

struct Report {
  std::vector<FieldFigures> fields;
  PeakFit peak_fit;
  ExponentTable exponent;
};

// A pure function of the table (no state, no input or output), so that it applies alike to a table
// read from a file and to each of several sampled tables of one run.
Report compute_report(const ResultTable& table, std::span<const double> lifts);

}  // namespace quelvar::report
