// The isotherm analysis (isotherm_analysis.h) in the report's outputs: the JSON's
// "isotherm_analysis" and the summary's section. One place for what each output says of it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "report/analysis/isotherm_analysis.h"

namespace quelvar::report {

// {"isotherms", "t_low", "t_high", "common_field", "arrott": {"tc", "banerjee", ...},
// "curie_weiss": {"theta", "c", "mu_eff", ...}, "critical": {"tc", "beta", "gamma", "delta", ...},
// "universal_curve": {"collapse_spread", ...}, "reasons"}; null where a figure is not known.
nlohmann::json isotherm_analysis_json(const IsothermAnalysis& analysis);

// The summary's section, from "Isotherms (isotherms.dat): ..." to its reasons, each line ending
// in LF.
std::string isotherm_analysis_text(const IsothermAnalysis& analysis);

}  // namespace quelvar::report
