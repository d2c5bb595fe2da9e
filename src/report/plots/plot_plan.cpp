/*
 * Turns a ResultTable and its Report into Figure data, one builder per PlotKind; plot_figure
 * dispatches to them, and to isotherm_figure for the isotherm kinds. Each builder collects series,
 * bands, error bars and legend entries while tracking the extent of its values, and sets the axes
 * from that extent only afterwards, since padded_axis and log_axis_around need all the values. The
 * report's transition assessment turns values that are no result into gaps, faint lines or grey
 * cells in the entropy, entropy-map and cooling-power plots. The file also gives the plots' names,
 * titles and file names, the kinds a report draws, and the shared helpers for colour scales,
 * contours, error bars and the fit caption.
 */
#include "report/plots/plot_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "report/plots/isotherm_plans.h"

namespace quelvar::report {
namespace {

std::string field_label(double field) { return fmt::format("0\u2013{:g} T", field); }

const RichText kTemperatureTitle{{"T (K)", false}};

// For a first-order transition: field k's curve is its -dS with the jump counted once where the
// report has it, the table's column then drawn faint; otherwise the column's cells that are no
// result are faint (the faint stretch joins the line at the rows beside it). Only the values
// drawn as results extend [low, high]; the Clausius-Clapeyron value is a dot at T_t.
void mark_first_order(const Report& report, std::size_t k, Series& series,
                      std::vector<Series>& faint, Figure& figure) {
  // Leaves the series untouched unless the transition's verdict is "first".
  if (!report.transition || report.transition->verdict != "first") return;
  const TransitionAssessment& transition = *report.transition;
  // jump_counted may be shorter than the fields or hold an empty entry; either way the field falls
  // back to the unreliable marks.
  const JumpCountedEntropy* counted =
      k < transition.jump_counted.size() && transition.jump_counted[k]
          ? &*transition.jump_counted[k]
          : nullptr;
  if (counted != nullptr) {
    // The faint copy is taken before the overwrite, so it keeps the table's own column.
    faint.push_back({series.colour, series.x, series.y, Style::faint});
    for (std::size_t r = 0; r < series.y.size() && r < counted->values.size(); ++r) {
      // A counted value that is missing becomes a NaN gap; rows beyond counted->values keep the
      // table's values.
      series.y[r] = counted->values[r].value_or(std::numeric_limits<double>::quiet_NaN());
    }
  } else if (k < transition.unreliable.size()) {
    const std::vector<bool>& marks = transition.unreliable[k];
    // pale starts as all NaN, so it shows only the marked rows and their neighbours.
    Series pale{series.colour, series.x,
                std::vector<double>(series.y.size(), std::numeric_limits<double>::quiet_NaN()),
                Style::faint};
    bool any = false;
    for (std::size_t r = 0; r < marks.size() && r < series.y.size(); ++r) {
      if (!marks[r]) continue;
      any = true;
      // Copies each marked row and the rows on either side; for r = 0 it starts at 0 rather than
      // going below it. With rows 4 and 5 marked, pale holds rows 3 to 6 while the line loses 4
      // and 5, so the faint stretch meets the line at 3 and 6.
      for (std::size_t near = r == 0 ? 0 : r - 1; near <= r + 1 && near < series.y.size(); ++near) {
        pale.y[near] = series.y[near];
      }
    }
    // Blanking runs as a second pass because a marked row can also be a neighbour; blanking inside
    // the first loop would have copied NaN into pale.
    for (std::size_t r = 0; r < marks.size() && r < series.y.size(); ++r) {
      if (marks[r]) series.y[r] = std::numeric_limits<double>::quiet_NaN();
    }
    if (any) faint.push_back(std::move(pale));
  }
  if (k < transition.clausius_clapeyron.size() && transition.clausius_clapeyron[k]) {
    const ClausiusClapeyron& cc = *transition.clausius_clapeyron[k];
    // A one-point marker at T_t, pushed before this field's line, so entropy_figure picks it up by
    // its style afterwards.
    figure.series.push_back({series.colour, {cc.t_transition}, {cc.ds}, Style::marker});
  }
}

// With a sampled report, a band of +-2 sigma around each curve.
Figure entropy_figure(const ResultTable& table, const Report& report) {
  Figure figure;
  // Both ends start at 0, so the y axis always includes zero.
  double low = 0, high = 0;
  const auto extend = [&](double v) {
    if (!std::isfinite(v)) return;
    low = std::min(low, v);
    high = std::max(high, v);
  };
  const Uncertainty* uncertainty = report.uncertainty ? &*report.uncertainty : nullptr;
  std::vector<Series> faint;
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    Series series{field_colour(k, table.fields.size()), table.temperatures, table.columns[k],
                  Style::line};
    // The table's column is copied before mark_first_order changes the series, so the bands centre
    // on the table's values even where the line shows jump-counted ones.
    const std::vector<double> column = series.y;
    mark_first_order(report, k, series, faint, figure);
    for (const double v : series.y) extend(v);
    // Bands are drawn only when sigma has one row per temperature; sigma is indexed by row, then
    // field.
    if (uncertainty != nullptr && uncertainty->sigma.size() == table.temperatures.size()) {
      Band band{series.colour, table.temperatures, {}, {}};
      for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
        const double spread = kBandSigmas * uncertainty->sigma[r][k];
        band.low.push_back(column[r] - spread);
        band.high.push_back(column[r] + spread);
        // A band around a value that is no result does not set the axis either.
        if (std::isfinite(series.y[r]) && series.y[r] == column[r]) {
          extend(band.low.back());
          extend(band.high.back());
        }
      }
      figure.bands.push_back(std::move(band));
    }
    figure.legend.push_back({series.colour, field_label(table.fields[k]), Style::line});
    figure.series.push_back(std::move(series));
  }
  // The Clausius-Clapeyron dots are the only marker series at this point; their values extend the
  // y range so that every dot falls on the axis.
  for (const Series& s : figure.series) {
    if (s.style == Style::marker) extend(s.y.front());
  }
  if (!figure.bands.empty()) {
    // One grey legend entry stands for the bands of every field.
    figure.legend.push_back({{0.35, 0.35, 0.35}, "\u00b12\u03c3", Style::band});
  }
  // The x axis is exactly the table's temperature span, with no padding; it needs at least one
  // temperature.
  figure.x = {table.temperatures.front(), table.temperatures.back(), false, kTemperatureTitle};
  figure.y = padded_axis(
      low, high,
      {{"\u2212\u0394S", false}, {"M", true}, {" (J kg\u207b\u00b9 K\u207b\u00b9)", false}});
  // The faint values under the results, clipped at the axis with a mark where they leave it.
  for (Series& pale : faint) {
    // A value of pale above or below the axis gets a mark at the edge it crosses, at its own
    // temperature.
    Series marks{pale.colour, {}, {}, Style::clip_mark};
    for (std::size_t r = 0; r < pale.y.size(); ++r) {
      if (pale.y[r] > figure.y.high || pale.y[r] < figure.y.low) {
        marks.x.push_back(pale.x[r]);
        marks.y.push_back(pale.y[r] > figure.y.high ? figure.y.high : figure.y.low);
      }
    }
    // The faint series go to the front of the list, ahead of the result lines.
    figure.series.insert(figure.series.begin(), std::move(pale));
    if (!marks.x.empty()) figure.series.push_back(std::move(marks));
  }
  if (report.transition && report.transition->verdict == "first") {
    figure.legend.push_back({{0.35, 0.35, 0.35}, "Clausius\u2013Clapeyron", Style::marker});
    figure.legend.push_back({{0.35, 0.35, 0.35}, "no result", Style::faint});
    // The footnote follows the case taken in mark_first_order: jump-counted lines when any exist,
    // otherwise the marked cells.
    const bool counted = !report.transition->jump_counted.empty();
    figure.footnote =
        counted ? "First-order transition: lines, \u2212\u0394S with the jump counted once; faint, "
                  "the table's Maxwell values (no result where a field step moves T_t by more "
                  "than the curves' slopes spread the jump), marked where they leave the axis; "
                  "dots, the entropy change of the jump by Clausius\u2013Clapeyron."
                : "First-order transition: faint, the values that are no result (a field step "
                  "moves T_t by more than the curves' slopes spread its jump), marked where they "
                  "leave the axis; dots, the entropy change of the jump by "
                  "Clausius\u2013Clapeyron.";
  }
  return figure;
}

