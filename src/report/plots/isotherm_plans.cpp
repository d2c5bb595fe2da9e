/*
 * Builds the Figure data for the three isotherm-analysis plots from a Report's isotherm analysis;
 * nothing is drawn here. isotherm_figure first checks that there is an analysis with at least
 * three isotherms, then dispatches by PlotKind to the Arrott, modified Arrott or universal-curve
 * builder. The two Arrott builders share lines_figure, which thins the isotherms, colours them and
 * adds each fit's dashed line; each builder then adds its own caption and footnote. The modified
 * Arrott and universal builders return a figure holding only a note when their result is missing.
 */
#include "report/plots/isotherm_plans.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelvar::report {
namespace {

// Rounds to hundredths before {:g}, which drops trailing zeros, so 293.456 gives "293.46 K" and
// 300.0 gives "300 K".
std::string kelvin_label(double t) { return fmt::format("{:g} K", std::round(t * 100) / 100); }

// The isotherm lines as series: at most kShownIsotherms of them, evenly chosen over the
// temperatures, and the fit of each dashed from x = 0 to its last reading.
Figure lines_figure(const std::vector<IsothermLine>& lines, RichText x_title, RichText y_title) {
  Figure figure;
  double x_high = 0, y_high = 0;
  const std::size_t step =
      std::max<std::size_t>(1, (lines.size() + kShownIsotherms - 1) / kShownIsotherms);
  std::vector<const IsothermLine*> shown;
  for (std::size_t i = 0; i < lines.size(); i += step) shown.push_back(&lines[i]);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const IsothermLine& line = *shown[i];
    // The colour index counts only the shown lines, so the gradient runs over its whole range
    // however many lines were skipped.
    const Rgb colour = field_colour(i, shown.size());
    figure.series.push_back({colour, line.x, line.y, Style::line});
    for (const double x : line.x) x_high = std::max(x_high, x);
    for (const double y : line.y) y_high = std::max(y_high, y);
    // The fit runs from x = 0, where it equals the intercept, to the largest x of the readings, so
    // the place where it meets the y axis is visible.
    if (line.intercept && !line.x.empty()) {
      const double end = *std::max_element(line.x.begin(), line.x.end());
      figure.series.push_back({colour,
                               {0.0, end},
                               {*line.intercept, *line.intercept + *line.slope * end},
                               Style::dashed});
    }
    figure.legend.push_back({colour, kelvin_label(line.temperature), Style::line});
  }
  // padded_axis widens a flat range below zero (0 to 0 becomes -1 to 1). Setting both lows to 0
  // afterwards keeps the origin at the corner, where the intercepts are read.
  figure.x = padded_axis(0.0, x_high, std::move(x_title));
  figure.y = padded_axis(0.0, y_high, std::move(y_title));
  figure.x.low = 0.0;
  figure.y.low = 0.0;
  return figure;
}

// Gives "n/a" for an absent value, otherwise the value with `decimals` fixed decimals.
std::string figure_text(const std::optional<double>& value, int decimals) {
  return value ? fmt::format("{:.{}f}", *value, decimals) : std::string("n/a");
}

Figure arrott_figure(const IsothermAnalysis& analysis) {
  const ArrottResult& arrott = analysis.arrott;
  Figure figure =
      lines_figure(arrott.lines, {{"\u03bc\u2080H / M (T kg A\u207b\u00b9 m\u207b\u00b2)", false}},
                   {{"M\u00b2 (A\u00b2 m\u2074 kg\u207b\u00b2)", false}});
  figure.caption = {fmt::format("T_C = {} K (Arrott)", figure_text(arrott.tc, 2)),
                    fmt::format("Banerjee: {} order", arrott.banerjee)};
  figure.footnote = fmt::format(
      "Dashed: the straight line through each isotherm's readings from {:.3g} T to {:.3g} T; T_C "
      "is where its intercept changes sign.",
      arrott.field_low, arrott.field_high);
  return figure;
}

