// The report's plots drawn, by one drawing function for PNG, SVG and PDF alike, from the figures of
// plot_plan.h: fonts, text widths, the legend's columns and the page layout are decided here, what
// is shown there. Drawn with cairo (cairo_drawing.cpp); a build without cairo (Windows) has
// no_drawing.cpp instead, which draws nothing and says so.
#pragma once

#include <string>

#include "report/analysis/report.h"
#include "report/inputs/table_file.h"
#include "report/plots/plot_plan.h"

namespace quelvar::report {

// Whether this build draws plots at all.
bool can_draw();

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

// The plot as the bytes of a file in `format`, into `image`; false (with `err`) when cairo fails.
bool render_plot(PlotKind kind, PlotFormat format, const ResultTable& table, const Report& report,
                 std::string* image, std::string* err);

// A figure (plot_plan.h's, or a comparison's) as the bytes of a file in `format`.
bool render_figure(const Figure& figure, PlotFormat format, std::string* image, std::string* err);

// Frees the font caches that cairo and fontconfig keep for the whole process, so that a leak
// checker sees none at exit. Call it once after the last plot; drawing afterwards is not allowed.
void release_plot_resources();

}  // namespace quelvar::report