// The cell edges of grid points `at` (increasing): halfway to each neighbour; at the ends, the end
// itself (`to_ends`) or half a step beyond it, not below 0.
std::vector<double> cell_edges(const std::vector<double>& at, bool to_ends) {
  // Gives at.size() + 1 edges, so cell r spans edges[r] to edges[r + 1]. For at = {1, 2, 4},
  // to_ends gives {1, 1.5, 3, 4} and otherwise {0.5, 1.5, 3, 5}. A single point at 2 gives {2, 2}
  // or {1, 3}; a single point at 0 gives {0, 0.5}.
  std::vector<double> edges;
  const std::size_t count = at.size();
  if (count == 0) return edges;
  if (count == 1) {
    const double half = at[0] > 0 ? at[0] / 2 : 0.5;
    return {to_ends ? at[0] : std::max(0.0, at[0] - half), to_ends ? at[0] : at[0] + half};
  }
  edges.push_back(to_ends ? at[0] : std::max(0.0, at[0] - (at[1] - at[0]) / 2));
  for (std::size_t i = 0; i + 1 < count; ++i) edges.push_back((at[i] + at[i + 1]) / 2);
  edges.push_back(to_ends ? at[count - 1] : at[count - 1] + (at[count - 1] - at[count - 2]) / 2);
  return edges;
}