Figure modified_arrott_figure(const IsothermAnalysis& analysis) {
  const CriticalResult& critical = analysis.critical;
  // Both axis titles print an exponent, so when either exponent is missing the whole plot is
  // replaced by a note.
  if (!critical.beta || !critical.gamma) {
    Figure figure;
    figure.note = "No critical exponents: see the report's reasons";
    return figure;
  }
  Figure figure = lines_figure(
      critical.lines,
      {{fmt::format("(\u03bc\u2080H / M)^(1/\u03b3), \u03b3 = {:.3f}", *critical.gamma), false}},
      {{fmt::format("M^(1/\u03b2), \u03b2 = {:.3f}", *critical.beta), false}});
  figure.caption = {
      fmt::format("T_C = {} K", figure_text(critical.tc, 2)),
      fmt::format("\u03b2 = {}, \u03b3 = {}, \u03b4 = {}", figure_text(critical.beta, 3),
                  figure_text(critical.gamma, 3), figure_text(critical.delta, 3))};
  figure.footnote =
      "Modified Arrott plot with the exponents of the Kouvel\u2013Fisher iteration: the "
      "isotherms near T_C are straight and parallel, the one through the origin is T_C's.";
  return figure;
}

Figure universal_figure(const IsothermAnalysis& analysis) {
  Figure figure;
  const UniversalCurve& universal = analysis.universal;
  if (universal.fields.empty()) {
    figure.note = "No field with a peak and both half maxima: see the report's reasons";
    return figure;
  }
  // A reading with |theta| above this limit keeps its x but gets a NaN y, so it leaves a gap and
  // does not widen the x axis.
  const double limit = 3.0;
  // Both ends start at 0, so the x axis always includes theta = 0, the peak.
  double low = 0, high = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < universal.fields.size(); ++k) {
    const UniversalField& field = universal.fields[k];
    Series series{field_colour(k, universal.fields.size()), {}, {}, Style::line};
    for (std::size_t i = 0; i < field.theta.size(); ++i) {
      const bool inside = std::fabs(field.theta[i]) <= limit;
      series.x.push_back(field.theta[i]);
      series.y.push_back(inside ? field.ratio[i] : nan);
      if (inside) {
        low = std::min(low, field.theta[i]);
        high = std::max(high, field.theta[i]);
      }
    }
    figure.legend.push_back(
        {series.colour, fmt::format("0\u2013{:.3g} T", field.field), Style::line});
    figure.series.push_back(std::move(series));
  }
  figure.x = padded_axis(low, high, {{"\u03b8", false}});
  // The ratio to the peak lies between 0 and 1, so the y range is fixed; padded_axis steps it by
  // 0.2 and keeps 0 to 1.
  figure.y = padded_axis(
      0.0, 1.0, {{"\u0394S", false}, {"M", true}, {" / \u0394S", false}, {"M,peak", true}});
  // The guide marks half the peak, the height at which the rescaled curves pass the half maxima.
  figure.guides_y = {0.5};
  figure.caption = {fmt::format("collapse spread {}", figure_text(universal.collapse_spread, 3))};
  // The footnote depends on the Arrott analysis's Banerjee verdict being exactly "first".
  figure.footnote =
      analysis.arrott.banerjee == "first"
          ? "First-order transition (Banerjee): the curves are not expected to collapse."
          : "\u03b8 = \u2212(T \u2212 T\u209a\u2096)/(T\u2081 \u2212 T\u209a\u2096) below the "
            "peak, "
            "(T \u2212 T\u209a\u2096)/(T\u2082 \u2212 T\u209a\u2096) above; T\u2081, T\u2082 the "
            "half maxima.";
  return figure;
}

}  // namespace

Figure isotherm_figure(PlotKind kind, const Report& report) {
  // Fewer than three isotherms counts as no analysis, and one note covers all three kinds.
  if (!report.isotherm_analysis || report.isotherm_analysis->isotherms < 3) {
    Figure figure;
    figure.note = "No isotherms to analyse (isotherms.dat, from quelvar-import --isotherms)";
    return figure;
  }
  const IsothermAnalysis& analysis = *report.isotherm_analysis;
  switch (kind) {
    case PlotKind::arrott:
      return arrott_figure(analysis);
    case PlotKind::modified_arrott:
      return modified_arrott_figure(analysis);
    // The universal curve, and any other kind passed here.
    default:
      return universal_figure(analysis);
  }
}

}  // namespace quelvar::report
