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

// {"verdict", "n_max", "t_n_max", "sigma", "jumps", "reasons"}, and "first_order_entropy_reason"
// where a first-order verdict has no jump-counted -dS.
nlohmann::json transition_json(const TransitionAssessment& transition);

// The thermal hysteresis of a run imported with both directions, per field with a jump in both
// (arrays in increasing field): {"run_direction", "fields", "warming", "warming_sigma", "cooling",
// "cooling_sigma", "width", "midpoint", "midpoint_sigma", "clausius_clapeyron_warming",
// "clausius_clapeyron_cooling" (each {"t_transition", "dm", "db_dt", "ds", "sigma", "hysteresis":
// true} or null), "entropy_estimate", "entropy_sigma" (null where a bound is missing), "reason"}.
nlohmann::json hysteresis_json(const ThermalHysteresis& hysteresis);

// The summary's table of it: two header rows, then one row per field.
std::vector<std::vector<std::string>> hysteresis_summary_rows(const ThermalHysteresis& hysteresis);
inline constexpr const char* kHysteresisHeading =
    "Thermal hysteresis (the run imported with --direction both: its curves warming, the cooling "
    "sweeps' jumps beside them): per field, T_t of each direction and their difference; the "
    "midpoint, with a sigma that holds half the width, as the equilibrium T_t; each direction's "
    "Clausius-Clapeyron -dS, a bound of the jump's entropy that holds on the equilibrium line "
    "only; and the equilibrium estimate of the jump's entropy between the two bounds, its sigma "
    "half their span and the larger bound's own";

// Field k's {"t_transition", "dm", "db_dt", "ds", "sigma"}, with "hysteresis": true when the run
// is one direction of an export measured both ways; or null without a jump.
nlohmann::json clausius_clapeyron_json(const TransitionAssessment& transition, std::size_t k);

// Field k's {"temperatures", "values", "peak", "t_peak", "sigma", "t_left", "t_right", "fwhm",
// "rcp", "rc", "reason"}, null values where not known; null without it.
nlohmann::json jump_counted_json(const TransitionAssessment& transition, std::size_t k);

// The temperatures of field k's cells that are no result.
std::vector<double> unreliable_temperatures(const Report& report, std::size_t k);

// What field k's figures carry: why its cells are marked, and, when its peak is among them, that
// the figures built on the peak rest on a value that is no result.
std::vector<std::string> transition_field_reasons(const Report& report, std::size_t k);
inline constexpr const char* kMarkedPeakReason =
    "the peak lies among them: the peak and what rests on it (fwhm, rcp, rc, tec, the peak "
    "interval) are no result; the Clausius-Clapeyron value is the entropy change of the jump";
// The same where the run is one direction of a hysteretic export: its value is a bound.
inline constexpr const char* kMarkedPeakBoundReason =
    "the peak lies among them: the peak and what rests on it (fwhm, rcp, rc, tec, the peak "
    "interval) are no result; the Clausius-Clapeyron value is a bound of the entropy change of the "
    "jump, the run being one direction of an export measured both ways";

// The heading of the summary's block of -dS with the jump counted once, and what its sigma holds.
inline constexpr const char* kJumpCountedHeading =
    "-dS with the jump counted once (the Maxwell integral of the curves' continuous parts, the "
    "jump cut out of each, plus the Clausius-Clapeyron entropy of the jump at the field B* where "
    "T_t(B*) = T): the material's curve where the table's cells are no result";
inline constexpr const char* kJumpCountedSigmaNote =
    "\u00b1 is the sigma of the peak: the jump's part (from dM and the slope of T_t(B)) and the "
    "continuous part's (the curve points' errors through the slopes and the field integral), not "
    "of the method, which holds on equilibrium transitions with field steps that resolve T_t(B): "
    "within 2.6 % at the peaks of the exact model (README, \"First-order transitions\")";

// The summary's line: "Transition: first order (...)".
std::string transition_summary_line(const TransitionAssessment& transition);

// The CSV's header cells and field k's cells (empty where there is no value).
std::vector<std::string> clausius_clapeyron_csv_header();
std::vector<std::string> clausius_clapeyron_csv_cells(const Report& report, std::size_t k);

// With the thermal hysteresis (a run imported with both directions) the CSV has these cells too,
// the run's own "cc" cells being the warming direction's; field k's are empty without both jumps.
std::vector<std::string> hysteresis_csv_header();
std::vector<std::string> hysteresis_csv_cells(const Report& report, std::size_t k);

}  // namespace quelvar::report