// -dS_M over the (T, H) plane: a cell per value, coloured on a round scale, contour lines at the
// scale's labelled values, the cells of a first-order jump that are no result in grey.
Figure entropy_map_figure(const ResultTable& table, const Report& report) {
  Figure figure;
  const bool first_order = report.transition && report.transition->verdict == "first";
  // Marks apply only to a first-order verdict; otherwise no cell is excluded.
  const std::vector<std::vector<bool>> no_result =
      first_order ? report.transition->unreliable : std::vector<std::vector<bool>>{};
  // Bounds-checked, so a field or row outside the marks counts as unmarked.
  const auto marked = [&](std::size_t k, std::size_t r) {
    return k < no_result.size() && r < no_result[k].size() && no_result[k][r];
  };
  // The scale starts from 0 each way, so it always includes zero, and marked cells do not widen
  // it.
  double low = 0, high = 0;
  bool any_marked = false;
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
      if (marked(k, r)) {
        any_marked = true;
        continue;
      }
      low = std::min(low, table.columns[k][r]);
      high = std::max(high, table.columns[k][r]);
    }
  }
  ColourScale map;
  map.scale = padded_axis(
      low, high,
      {{"\u2212\u0394S", false}, {"M", true}, {" (J kg\u207b\u00b9 K\u207b\u00b9)", false}});
  // The cells stop at the table's first and last temperatures, while the fields reach half a step
  // beyond (not below 0): fields {1, 2, 3} give edges {0.5, 1.5, 2.5, 3.5}.
  const std::vector<double> x_edges = cell_edges(table.temperatures, true);
  const std::vector<double> y_edges = cell_edges(table.fields, false);
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
      map.cells.push_back(
          {x_edges[r], x_edges[r + 1], y_edges[k], y_edges[k + 1],
           marked(k, r) ? kNoResultGrey : scale_colour(map.scale, table.columns[k][r])});
    }
  }
  for (const AxisTick& tick : axis_ticks(map.scale)) {
    // Contours are drawn only at labelled ticks strictly inside the scale.
    if (!tick.labelled || !(tick.value > map.scale.low && tick.value < map.scale.high)) continue;
    // The same marks are passed on, so no contour crosses a square that touches a grey cell.
    ContourLine line =
        contour_line(table.temperatures, table.fields, table.columns, no_result, tick.value);
    if (!line.x.empty()) map.contours.push_back(std::move(line));
  }
  figure.colour_map = std::move(map);
  figure.x = {x_edges.front(), x_edges.back(), false, kTemperatureTitle};
  figure.y = {y_edges.front(), y_edges.back(), false, field_axis_title()};
  figure.footnote =
      "Lines: \u2212\u0394S_M at the colour bar's labelled values. Each cell is a value of "
      "the table, reaching halfway to its neighbours.";
  if (any_marked) {
    figure.footnote +=
        " Grey: first-order transition, values that are no result (a field step moves T_t by "
        "more than the curves' slopes spread its jump).";
  }
  return figure;
}

// The exponent axis always shows 0 to 2.5 (the guides and the region between them); it widens to
// the data up to -1 and 4, beyond which values are clipped (they come from a vanishing entropy
// change, where the logarithm amplifies noise). Fields whose first stretch weighs too much are
// dashed, and a footnote says why.
Figure exponent_figure(const Report& report) {
  Figure figure;
  const ExponentTable& exponent = report.exponent;
  const std::vector<bool> dashed = exponent_dashed_fields(report);
  double low = 0, high = 2.5;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < exponent.fields.size(); ++k) {
    // A field beyond the dashed flags is drawn solid.
    const Style style = k < dashed.size() && dashed[k] ? Style::dashed : Style::line;
    Series series{field_colour(k, exponent.fields.size()), exponent.temperatures, {}, style};
    for (const auto& row : exponent.n) {
      // exponent.n is indexed by row, then field; a missing value becomes a NaN gap. Clipping only
      // limits the range: a value of 7 raises high only to 4.
      series.y.push_back(row[k] ? *row[k] : nan);
      if (row[k]) {
        low = std::min(low, std::max(*row[k], -1.0));
        high = std::max(high, std::min(*row[k], 4.0));
      }
    }
    figure.legend.push_back({series.colour, field_label(exponent.fields[k]), style});
    figure.series.push_back(std::move(series));
  }
  // The footnote appears only when at least one field is dashed.
  if (std::find(dashed.begin(), dashed.end(), true) != dashed.end()) {
    figure.footnote = fmt::format(
        "Dashed: fields whose first stretch (the {} from 0 to {:g} T) is more than {:g} % "
        "of the value at the peak; their n near the transition is an artefact of that {}, "
        "not a property of the material.",
        first_stretch_rule(exponent.fields), first_field_above_zero(exponent.fields),
        kLargeFirstStretchShare * 100, first_stretch_rule(exponent.fields));
  }
  figure.x = {exponent.temperatures.front(), exponent.temperatures.back(), false,
              kTemperatureTitle};
  figure.y =
      padded_axis(low, high, {{"n = d ln|\u0394S", false}, {"M", true}, {"| / d ln H", false}});
  // The guides at 1 and 2 bound the region the axis always shows.
  figure.guides_y = {1.0, 2.0};
  return figure;
}

