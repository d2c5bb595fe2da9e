// The report as JSON: the table's path, the figures of every field with its first stretch, the
// peak fit, the local exponent and the first stretch's notes, with null where a figure is not
// available; for a sampled report also each field's "sigma" and the "uncertainty" (sigma of -dS
// per temperature and field). Units: T, K, J kg^-1 K^-1, J kg^-1.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "report/analysis/report.h"
#include "report/outputs/json_values.h"

namespace quelvar::report {

nlohmann::json report_to_json(const Report& report, const std::string& table_path);

// The JSON text, indented by two, ending with a newline.
std::string format_json(const Report& report, const std::string& table_path);

}  // namespace quelvar::report
