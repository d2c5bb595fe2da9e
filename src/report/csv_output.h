// The figures as CSV, one row per field, a header row naming each column with its unit. A figure
// that is not available is an empty cell; the last column holds the reasons.
#pragma once

#include <string>

#include "report/report.h"

namespace quelvar::report {

// Comma-separated, records ending in LF, numbers in the shortest form that reads back exactly,
// text quoted with doubled quotes where it holds a comma or a quote.
std::string format_csv(const Report& report);

}  // namespace quelvar::report
