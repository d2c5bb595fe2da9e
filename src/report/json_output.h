// The report as JSON: the table's path, the figures of every field, the peak fit and the local
// exponent, with null where a figure is not available. Units: T, K, J kg^-1 K^-1, J kg^-1.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "report/report.h"

namespace quelvar::report {

nlohmann::json report_to_json(const Report& report, const std::string& table_path);

// The JSON text, indented by two, ending with a newline.
std::string format_json(const Report& report, const std::string& table_path);

}  // namespace quelvar::report
