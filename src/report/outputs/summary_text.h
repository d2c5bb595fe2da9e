// The summary a person reads on standard output: one line per field with units in the header,
// "n/a" with a numbered footnote for every figure that is not available, then the peak fit and
// the first stretch; a sampled report adds a sigma column after each figure that has one, and
// says what sigma covers.
#pragma once

#include <string>

#include "report/analysis/report.h"

namespace quelvar::report {

// `table_name` is the table's path as the user gave it. The text ends with a newline.
std::string format_summary(const Report& report, const std::string& table_name);

}  // namespace quelvar::report
