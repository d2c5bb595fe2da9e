/*
 * Builds the Figures that compare several samples. The first kind plots peak or RCP against field,
 * with markers and error bars; the second plots −ΔS against temperature at one field, with bands
 * and Clausius–Clapeyron dots. Each sample's colour comes from its place in the comparison, and
 * name_samples turns the samples into legend entries or, for many, one footnote. Values a
 * first-order transition marks as no result become NaN, which the drawing leaves as gaps, and the
 * samples that lost values are named in a footnote. Each builder sizes its axes from the values it
 * keeps, and sets a note when nothing is left to draw.
 */
#include "report/plots/compare_plans.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quelvar::report {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Built once at start-up and shared by both field-axis figures.
const RichText kFieldTitle = field_axis_title();

// Samples use the same colour map as fields, darkest for the first sample.
Rgb sample_colour(std::size_t index, std::size_t count) { return field_colour(index, count); }

// A peak counts as a result unless the report has a transition whose peak_unreliable entry for
// field k is true. A k beyond that list counts as a result.
bool peak_is_result(const Report& report, std::size_t k) {
  return !(report.transition && k < report.transition->peak_unreliable.size() &&
           report.transition->peak_unreliable[k]);
}

// The legend, or for many samples the footnote that says how to read the colours.
void name_samples(const Comparison& comparison, Style style, Figure& figure) {
  const auto& samples = comparison.samples;
  // Up to kMostLegendSamples samples get one legend entry each; more samples give a footnote
  // naming the first and last instead. That assignment replaces any footnote already set, so it
  // must come before add_footnote.
  if (samples.size() <= kMostLegendSamples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      figure.legend.push_back({sample_colour(i, samples.size()), samples[i].label, style});
    }
    return;
  }
  figure.footnote = fmt::format("{} samples, dark to light in the order given: from {} to {}.",
                                samples.size(), samples.front().label, samples.back().label);
}

void add_footnote(Figure& figure, const std::string& text) {
  // Appends with one space between texts, so notes from several sources read as one paragraph.
  figure.footnote += (figure.footnote.empty() ? "" : " ") + text;
}

// Joins the labels with commas; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& labels) {
  std::string text;
  for (const std::string& label : labels) text += (text.empty() ? "" : ", ") + label;
  return text;
}

const char* kNoResultNote =
    "the values that rest on a peak among a first-order transition's marked cells are no result "
    "and left out";

