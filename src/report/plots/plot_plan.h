// What each of the report's plots shows, as data independent of the surface it is drawn on: the
// curves, bands and bars with their colours and styles, the axes, the legend, the caption and the
// notes. Built from the table and the report alone (no cairo), so that the Windows build, which
// draws nothing, builds and tests it too; drawing.h draws it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "report/analysis/report.h"
#include "report/inputs/table_file.h"
#include "report/plots/colour_map.h"
#include "report/plots/plot_axes.h"

namespace quelvar::report {

enum class PlotKind { entropy, exponent, peak, adiabatic, heat_capacity };
enum class PlotFormat { png, svg, pdf };

// File name endings: "entropy", "exponent", "peak", "adiabatic", "heat-capacity" and "png", "svg",
// "pdf".
const char* plot_kind_name(PlotKind kind);
const char* plot_format_name(PlotFormat format);

// One file of --plot: PREFIX-NAME.FORMAT, for a plot named NAME.
struct PlotFile {
  std::string path;
  PlotFormat format;
};

// The files of --plot `prefix` for the plots `names`, in the formats `wanted` (their names: png,
// svg, pdf; empty: all three): each name in each format, in that order.
std::vector<PlotFile> plot_files(const std::string& prefix, const std::vector<std::string>& wanted,
                                 const std::vector<std::string>& names);

// Bands and bars span this many standard deviations each way.
inline constexpr double kBandSigmas = 2;

// faint: values that are no result, a thin pale dashed line that never sets the axis;
// clip_mark: a small triangle on the axis' edge where such a value lies beyond it.
enum class Style { line, dashed, marker, band, error_bar, faint, clip_mark };

struct LegendEntry {
  Rgb colour;
  std::string label;
  Style style = Style::line;
};

struct Series {
  Rgb colour;
  std::vector<double> x, y;  // NaN breaks the line
  Style style = Style::line;
  bool right_axis = false;  // y on the figure's right axis
};

// A region between two curves, filled in a light tint of its colour under the series.
struct Band {
  Rgb colour;
  std::vector<double> x, low, high;
};

// A vertical bar from low to high at x, with short ends, drawn under the series.
struct ErrorBar {
  Rgb colour;
  double x = 0, low = 0, high = 0;
};

// Everything one plot shows.
struct Figure {
  Axis x, y;
  std::optional<Axis> y_right;  // a second quantity, for the series that ask for it
  std::vector<Band> bands;
  std::vector<ErrorBar> error_bars;
  std::vector<Series> series;
  std::vector<double> guides_y;  // dashed grey horizontal lines
  std::vector<LegendEntry> legend;
  std::vector<std::string> caption;  // lines in the top left corner of the axes
  std::string footnote;              // below the axes, across the page
  std::string note;                  // shown in the middle of an empty plot
};

// The figure of `kind`:
// - entropy: -dS_M against T, one line per field in field_colour order, its axis padded around
//   the data; with a sampled report a band of +-kBandSigmas sigma around each curve and a legend
//   entry for the bands. For a first-order transition, a field's curve is its -dS with the jump
//   counted once where the report has it, and the table's column is drawn faint; elsewhere the
//   column's cells that are no result are faint. Faint values never set the axis: beyond it they
//   are clipped, with a clip_mark at the edge above (or below) each.
// - exponent: n against T per field, dashed for exponent_dashed_fields with a footnote saying
//   why; the axis always shows 0 to 2.5 with guides at 1 and 2, and widens to the data up to -1
//   and 4, beyond which values are clipped (they come from a vanishing entropy change, where the
//   logarithm amplifies noise).
// - peak: each field with a positive peak as a marker on logarithmic axes (with its
//   peak_error_bars), the fit a H^n dashed over the whole axis with peak_fit_caption in the
//   corner; the ranges are a factor 1.25 wider than the data each way, at least a factor 3 wide.
// - adiabatic (only with a heat capacity): dT_ad against T per field, in the entropy plot's
//   colours and legend, unknown cells left out as gaps (not zeros); with a sampled report a band
//   of +-kBandSigmas sigma over each stretch of cells that have a sigma; the first stretch's note
//   below.
// - heat_capacity (only with a heat capacity): C_p against T on the left axis, with a band of
//   +-kBandSigmas of its sigma column where that is given, and S(T, 0) - S(T0, 0) dashed on the
//   right axis, so that the input can be checked at a glance.
// Without a heat capacity, the last two are empty figures saying so.
Figure plot_figure(PlotKind kind, const ResultTable& table, const Report& report);

// Per field: whether the exponent plot draws its curve dashed, because the field's first stretch
// is more than kLargeFirstStretchShare of its value at the peak, and n near the transition is
// then an artefact of the rectangle from zero field rather than a property of the material.
std::vector<bool> exponent_dashed_fields(const Report& report);

// Per field: the peak plot's bar of +-2 sigma around the peak, {low, high}, where the report was
// sampled and the peak's sigma estimated.
std::vector<std::optional<std::array<double, 2>>> peak_error_bars(const Report& report);

// The lines that the peak plot writes beside the fit: a and n, n with its standard error from
// the fit's residuals; empty when the fit is not available.
std::vector<std::string> peak_fit_caption(const PeakFit& fit);

}  // namespace quelvar::report