// Each field's peak as a marker in its colour (with its bar of +-2 sigma when sampled), the
// power-law fit as a dashed line and its parameters in the corner.
Figure peak_figure(const Report& report) {
  Figure figure;
  std::vector<double> fields, shown;  // the fields and every value the y axis must hold
  // The bars are aligned with report.fields by index.
  const std::vector<std::optional<std::array<double, 2>>> bars = peak_error_bars(report);
  const std::size_t count = report.fields.size();
  for (std::size_t k = 0; k < count; ++k) {
    const FieldFigures& f = report.fields[k];
    // Log axes cannot show a zero or negative field or peak, so those fields are skipped; the rest
    // keep their index k for the colour, which then matches the other plots.
    if (!(f.field > 0 && f.peak > 0)) continue;
    const Rgb colour = field_colour(k, count);
    figure.series.push_back({colour, {f.field}, {f.peak}, Style::marker});
    figure.legend.push_back({colour, field_label(f.field), Style::marker});
    fields.push_back(f.field);
    shown.push_back(f.peak);
    if (k < bars.size() && bars[k]) {
      const auto [low, high] = *bars[k];
      figure.error_bars.push_back({colour, f.field, low, high});
      shown.push_back(high);
      // A bar's lower end counts towards the range only when it is positive, since it has to fit
      // on a log axis.
      if (low > 0) shown.push_back(low);
    }
  }
  if (fields.empty()) {
    // Placeholder log axes from 0.1 to 10 for the note.
    figure.x = {0.1, 10, true, field_axis_title()};
    figure.y = {0.1, 10, true, peak_entropy_title()};
    figure.note = "no field with a positive peak";
    return figure;
  }
  figure.x = log_axis_around(fields, field_axis_title());
  figure.y = log_axis_around(shown, peak_entropy_title());
  if (report.peak_fit.a && report.peak_fit.n) {
    const double a = *report.peak_fit.a;
    const double n = *report.peak_fit.n;
    Series fit{{0, 0, 0}, {}, {}, Style::dashed};
    // 51 points evenly spaced in log H across the whole x axis, a straight line on log-log. From
    // 0.4 to 6.25, i = 25 gives 0.4 x sqrt(15.625) = 1.58.
    for (int i = 0; i <= 50; ++i) {
      const double h = figure.x.low * std::pow(figure.x.high / figure.x.low, i / 50.0);
      fit.x.push_back(h);
      fit.y.push_back(a * std::pow(h, n));
    }
    figure.series.push_back(std::move(fit));
    figure.legend.push_back({{0, 0, 0}, "fit a H\u207f", Style::dashed});
    figure.caption = peak_fit_caption(report.peak_fit);
  } else {
    figure.legend.push_back({{0.5, 0.5, 0.5}, "no fit (fewer than 3 fields)", Style::dashed});
  }
  if (!figure.error_bars.empty()) {
    figure.legend.push_back({{0.35, 0.35, 0.35}, "\u00b12\u03c3", Style::error_bar});
  }
  return figure;
}

