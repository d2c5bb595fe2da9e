// Everything the report computes from one result table: the figures of each field, the peak's
// field dependence and the local exponent. A pure function of the table, so that it can be
// applied to any table alike (one read from a file, or one of several samples of a run).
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

Report compute_report(const ResultTable& table, std::span<const double> lifts);

}  // namespace quelvar::report