// Peak or RCP against field, a line with markers per sample.
Figure against_field_figure(ComparePlotKind kind, const Comparison& comparison) {
  Figure figure;
  const bool peak = kind == ComparePlotKind::peak;
  const auto& samples = comparison.samples;
  std::vector<double> fields, shown;
  std::vector<std::string> marked;
  // Each sample gives one line and a copy of it as markers. Both hold a point for every field, so
  // dropped values become NaN and break the line.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Report& report = samples[i].report;
    const Rgb colour = sample_colour(i, samples.size());
    Series line{colour, {}, {}, Style::line};
    bool left_out = false;
    for (std::size_t k = 0; k < report.fields.size(); ++k) {
      const FieldFigures& f = report.fields[k];
      std::optional<double> value = peak ? std::optional<double>(f.peak) : f.rcp;
      if (!peak_is_result(report, k)) {
        // left_out records only fields where a value existed and was then dropped, so a sample is
        // named in the footnote only if something went missing.
        left_out = left_out || value.has_value();
        value.reset();
      }
      // Log axes hold no zero field and no peak at or below zero.
      if (!(f.field > 0) || (value && peak && !(*value > 0))) value.reset();
      line.x.push_back(f.field);
      line.y.push_back(value ? *value : kNan);
      if (!value) continue;
      fields.push_back(f.field);
      shown.push_back(*value);
      const auto& u = report.uncertainty;
      // A sigma needs an uncertainty with an entry for field k, and that entry's value may still
      // be empty.
      const std::optional<double> sigma =
          u && k < u->field_sigmas.size()
              ? (peak ? u->field_sigmas[k].peak : u->field_sigmas[k].rcp)
              : std::nullopt;
      if (sigma) {
        // Example: a value of 3, a sigma of 0.5 and two band sigmas give a bar from 2 to 4.
        const double low = *value - kBandSigmas * *sigma, high = *value + kBandSigmas * *sigma;
        figure.error_bars.push_back({colour, f.field, low, high});
        shown.push_back(high);
        // A low end at or below zero is kept out of the peak's range, since its logarithmic axis
        // cannot show it. The bar is then drawn down to the axis bottom.
        if (low > 0 || !peak) shown.push_back(low);
      }
    }
    if (left_out) marked.push_back(samples[i].label);
    Series markers = line;
    markers.style = Style::marker;
    figure.series.push_back(std::move(line));
    figure.series.push_back(std::move(markers));
  }
  name_samples(comparison, Style::line, figure);
  // One grey legend entry explains all the error bars, whichever sample they belong to.
  if (!figure.error_bars.empty()) {
    figure.legend.push_back({{0.35, 0.35, 0.35}, "\u00b12\u03c3", Style::error_bar});
  }
  if (!marked.empty()) add_footnote(figure, fmt::format("{}: {}.", joined(marked), kNoResultNote));
  if (peak) {
    // With no positive peak at all, fixed axes from 0.1 to 10 give the note a frame.
    if (fields.empty()) {
      figure.x = {0.1, 10, true, kFieldTitle};
      figure.y = {0.1, 10, true, peak_entropy_title()};
      figure.note = "no sample has a positive peak";
      return figure;
    }
    figure.x = log_axis_around(fields, kFieldTitle);
    figure.y = log_axis_around(shown, peak_entropy_title());
    return figure;
  }
  const RichText y_title{{"RCP (J kg\u207b\u00b9)", false}};
  double highest_field = 0;
  // The x range comes from each table's last field rather than from the values kept, so dropping
  // values does not change it.
  for (const ComparedSample& sample : samples) {
    if (!sample.table.fields.empty()) {
      highest_field = std::max(highest_field, sample.table.fields.back());
    }
  }
  // A little room beyond the highest field, so that its markers are drawn whole.
  figure.x = {0, highest_field > 0 ? highest_field * 1.06 : 1, false, kFieldTitle};
  const double high = shown.empty() ? 1 : *std::max_element(shown.begin(), shown.end());
  const double low =
      shown.empty() ? 0 : std::min(0.0, *std::min_element(shown.begin(), shown.end()));
  figure.y = padded_axis(low, high, y_title);
  if (shown.empty()) figure.note = "no sample has an RCP (no width at half maximum)";
  return figure;
}

