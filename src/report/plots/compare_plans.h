// What the comparison's plots show (plot_plan.h's Figure, drawn by drawing.h's render_figure),
// one curve per sample in the order given, coloured dark to light along it (the field colours of a
// single report, so a series of samples reads as an order of lightness):
// - compare-peak: each sample's peak -dS against field, log-log as a single report's peak plot,
//   with bars of +-kBandSigmas sigma when sampled;
// - compare-rcp: each sample's RCP against field, linear from zero;
// - compare-entropy: -dS(T) of each sample at the comparison's field, with bands of
//   +-kBandSigmas sigma when sampled, and the Clausius-Clapeyron value of a jump at that field as a
//   dot in the sample's colour.
// A value that is no result (a peak among a first-order transition's marked cells, and what rests
// on it) is left out, a gap in its line, and the footnote names its samples; so is a sample
// without the comparison's field in the entropy plot. Up to kMostLegendSamples samples are named
// in the legend; beyond, the footnote names the first and the last.
#pragma once

#include <cstddef>

#include "report/analysis/comparison.h"
#include "report/plots/plot_plan.h"

namespace quelvar::report {

enum class ComparePlotKind { peak, rcp, entropy };

// "compare-peak", "compare-rcp", "compare-entropy": PREFIX-<name>.<format>.
const char* compare_plot_kind_name(ComparePlotKind kind);

// What a comparison's plot shows, in a few words: its caption on the HTML page.
const char* compare_plot_kind_title(ComparePlotKind kind);

inline constexpr std::size_t kMostLegendSamples = 24;

Figure compare_figure(ComparePlotKind kind, const Comparison& comparison);

}  // namespace quelvar::report
