// The drawing of a build without cairo (the Windows build): nothing is drawn, and --plot is refused
// with the reason before any work (main.cpp asks can_draw()).
#include "report/plots/drawing.h"

namespace quelvar::report {
namespace {

constexpr const char* kNoDrawing = "this build of quelvar-report has no cairo and draws no plots";

}  // namespace

bool can_draw() { return false; }

void release_plot_resources() {}

PlotArea plot_area(PlotKind, const ResultTable&, const Report&) { return {}; }

bool render_plot(PlotKind, PlotFormat, const ResultTable&, const Report&, std::string*,
                 std::string* err) {
  *err = kNoDrawing;
  return false;
}

bool render_figure(const Figure&, PlotFormat, std::string*, std::string* err) {
  *err = kNoDrawing;
  return false;
}

}  // namespace quelvar::report