// RCP and RC against field: how much a refrigerant cycle could move, field by field.
Figure cooling_power_figure(const ResultTable& table, const Report& report) {
  Figure figure;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Rgb rcp_colour = viridis(0.0), rc_colour{0.8, 0.33, 0.0};
  Series rcp{rcp_colour, {}, {}, Style::line}, rc{rc_colour, {}, {}, Style::line};
  double low = 0, high = 0;
  bool left_out = false, any = false;
  for (std::size_t k = 0; k < report.fields.size(); ++k) {
    const FieldFigures& f = report.fields[k];
    // Reads peak_unreliable whenever a transition assessment exists, whatever its verdict.
    const bool no_result = report.transition && k < report.transition->peak_unreliable.size() &&
                           report.transition->peak_unreliable[k];
    // Only fields that had an RCP to drop count, so the footnote appears only when something was
    // left out.
    left_out = left_out || (no_result && f.rcp.has_value());
    // A default FieldSigma, with no sigmas, is used when there is no uncertainty or it lists fewer
    // fields.
    const FieldSigma sigma = report.uncertainty && k < report.uncertainty->field_sigmas.size()
                                 ? report.uncertainty->field_sigmas[k]
                                 : FieldSigma{};
    for (auto [series, value, value_sigma] :
         {std::tuple{&rcp, f.rcp, sigma.rcp}, std::tuple{&rc, f.rc, sigma.rc}}) {
      // Every field gets an x; a value not shown becomes NaN, so RCP and RC keep one point per
      // field in the same order.
      const bool shown = value && !no_result && f.field > 0;
      series->x.push_back(f.field);
      series->y.push_back(shown ? *value : nan);
      if (!shown) continue;
      any = true;
      low = std::min(low, *value);
      high = std::max(high, *value);
      if (value_sigma) {
        const double spread = kBandSigmas * *value_sigma;
        figure.error_bars.push_back({series->colour, f.field, *value - spread, *value + spread});
        low = std::min(low, *value - spread);
        high = std::max(high, *value + spread);
      }
    }
  }
  // Each series is pushed twice, as a line and then as a marker copy, so every value also gets a
  // marker, including one with gaps on both sides that the line alone would not join.
  for (Series* series : {&rcp, &rc}) {
    Series markers = *series;
    markers.style = Style::marker;
    figure.series.push_back(*series);
    figure.series.push_back(std::move(markers));
  }
  // The legend is replaced outright, since this builder adds no earlier entries.
  figure.legend = {{rcp_colour, "RCP = peak \u00d7 FWHM", Style::line},
                   {rc_colour, "RC = \u222b over the FWHM", Style::line}};
  if (!figure.error_bars.empty()) {
    figure.legend.push_back({{0.35, 0.35, 0.35}, "\u00b12\u03c3", Style::error_bar});
  }
  if (left_out) {
    figure.footnote =
        "Left out: the fields whose peak lies among a first-order transition's values that are no "
        "result (their RCP and RC rest on it).";
  }
  // The table's last field is taken as the highest; 1 when there are no fields.
  const double highest_field = table.fields.empty() ? 1 : table.fields.back();
  // A little room beyond the highest field, so that its markers are drawn whole.
  figure.x = {0, highest_field > 0 ? highest_field * 1.06 : 1, false, field_axis_title()};
  // With nothing shown the axis runs from 0 to 1.
  figure.y = padded_axis(low, any ? high : 1, {{"RCP, RC (J kg\u207b\u00b9)", false}});
  if (!any)
    figure.note = left_out ? "no RCP or RC is a result (below)" : "no width at half maximum";
  return figure;
}

const RichText kAdiabaticTitle{{"\u0394T", false}, {"ad", true}, {" (K)", false}};

// The adiabatic and heat-capacity plots of a report without a heat capacity.
Figure without_heat_capacity(const ResultTable& table, RichText y_title) {
  Figure figure;
  figure.x = {table.temperatures.front(), table.temperatures.back(), false, kTemperatureTitle};
  // A placeholder axis from 0 to 1 under the note.
  figure.y = padded_axis(0, 1, std::move(y_title));
  figure.note = "no heat capacity";
  return figure;
}

// dT_ad per field in the entropy plot's colours; an unknown cell breaks the curve (it is not 0),
// and the band of +-2 sigma, where sampled, runs over each stretch of cells that have a sigma.
Figure adiabatic_figure(const ResultTable& table, const Report& report) {
  if (!report.adiabatic) return without_heat_capacity(table, kAdiabaticTitle);
  const AdiabaticReport& adiabatic = *report.adiabatic;
  const AdiabaticChange& change = adiabatic.change;
  Figure figure;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double low = 0, high = 0;
  bool any_known = false;
  for (std::size_t k = 0; k < change.fields.size(); ++k) {
    Series series{field_colour(k, change.fields.size()), change.temperatures, {}, Style::line};
    Band band{series.colour, {}, {}, {}};
    // A band with fewer than two points is dropped; after each stretch the band restarts empty. It
    // closes at an unknown cell, at a missing sigma and after the last row.
    const auto close_band = [&] {
      if (band.x.size() >= 2) figure.bands.push_back(band);
      band = Band{series.colour, {}, {}, {}};
    };
    for (std::size_t r = 0; r < change.temperatures.size(); ++r) {
      // dt_ad and sigma are both indexed by row, then field.
      const std::optional<double>& cell = change.dt_ad[r][k];
      series.y.push_back(cell ? *cell : nan);
      if (!cell) {
        close_band();
        continue;
      }
      any_known = true;
      low = std::min(low, *cell);
      high = std::max(high, *cell);
      const std::optional<double> sigma =
          adiabatic.sigma ? (*adiabatic.sigma)[r][k] : std::optional<double>();
      if (!sigma) {
        close_band();
        continue;
      }
      band.x.push_back(change.temperatures[r]);
      band.low.push_back(*cell - kBandSigmas * *sigma);
      band.high.push_back(*cell + kBandSigmas * *sigma);
      low = std::min(low, band.low.back());
      high = std::max(high, band.high.back());
    }
    close_band();
    figure.legend.push_back({series.colour, field_label(change.fields[k]), Style::line});
    figure.series.push_back(std::move(series));
  }
  if (!figure.bands.empty()) {
    figure.legend.push_back({{0.35, 0.35, 0.35}, "\u00b12\u03c3", Style::band});
  }
  figure.x = {change.temperatures.front(), change.temperatures.back(), false, kTemperatureTitle};
  figure.y = padded_axis(low, high, kAdiabaticTitle);
  // With no known cell, low and high stay 0 and padded_axis widens the axis to -1 to 1.
  if (!any_known) figure.note = "dT_ad is known at no temperature of the table";
  figure.footnote = std::string(kAdiabaticFirstStretchNote) + ".";
  return figure;
}

