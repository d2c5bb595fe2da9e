// What the plots of the isotherm analysis (isotherm_analysis.h) show, as data: the Arrott plot
// (M^2 against mu0 H / M), the modified Arrott plot (M^(1/beta) against (mu0 H / M)^(1/gamma),
// with the exponents found) and the universal curve (-dS_M / -dS_M,peak against the rescaled
// temperature theta, one curve per field). In the style of the report's other plots (plot_plan.h):
// at most kShownIsotherms isotherms evenly chosen, coloured by temperature, each drawn through its
// readings with the straight line of its high-field fit dashed out to the axis.
#pragma once

#include <cstddef>

#include "report/analysis/report.h"
#include "report/plots/plot_plan.h"

namespace quelvar::report {

inline constexpr std::size_t kShownIsotherms = 12;

// The figure of kind arrott, modified_arrott or universal; one saying why it is empty when the
// report has no isotherm analysis or the analysis no such result.
Figure isotherm_figure(PlotKind kind, const Report& report);

}  // namespace quelvar::report