// -dS(T) at the comparison's field, one curve per sample.
Figure entropy_figure(const Comparison& comparison) {
  Figure figure;
  const auto& samples = comparison.samples;
  // low and high start at 0, so the y range includes zero; t_low and t_high start at opposite
  // infinities so the first drawn sample sets them.
  double low = 0, high = 0;
  double t_low = std::numeric_limits<double>::infinity(), t_high = -t_low;
  std::vector<std::string> without, marked;
  bool with_cc = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const ComparedSample& sample = samples[i];
    // With no comparison field, or no column at it, the sample is listed in without and skipped.
    const std::optional<std::size_t> k =
        comparison.field ? field_column(sample.table, *comparison.field) : std::nullopt;
    if (!k) {
      without.push_back(sample.label);
      continue;
    }
    const ResultTable& table = sample.table;
    Series series{sample_colour(i, samples.size()), table.temperatures, table.columns[*k],
                  Style::line};
    const auto& transition = sample.report.transition;
    // Only a transition judged "first" hides cells. Cells past either the mask's or the column's
    // length are left as they are.
    if (transition && transition->verdict == "first" && *k < transition->unreliable.size()) {
      const std::vector<bool>& cells = transition->unreliable[*k];
      bool any = false;
      for (std::size_t r = 0; r < cells.size() && r < series.y.size(); ++r) {
        if (cells[r]) series.y[r] = kNan;
        any = any || cells[r];
      }
      if (any) marked.push_back(sample.label);
    }
    // The bands run over each stretch of cells that are a result, as the line does.
    const Uncertainty* u = sample.report.uncertainty ? &*sample.report.uncertainty : nullptr;
    // Bands are built only when sigma has one row per temperature; otherwise the curve is drawn
    // without a band.
    if (u != nullptr && u->sigma.size() == table.temperatures.size()) {
      Band band{series.colour, {}, {}, {}};
      // A stretch is kept only with two or more points, since one point encloses no area; then a
      // fresh band starts in the same colour.
      const auto close_band = [&] {
        if (band.x.size() >= 2) figure.bands.push_back(band);
        band = Band{series.colour, {}, {}, {}};
      };
      for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
        // Non-finite cells, whether hidden above or already so in the table, end the current band,
        // so bands break where the line does.
        if (!std::isfinite(series.y[r])) {
          close_band();
          continue;
        }
        const double spread = kBandSigmas * u->sigma[r][*k];
        band.x.push_back(table.temperatures[r]);
        band.low.push_back(series.y[r] - spread);
        band.high.push_back(series.y[r] + spread);
        low = std::min(low, band.low.back());
        high = std::max(high, band.high.back());
      }
      close_band();
    }
    for (const double v : series.y) {
      if (!std::isfinite(v)) continue;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    t_low = std::min(t_low, table.temperatures.front());
    t_high = std::max(t_high, table.temperatures.back());
    const Rgb colour = series.colour;
    figure.series.push_back(std::move(series));
    // The entropy change of the jump at this field, by Clausius-Clapeyron, as a dot.
    if (transition && *k < transition->clausius_clapeyron.size() &&
        transition->clausius_clapeyron[*k]) {
      const ClausiusClapeyron& cc = *transition->clausius_clapeyron[*k];
      // The dot is its own one-point marker series in the sample's colour, added after the curve
      // so it is drawn over it.
      figure.series.push_back({colour, {cc.t_transition}, {cc.ds}, Style::marker});
      low = std::min(low, cc.ds);
      high = std::max(high, cc.ds);
      with_cc = true;
    }
  }
  name_samples(comparison, Style::line, figure);
  // These grey entries after the samples' own explain the bands and the dots once each.
  if (!figure.bands.empty()) {
    figure.legend.push_back({{0.35, 0.35, 0.35}, "\u00b12\u03c3", Style::band});
  }
  if (with_cc) {
    figure.legend.push_back({{0.35, 0.35, 0.35}, "Clausius\u2013Clapeyron", Style::marker});
  }
  if (comparison.field) {
    // Shows the range of the field change, e.g. "0–2 T" for a field of 2.
    figure.caption = {fmt::format("0\u2013{:g} T", *comparison.field)};
  }
  // Samples without the column are named only when a field was given; with no field, the note
  // below explains instead.
  if (!without.empty() && comparison.field) {
    add_footnote(figure, fmt::format("Not shown, no column at {:g} T: {}.", *comparison.field,
                                     joined(without)));
  }
  if (!marked.empty()) {
    add_footnote(figure,
                 fmt::format("{}: a first-order transition's cells that are no result are left "
                             "out (gaps).",
                             joined(marked)));
  }
  const RichText y_title{
      {"\u2212\u0394S", false}, {"M", true}, {" (J kg\u207b\u00b9 K\u207b\u00b9)", false}};
  // No series means no sample had the column, so unit axes and a note are all that is drawn.
  if (figure.series.empty()) {
    figure.x = {0, 1, false, {{"T (K)", false}}};
    figure.y = padded_axis(0, 1, y_title);
    figure.note = comparison.field ? "no sample has this field"
                                   : "no field common to all samples: give --compare-field";
    return figure;
  }
  figure.x = {t_low, t_high, false, {{"T (K)", false}}};
  figure.y = padded_axis(low, high, y_title);
  return figure;
}

}  // namespace

// An unlisted kind gives an empty string, as it does in compare_plot_kind_title.
const char* compare_plot_kind_name(ComparePlotKind kind) {
  switch (kind) {
    case ComparePlotKind::peak:
      return "compare-peak";
    case ComparePlotKind::rcp:
      return "compare-rcp";
    case ComparePlotKind::entropy:
      return "compare-entropy";
  }
  return "";
}

const char* compare_plot_kind_title(ComparePlotKind kind) {
  switch (kind) {
    case ComparePlotKind::peak:
      return "The peak of \u2212\u0394S_M against field, per sample";
    case ComparePlotKind::rcp:
      return "The relative cooling power against field, per sample";
    case ComparePlotKind::entropy:
      return "\u2212\u0394S_M against T at the comparison's field, per sample";
  }
  return "";
}

// Entropy has its own builder; peak and RCP share against_field_figure, which tells them apart by
// kind.
Figure compare_figure(ComparePlotKind kind, const Comparison& comparison) {
  if (kind == ComparePlotKind::entropy) return entropy_figure(comparison);
  return against_field_figure(kind, comparison);
}

}  // namespace quelvar::report