// C_p as read (with its sigma column as a band) and the zero-field entropy integrated from it,
// on a second axis: a wrong unit or a stray point shows at once in either.
Figure heat_capacity_figure(const ResultTable& table, const Report& report) {
  const RichText cp_title{{"C", false}, {"p", true}, {" (J kg\u207b\u00b9 K\u207b\u00b9)", false}};
  if (!report.adiabatic) return without_heat_capacity(table, cp_title);
  const AdiabaticReport& adiabatic = *report.adiabatic;
  const HeatCapacity& cp = adiabatic.heat_capacity;
  Figure figure;
  const Rgb cp_colour{0.1, 0.1, 0.1};
  const Rgb entropy_colour{0.8, 0.33, 0.0};
  Series values{cp_colour, cp.temperatures, cp.values, Style::line};
  double low = 0, high = 0;
  // The extent starts at 0, so the left axis always includes zero.
  for (const double v : cp.values) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  figure.legend.push_back({cp_colour, "C\u209a (left axis)", Style::line});
  // The band is drawn only when some sigma is positive, and then with one bar per value, using
  // cp.sigmas by the same index.
  if (std::any_of(cp.sigmas.begin(), cp.sigmas.end(), [](double s) { return s > 0; })) {
    Band band{cp_colour, cp.temperatures, {}, {}};
    for (std::size_t i = 0; i < cp.values.size(); ++i) {
      band.low.push_back(cp.values[i] - kBandSigmas * cp.sigmas[i]);
      band.high.push_back(cp.values[i] + kBandSigmas * cp.sigmas[i]);
      low = std::min(low, band.low.back());
      high = std::max(high, band.high.back());
    }
    figure.bands.push_back(std::move(band));
    figure.legend.push_back({cp_colour, "\u00b12\u03c3 of C\u209a", Style::band});
  }
  figure.series.push_back(std::move(values));

  // S is curved between the points (C_p / T): a few steps within each interval draw it smooth.
  constexpr int kEntropySteps = 4;
  const ZeroFieldEntropy zero_field(cp);
  Series entropy{entropy_colour, {}, {}, Style::dashed, true};
  for (std::size_t i = 0; i < cp.temperatures.size(); ++i) {
    // Each interval between readings is split into four steps and the last reading is added once,
    // so n readings give 4(n - 1) + 1 points: {100, 110, 120} K gives 100, 102.5, ..., 117.5, 120,
    // nine points.
    const int steps = i + 1 < cp.temperatures.size() ? kEntropySteps : 1;
    for (int step = 0; step < steps; ++step) {
      const double t =
          i + 1 < cp.temperatures.size()
              ? cp.temperatures[i] + (cp.temperatures[i + 1] - cp.temperatures[i]) * step / steps
              : cp.temperatures[i];
      entropy.x.push_back(t);
      entropy.y.push_back(zero_field.at(t));
    }
  }
  const auto [s_low, s_high] = std::minmax_element(entropy.y.begin(), entropy.y.end());
  // The right axis covers zero and the whole integrated entropy.
  figure.y_right = padded_axis(std::min(0.0, *s_low), std::max(0.0, *s_high),
                               {{"S(T, 0) \u2212 S(T", false},
                                {"0", true},
                                {", 0) (J kg\u207b\u00b9 K\u207b\u00b9)", false}});
  figure.series.push_back(std::move(entropy));
  figure.legend.push_back({entropy_colour, "S (right axis)", Style::dashed});

  // The x axis spans the heat capacity's temperatures, not the table's; the footnote gives the
  // table's span for comparison.
  figure.x = {cp.temperatures.front(), cp.temperatures.back(), false, kTemperatureTitle};
  figure.y = padded_axis(low, high, cp_title);
  figure.footnote = fmt::format(
      "C\u209a from {} ({} points). S(T, 0) \u2212 S(T\u2080, 0) is the integral of C\u209a / T "
      "from T\u2080 = {:g} K, C\u209a straight between its points. The table spans {:g} K to {:g} "
      "K.",
      adiabatic.cp_source, cp.temperatures.size(), cp.temperatures.front(),
      table.temperatures.front(), table.temperatures.back());
  return figure;
}

}  // namespace

