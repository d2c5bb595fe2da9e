// The report's plots (entropy change and exponent against temperature, peak against field with
// its power-law fit), drawn with cairo by one drawing function for PNG, SVG and PDF alike. A
// sampled report's entropy plot has a band of +-2 sigma around each curve in the curve's colour,
// and its peak plot a bar of +-2 sigma on each point.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "report/report.h"
#include "report/result_table.h"

namespace quelvar::report {

enum class PlotKind { entropy, exponent, peak };
enum class PlotFormat { png, svg, pdf };

// File name endings: "entropy", "exponent", "peak" and "png", "svg", "pdf".
const char* plot_kind_name(PlotKind kind);
const char* plot_format_name(PlotFormat format);

// The page is kPlotWidth x kPlotHeight points; a PNG has kPngScale pixels per point.
inline constexpr double kPlotWidth = 480;
inline constexpr double kPlotHeight = 360;
inline constexpr double kPngScale = 2.5;

// The drawing region of the axes, in points from the top left of the page, for a table and
// report (the legend's width decides the right edge). Tests look for the curves inside it.
struct PlotArea {
  double left = 0, top = 0, right = 0, bottom = 0;
};
PlotArea plot_area(PlotKind kind, const ResultTable& table, const Report& report);

// A tick of an axis: where it stands and whether it carries a label.
struct AxisTick {
  double value = 0;
  bool labelled = false;
};

// The ticks of a linear axis from low to high, every one labelled: multiples of a step of 1, 2 or
// 5 times a power of ten, the one nearest (by ratio) to a sixth of the range.
std::vector<AxisTick> linear_axis_ticks(double low, double high);

// The ticks of a logarithmic axis from low to high (0 < low < high): an unlabelled tick at each
// digit 1 to 9 times a power of ten, and labels at the values of the sparsest of the digit sets
// {1}, {1, 2, 5}, {1, 1.5, 2, 3, 4, 5, 6, 8} and {1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 7, 8, 9} (times
// powers of ten) that leaves neither end of the axis more than a fifth of its length from a label
// and no two neighbouring labels more than 0.45 of it apart (lengths in the logarithm); the
// densest set when none does. So 0.4 to 6.25 is labelled 0.5, 1, 2, 5, and 1.2 to 12 from 1.5 on.
std::vector<AxisTick> log_axis_ticks(double low, double high);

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

// The plot as the bytes of a file in `format`, into `image`; false (with `err`) when cairo fails.
bool render_plot(PlotKind kind, PlotFormat format, const ResultTable& table, const Report& report,
                 std::string* image, std::string* err);

// Frees the font caches that cairo and fontconfig keep for the whole process, so that a leak
// checker sees none at exit. Call it once after the last plot; drawing afterwards is not allowed.
void release_plot_resources();

}  // namespace quelvar::report
