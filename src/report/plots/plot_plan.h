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

enum class PlotKind {
  entropy,
  entropy_map,
  exponent,
  peak,
  cooling_power,
  adiabatic,
  heat_capacity,
  arrott,
  modified_arrott,
  universal
};
enum class PlotFormat { png, svg, pdf };

// File name endings: "entropy", "entropy-map", "exponent", "peak", "cooling-power", "adiabatic",
// "heat-capacity", "arrott", "modified-arrott", "universal" and "png", "svg", "pdf".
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

// What a plot shows, in a few words: its caption on the HTML page.
const char* plot_kind_title(PlotKind kind);

// The plots of a report, in the order they are drawn and shown: the adiabatic and heat-capacity
// plots only with a heat capacity, the three isotherm plots only with the run's isotherms.
std::vector<PlotKind> report_plot_kinds(bool with_heat_capacity, bool with_isotherms);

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

// One cell of a colour map: a rectangle in data coordinates filled in one colour.
struct ColourCell {
  double x_low = 0, x_high = 0, y_low = 0, y_high = 0;
  Rgb colour;
};

// A contour line at `level`, straight pieces between crossings of the grid's cell edges; NaN
// breaks the line.
struct ContourLine {
  double level = 0;
  std::vector<double> x, y;
};

// Values over a grid as colours: the cells, the contour lines over them, and the colour bar's
// scale (its ends are the map's ends: viridis from `scale.low` to `scale.high`).
struct ColourScale {
  Axis scale;
  std::vector<ColourCell> cells;
  std::vector<ContourLine> contours;
};

// The grey of a colour map's cell that holds no result: outside the map, so never read as a value.
inline constexpr Rgb kNoResultGrey{0.62, 0.62, 0.62};

// Everything one plot shows.
struct Figure {
  Axis x, y;
  std::optional<Axis> y_right;            // a second quantity, for the series that ask for it
  std::optional<ColourScale> colour_map;  // drawn under everything else, its bar on the right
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
// - entropy_map: -dS_M over the (T, mu0 H) plane as a colour_map: a cell per table value,
//   reaching halfway to its neighbours (to the table's first and last temperature, and half a
//   field step beyond the lowest and highest field, not below 0), coloured on a scale from
//   min(0, lowest value) to the highest, padded to round ends; contour lines at the scale's
//   labelled values inside it (linear between grid points, not through cells that are no
//   result); for a first-order transition the cells that are no result in kNoResultGrey, with a
//   footnote.
// - exponent: n against T per field, dashed for exponent_dashed_fields with a footnote saying
//   why; the axis always shows 0 to 2.5 with guides at 1 and 2, and widens to the data up to -1
//   and 4, beyond which values are clipped (they come from a vanishing entropy change, where the
//   logarithm amplifies noise).
// - peak: each field with a positive peak as a marker on logarithmic axes (with its
//   peak_error_bars), the fit a H^n dashed over the whole axis with peak_fit_caption in the
//   corner; the ranges are a factor 1.25 wider than the data each way, at least a factor 3 wide.
// - cooling_power: RCP and RC against field, a line with markers each (fields above 0 with a
//   width), with bars of +-kBandSigmas sigma where sampled; a field whose peak is among a
//   first-order transition's values that are no result is left out, and a footnote says so; a
//   note in the middle when no value is left to show.
// - adiabatic (only with a heat capacity): dT_ad against T per field, in the entropy plot's
//   colours and legend, unknown cells left out as gaps (not zeros); with a sampled report a band
//   of +-kBandSigmas sigma over each stretch of cells that have a sigma; the first stretch's note
//   below.
// - heat_capacity (only with a heat capacity): C_p against T on the left axis, with a band of
//   +-kBandSigmas of its sigma column where that is given, and S(T, 0) - S(T0, 0) dashed on the
//   right axis, so that the input can be checked at a glance.
// Without a heat capacity, the last two are empty figures saying so.
// - arrott, modified_arrott, universal: the isotherm analysis's (isotherm_plans.h).
Figure plot_figure(PlotKind kind, const ResultTable& table, const Report& report);

// The colour of `value` on a colour map's scale: viridis over [scale.low, scale.high], clamped.
Rgb scale_colour(const Axis& scale, double value);

// The contour line at `level` of the values over the grid x[i], y[j], held as a table's columns:
// columns[j][i] (straight between grid points, the saddles of a cell resolved by the mean of its
// corners). Cells with a corner marked in `excluded` (excluded[j][i]; missing marks are false)
// are passed over.
ContourLine contour_line(const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<std::vector<double>>& columns,
                         const std::vector<std::vector<bool>>& excluded, double level);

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