// These names form the file names PREFIX-name.format in plot_files.
const char* plot_kind_name(PlotKind kind) {
  switch (kind) {
    case PlotKind::entropy:
      return "entropy";
    case PlotKind::entropy_map:
      return "entropy-map";
    case PlotKind::cooling_power:
      return "cooling-power";
    case PlotKind::exponent:
      return "exponent";
    case PlotKind::peak:
      return "peak";
    case PlotKind::adiabatic:
      return "adiabatic";
    case PlotKind::heat_capacity:
      return "heat-capacity";
    case PlotKind::arrott:
      return "arrott";
    case PlotKind::modified_arrott:
      return "modified-arrott";
    case PlotKind::universal:
      return "universal";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

const char* plot_kind_title(PlotKind kind) {
  switch (kind) {
    case PlotKind::entropy:
      return "\u2212\u0394S_M against T, per field";
    case PlotKind::entropy_map:
      return "\u2212\u0394S_M over temperature and field";
    case PlotKind::exponent:
      return "The local exponent n = d ln|\u0394S_M| / d ln H against T, per field";
    case PlotKind::peak:
      return "The peak of \u2212\u0394S_M against field, with its power-law fit";
    case PlotKind::cooling_power:
      return "The relative cooling power RCP and the refrigerant capacity RC against field";
    case PlotKind::adiabatic:
      return "The adiabatic temperature change dT_ad against T, per field";
    case PlotKind::heat_capacity:
      return "The zero-field heat capacity as read, and the entropy integrated from it";
    case PlotKind::arrott:
      return "Arrott plot of the measured isotherms: M^2 against H/M";
    case PlotKind::modified_arrott:
      return "Modified Arrott plot with the fitted exponents";
    case PlotKind::universal:
      return "The universal curve: -dS/-dS_peak against the rescaled temperature";
  }
  return "";
}

// The five table plots come first; the two heat-capacity plots and then the three isotherm plots
// follow only when asked for.
std::vector<PlotKind> report_plot_kinds(bool with_heat_capacity, bool with_isotherms) {
  std::vector<PlotKind> kinds = {PlotKind::entropy, PlotKind::entropy_map, PlotKind::exponent,
                                 PlotKind::peak, PlotKind::cooling_power};
  if (with_heat_capacity) kinds.insert(kinds.end(), {PlotKind::adiabatic, PlotKind::heat_capacity});
  if (with_isotherms) {
    kinds.insert(kinds.end(), {PlotKind::arrott, PlotKind::modified_arrott, PlotKind::universal});
  }
  return kinds;
}

const char* plot_format_name(PlotFormat format) {
  switch (format) {
    case PlotFormat::png:
      return "png";
    case PlotFormat::svg:
      return "svg";
    case PlotFormat::pdf:
      return "pdf";
  }
  return "";
}

// An empty `wanted` keeps all three formats. Files are ordered by name, then png, svg, pdf: prefix
// "out", names {"peak"} and wanted {"svg"} give the single file "out-peak.svg".
std::vector<PlotFile> plot_files(const std::string& prefix, const std::vector<std::string>& wanted,
                                 const std::vector<std::string>& names) {
  std::vector<PlotFile> files;
  for (const std::string& name : names) {
    for (const PlotFormat format : {PlotFormat::png, PlotFormat::svg, PlotFormat::pdf}) {
      const char* extension = plot_format_name(format);
      if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), extension) == wanted.end()) {
        continue;
      }
      files.push_back({fmt::format("{}-{}.{}", prefix, name, extension), format});
    }
  }
  return files;
}

// Maps the value's fraction along the scale into viridis: on a scale from 0 to 10, 2.5 gives
// viridis(0.25).
Rgb scale_colour(const Axis& scale, double value) {
  return viridis((value - scale.low) / (scale.high - scale.low));
}

// Marching squares: columns is indexed by y (fields), then x (temperatures), and each square whose
// four corners are all allowed adds up to two segments. Each segment is stored as two points
// followed by NaN, so the drawing lifts the pen between segments.
ContourLine contour_line(const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<std::vector<double>>& columns,
                         const std::vector<std::vector<bool>>& excluded, double level) {
  ContourLine line{level, {}, {}};
  const auto is_excluded = [&](std::size_t j, std::size_t i) {
    return j < excluded.size() && i < excluded[j].size() && excluded[j][i];
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto add_segment = [&](std::array<double, 2> from, std::array<double, 2> to) {
    line.x.insert(line.x.end(), {from[0], to[0], nan});
    line.y.insert(line.y.end(), {from[1], to[1], nan});
  };
  for (std::size_t j = 0; j + 1 < y.size(); ++j) {
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
      if (is_excluded(j, i) || is_excluded(j, i + 1) || is_excluded(j + 1, i) ||
          is_excluded(j + 1, i + 1)) {
        continue;
      }
      // The corners counter-clockwise from (x[i], y[j]), and the crossing of each edge from a
      // corner to the next, in that order: bottom, right, top, left.
      const std::array<std::array<double, 2>, 4> corner{
          {{x[i], y[j]}, {x[i + 1], y[j]}, {x[i + 1], y[j + 1]}, {x[i], y[j + 1]}}};
      const std::array<double, 4> value{columns[j][i], columns[j][i + 1], columns[j + 1][i + 1],
                                        columns[j + 1][i]};
      std::vector<std::array<double, 2>> crossings;
      std::array<int, 4> crossing_of_edge{-1, -1, -1, -1};
      for (std::size_t e = 0; e < 4; ++e) {
        const std::size_t next = (e + 1) % 4;
        // An edge crosses the level when exactly one of its ends is at or above it; t is the
        // linear fraction along the edge. Corner values 2 and 6 with level 3 give t = 0.25. Both
        // ends are then on different sides, so the divisor is not zero.
        if ((value[e] >= level) == (value[next] >= level)) continue;
        const double t = (level - value[e]) / (value[next] - value[e]);
        // crossing_of_edge holds each edge's index into crossings, or -1 when that edge is not
        // crossed.
        crossing_of_edge[e] = static_cast<int>(crossings.size());
        crossings.push_back({corner[e][0] + t * (corner[next][0] - corner[e][0]),
                             corner[e][1] + t * (corner[next][1] - corner[e][1])});
      }
      // Around the four edges the side changes an even number of times, so there are 0, 2 or 4
      // crossings; with two, they are joined directly.
      if (crossings.size() == 2) {
        add_segment(crossings[0], crossings[1]);
      } else if (crossings.size() == 4) {
        // A saddle: the mean of the corners decides whether the first corner's side joins the
        // third's through the middle (the lines then cut off the second and fourth corners).
        const double middle = (value[0] + value[1] + value[2] + value[3]) / 4;
        if ((middle >= level) == (value[0] >= level)) {
          add_segment(crossings[crossing_of_edge[0]], crossings[crossing_of_edge[1]]);
          add_segment(crossings[crossing_of_edge[2]], crossings[crossing_of_edge[3]]);
        } else {
          add_segment(crossings[crossing_of_edge[3]], crossings[crossing_of_edge[0]]);
          add_segment(crossings[crossing_of_edge[1]], crossings[crossing_of_edge[2]]);
        }
      }
    }
  }
  return line;
}

