// The order of the transition in the report's outputs: the JSON's "transition" and each field's
// "clausius_clapeyron", the reasons a field's figures carry, the summary's line and the CSV's
// cells. One place for what each output says of it.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/analysis/report.h"

namespace quelvar::report {

// {"verdict", "n_max", "t_n_max", "sigma", "jumps", "reasons"}.
nlohmann::json transition_json(const TransitionAssessment& transition);

// Field k's {"t_transition", "dm", "db_dt", "ds", "sigma"}, or null without a jump.
nlohmann::json clausius_clapeyron_json(const TransitionAssessment& transition, std::size_t k);

// The temperatures of field k's cells that are no result.
std::vector<double> unreliable_temperatures(const Report& report, std::size_t k);

// What field k's figures carry: why its cells are marked, and, when its peak is among them, that
// the figures built on the peak rest on a value that is no result.
std::vector<std::string> transition_field_reasons(const Report& report, std::size_t k);
inline constexpr const char* kMarkedPeakReason =
    "the peak lies among them: the peak and what rests on it (fwhm, rcp, rc, tec, the peak "
    "interval) are no result; the Clausius-Clapeyron value is the entropy change of the jump";

// The summary's line: "Transition: first order (...)".
std::string transition_summary_line(const TransitionAssessment& transition);

// The CSV's header cells and field k's cells (empty where there is no value).
std::vector<std::string> clausius_clapeyron_csv_header();
std::vector<std::string> clausius_clapeyron_csv_cells(const Report& report, std::size_t k);

}  // namespace quelvar::report