// One flag per first-stretch entry; an entry without a share is not dashed.
std::vector<bool> exponent_dashed_fields(const Report& report) {
  std::vector<bool> dashed;
  for (const FirstStretch& stretch : report.first_stretch) {
    dashed.push_back(stretch.share && *stretch.share > kLargeFirstStretchShare);
  }
  return dashed;
}

std::vector<std::optional<std::array<double, 2>>> peak_error_bars(const Report& report) {
  // One entry per field, empty when there is no uncertainty or the field has no sigma for its
  // peak; each bar is the peak +- kBandSigmas sigma.
  std::vector<std::optional<std::array<double, 2>>> bars(report.fields.size());
  if (!report.uncertainty) return bars;
  const std::vector<FieldSigma>& sigmas = report.uncertainty->field_sigmas;
  for (std::size_t k = 0; k < bars.size() && k < sigmas.size(); ++k) {
    if (!sigmas[k].peak) continue;
    const double spread = kBandSigmas * *sigmas[k].peak;
    bars[k] = std::array<double, 2>{report.fields[k].peak - spread, report.fields[k].peak + spread};
  }
  return bars;
}

std::vector<std::string> peak_fit_caption(const PeakFit& fit) {
  if (!fit.a || !fit.n) return {};
  std::vector<std::string> lines{
      fmt::format("peak = a H\u207f over {} fields", fit.fields_used),
      fmt::format("a = {:#.4g} J kg\u207b\u00b9 K\u207b\u00b9 (the peak at 1 T)", *fit.a)};
  if (fit.n_standard_error) {
    // The error to two significant digits and n to the same decimals, at least three; an error
    // below the sixth decimal (points on the line, but for rounding) is shown as 0.000.
    const double error = *fit.n_standard_error;
    // An error of 0.0234 gives 1 + 2 = 3 decimals; 0.00234 gives 4; 0 gives 3; 1e-8 gives 9, which
    // is above 6 and so falls back to 3.
    int decimals = error > 0 ? std::max(1 - static_cast<int>(std::floor(std::log10(error))), 3) : 3;
    if (decimals > 6) decimals = 3;
    lines.push_back(fmt::format("n = {:.{}f} \u00b1 {:.{}f} (standard error of the fit)", *fit.n,
                                decimals, error, decimals));
  } else {
    lines.push_back(fmt::format("n = {:.3f}", *fit.n));
  }
  return lines;
}

// The three isotherm kinds share isotherm_figure; the empty Figure after the switch covers values
// outside the enumerators.
Figure plot_figure(PlotKind kind, const ResultTable& table, const Report& report) {
  switch (kind) {
    case PlotKind::entropy:
      return entropy_figure(table, report);
    case PlotKind::entropy_map:
      return entropy_map_figure(table, report);
    case PlotKind::cooling_power:
      return cooling_power_figure(table, report);
    case PlotKind::exponent:
      return exponent_figure(report);
    case PlotKind::peak:
      return peak_figure(report);
    case PlotKind::adiabatic:
      return adiabatic_figure(table, report);
    case PlotKind::heat_capacity:
      return heat_capacity_figure(table, report);
    case PlotKind::arrott:
    case PlotKind::modified_arrott:
    case PlotKind::universal:
      return isotherm_figure(kind, report);
  }
  return {};
}

}  // namespace quelvar::report
