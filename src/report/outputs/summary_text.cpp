/*
 * Builds the text summary in two steps. summary_parts fills a SummaryParts with the heading, the
 * figure table, the peak-fit line and the optional sections (first stretch, transition,
 * jump-counted entropy, hysteresis, adiabatic change, isotherms, uncertainty). format_summary then
 * joins these in a fixed order. One Footnotes object is passed through every helper, so marks are
 * taken in the order cells are built, and the collected texts are printed at the end numbered from
 * 1. A section is left out by leaving its intro empty, which format_summary tests before writing
 * it.
 */
#include "report/outputs/summary_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "report/outputs/isotherm_output.h"
#include "report/outputs/text_layout.h"
#include "report/outputs/transition_output.h"

namespace quelvar::report {
namespace {

std::string cell(const std::optional<double>& value, int decimals, const std::string& reason,
                 Footnotes& notes) {
  // Formats with the given decimals: 1.23456 at 2 gives "1.23". A missing value gives "n/a"
  // followed by the mark for `reason`.
  if (value) return fmt::format("{:.{}f}", *value, decimals);
  return "n/a" + notes.mark(reason);
}

// The first stretch: per field its share of the value at the peak row and the interval it leaves
// open for the peak, with the notes that apply, into `parts`.
void first_stretch_parts(const Report& report, Footnotes& notes, SummaryParts* parts) {
  bool any = false;
  for (const FirstStretch& stretch : report.first_stretch) {
    any = any || stretch.share.has_value() || stretch.peak_interval.has_value();
  }
  // The section is skipped when no field has a share or an interval, or when there are no fields
  // at all.
  if (!any || report.fields.empty()) return;
  std::vector<double> fields;
  for (const FieldFigures& f : report.fields) fields.push_back(f.field);
  const double first_field = first_field_above_zero(fields);
  const bool any_interval =
      std::any_of(report.first_stretch.begin(), report.first_stretch.end(),
                  [](const FirstStretch& s) { return s.peak_interval.has_value(); });
  // The marks one after the other, so that they are numbered in the order they are shown.
  std::string interval_marks;
  // These are the same conditions under which the JSON output adds its first-stretch notes, so
  // both outputs carry the same caveats.
  if (any_interval) {
    interval_marks += notes.mark(kFirstStretchAssumption);
    if (first_field <= kLowFirstField) interval_marks += notes.mark(kLowFirstFieldNote);
    if (report.uncertainty) interval_marks += notes.mark(kIntervalNoiseNote);
  }
  parts->first_stretch_intro = fmt::format(
      "First stretch (the {} from 0 to {:g} T): its share of the value at the peak row "
      "and the interval it leaves open for the peak{}",
      first_stretch_rule(fields), first_field, interval_marks);
  std::vector<std::vector<std::string>>& rows = parts->first_stretch;
  // Two header rows, names then units. first_stretch_text counts them when it measures the column
  // widths.
  rows = {{"field", "share", "peak interval"}, {"(T)", "(%)", "(J/kg/K)"}};
  // Bounded by both vectors, so a field without a first stretch is left out of the table.
  for (std::size_t k = 0; k < report.fields.size() && k < report.first_stretch.size(); ++k) {
    const FirstStretch& stretch = report.first_stretch[k];
    std::vector<std::string> row{fmt::format("{:g}", report.fields[k].field)};
    // The share is shown as a percent: 0.1234 gives "12.3". The large-share mark is added only
    // above kLargeFirstStretchShare.
    row.push_back(
        stretch.share
            ? fmt::format("{:.1f}", *stretch.share * 100) +
                  (*stretch.share > kLargeFirstStretchShare ? notes.mark(kLargeShareNote) : "")
            : "n/a");
    // A missing interval is marked only when a reason is known, and that reason is prefixed with
    // "no interval: ".
    row.push_back(stretch.peak_interval
                      ? fmt::format("{:.4f} to {:.4f}", (*stretch.peak_interval)[0],
                                    (*stretch.peak_interval)[1])
                      : "n/a" + (stretch.interval_reason.empty()
                                     ? std::string()
                                     : notes.mark("no interval: " + stretch.interval_reason)));
    rows.push_back(std::move(row));
  }
}

// The first stretch's rows as text: field and share right-aligned, the interval left-aligned.
std::string first_stretch_text(const SummaryParts& parts) {
  // An empty intro means first_stretch_parts returned early, so nothing is written.
  if (parts.first_stretch_intro.empty()) return {};
  std::string out = "\n" + parts.first_stretch_intro + "\n";
  std::size_t widths[3] = {0, 0, 0};
  for (const auto& row : parts.first_stretch) {
    // Every row has exactly three cells, so indexing up to c = 2 stays in range.
    for (std::size_t c = 0; c < 3; ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const auto& row : parts.first_stretch) {
    out += fmt::format("{:>{}}  {:>{}}  {:<{}}", row[0], widths[0], row[1], widths[1], row[2],
                       widths[2]);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += "\n";
  }
  return out;
}

// Joins with "; ": {"a", "b"} gives "a; b", and an empty list gives an empty string, which callers
// treat as no reason.
std::string joined(const std::vector<std::string>& reasons) {
  std::string text;
  for (const std::string& reason : reasons) {
    if (!text.empty()) text += "; ";
    text += reason;
  }
  return text;
}

// Said of every peak that is a fit's rather than the highest row's.
constexpr std::string_view kFittedPeakNote =
    "fitted peak: the top rows scatter by what the column's noise explains, so the peak is the "
    "largest value of a fit through them, below the highest row (JSON: peak_method \"fit\", "
    "peak_row)";

// For a first-order transition: per field, the figures of -dS with the jump counted once, or
// why there are none.
void jump_counted_parts(const Report& report, Footnotes& notes, SummaryParts* parts) {
  // Only a transition judged first-order gets this section.
  if (!report.transition || report.transition->verdict != "first") return;
  const TransitionAssessment& transition = *report.transition;
  // Without entries, the section shows an n/a line only when there is a reason; otherwise it is
  // left out entirely.
  if (transition.jump_counted.empty()) {
    if (!transition.jump_counted_reason.empty()) {
      parts->jump_counted_intro =
          "-dS with the jump counted once: n/a" + notes.mark(transition.jump_counted_reason);
    }
    return;
  }
  parts->jump_counted_intro = kJumpCountedHeading + notes.mark(kJumpCountedSigmaNote);
  auto& rows = parts->jump_counted;
  // Here only the peak has a ± column, and it is added by hand right after the peak.
  SummaryHeader header({"field"}, {"(T)"}, false);
  header.add(kPeakColumn);
  header.add("\u00b1", kPeakColumn.unit, false);
  for (const SummaryColumn& column :
       {kPeakTemperatureColumn, kLeftColumn, kRightColumn, kWidthColumn, kRcpColumn, kRcColumn}) {
    header.add(column);
  }
  rows = {header.names(), header.units()};
  for (std::size_t k = 0; k < transition.jump_counted.size() && k < report.fields.size(); ++k) {
    const std::optional<JumpCountedEntropy>& e = transition.jump_counted[k];
    std::vector<std::string> row{fmt::format("{:g}", report.fields[k].field)};
    // An absent entry, or one without figures, gives a row of just the field and one n/a cell. Its
    // reason is "no value" when the entry itself is absent.
    if (!e || !e->figures) {
      row.push_back("n/a" + notes.mark(e ? e->reason : std::string("no value")));
      rows.push_back(std::move(row));
      continue;
    }
    const FieldFigures& f = *e->figures;
    const std::string width_reason = joined(f.width_reasons);
    row.push_back(fmt::format("{:.4f}", f.peak));
    // A missing sigma is marked as the peak taking nothing of the jump.
    row.push_back(e->sigma ? fmt::format("{:.4f}", *e->sigma)
                           : "n/a" + notes.mark("the peak takes nothing of the jump"));
    row.push_back(fmt::format("{:.2f}", f.t_peak));
    row.push_back(cell(f.t_left, 2, width_reason, notes));
    row.push_back(cell(f.t_right, 2, width_reason, notes));
    row.push_back(cell(f.fwhm, 2, width_reason, notes));
    row.push_back(cell(f.rcp, 2, width_reason, notes));
    row.push_back(cell(f.rc, 2, width_reason, notes));
    rows.push_back(std::move(row));
  }
}

}  // namespace

// Columns go into the header before any row is built, and every row must push its cells in the
// same order: field, peak, CC, peak temperature, left, right, width, RCP, RC, then value and
// midpoint per TEC lift, then dT_ad. When sampled, a sigma cell follows the peak, peak
// temperature, width, RCP, RC and each TEC value. Adding a column means adding both its header
// entry and its push below.
SummaryParts summary_parts(const Report& report, const std::string& table_name) {
  SummaryParts parts;
  Footnotes notes;
  const bool sampled = report.uncertainty.has_value();
  std::vector<std::vector<std::string>> rows;
  SummaryHeader header({"field"}, {"(T)"}, sampled);
  header.add(kPeakColumn);
  // The entropy change of a first-order jump by Clausius-Clapeyron, beside the Maxwell peak.
  const bool with_clausius_clapeyron =
      report.transition &&
      std::any_of(report.transition->clausius_clapeyron.begin(),
                  report.transition->clausius_clapeyron.end(),
                  [](const std::optional<ClausiusClapeyron>& cc) { return cc.has_value(); });
  // The Clausius-Clapeyron column is shown when at least one field has a value; fields without one
  // get an n/a cell.
  if (with_clausius_clapeyron) header.add(kClausiusClapeyronColumn);
  for (const SummaryColumn& column :
       {kPeakTemperatureColumn, kLeftColumn, kRightColumn, kWidthColumn, kRcpColumn, kRcColumn}) {
    header.add(column);
  }
  // The TEC columns come from the first field's lifts, while each row pushes one set per entry of
  // its own tec. Fields must therefore share the first field's lifts for the columns to line up.
  if (!report.fields.empty()) {
    for (const TecFigure& tec : report.fields.front().tec) {
      header.add(fmt::format("TEC({:g} K)", tec.lift), kPeakColumn.unit, true);
      header.add(kTecMidColumn);
    }
  }
  const AdiabaticReport* adiabatic = report.adiabatic ? &*report.adiabatic : nullptr;
  // The dT_ad ± column exists only when the adiabatic change itself was sampled.
  const bool adiabatic_sampled = adiabatic != nullptr && adiabatic->sigma.has_value();
  if (adiabatic) {
    header.add(kAdiabaticColumn, adiabatic_sampled);
    header.add(kAdiabaticTemperatureColumn);
  }
  rows.push_back(header.names());
  rows.push_back(header.units());
  for (std::size_t k = 0; k < report.fields.size(); ++k) {
    const FieldFigures& f = report.fields[k];
    // A field without a sigma entry gets a default FieldSigma, whose missing values show as n/a.
    const FieldSigma sigma = sampled && k < report.uncertainty->field_sigmas.size()
                                 ? report.uncertainty->field_sigmas[k]
                                 : FieldSigma{};
    std::vector<std::string> row;
    // The sigma of a figure: its own reason when the figure is there but its sigma is not, the
    // figure's reason when the figure itself is not there.
    const auto sigma_cell = [&](const std::optional<double>& value, int decimals,
                                const std::string& sigma_reason, const std::string& figure_reason) {
      // Without sampling no cell is pushed, matching the header built with sampled false.
      if (!sampled) return;
      row.push_back(
          cell(value, decimals, sigma_reason.empty() ? figure_reason : sigma_reason, notes));
    };
    const std::vector<std::string> transition_reasons = transition_field_reasons(report, k);
    // A single transition reason marks the field cell. Two or more are joined into one mark on the
    // peak: {"a", "b"} gives one footnote "a; b".
    const bool marked_peak = transition_reasons.size() > 1;
    row.push_back(fmt::format("{:g}", f.field) +
                  (f.inverse ? notes.mark("inverse effect: the column is negative throughout; its "
                                          "figures are those of its negative")
                             : "") +
                  (transition_reasons.size() == 1 ? notes.mark(transition_reasons.front()) : ""));
    row.push_back(fmt::format("{:.4f}", f.peak) +
                  (f.peak_at_edge ? notes.mark("peak at the table's first or last row: the true "
                                               "peak may lie outside the table")
                                  : "") +
                  (f.peak_fitted ? notes.mark(std::string(kFittedPeakNote)) : "") +
                  (marked_peak ? notes.mark(joined(transition_reasons)) : ""));
    // The peak is always present, so its sigma's reason is only the sign reason.
    sigma_cell(sigma.peak, 4, sigma.sign_reason, "");
    if (with_clausius_clapeyron) {
      const auto& cc = report.transition->clausius_clapeyron[k];
      row.push_back(
          cell(cc ? std::optional<double>(cc->ds) : std::nullopt, 4,
               "no jump of the moment at this field: no Clausius-Clapeyron value", notes) +
          (cc && !report.transition->one_direction.empty()
               ? notes.mark(fmt::format("a bound: the run is the {} sweeps of an export measured "
                                        "both ways; {}",
                                        report.transition->one_direction, kOneDirectionNote))
               : ""));
    }
    row.push_back(fmt::format("{:.2f}", f.t_peak));
    sigma_cell(sigma.t_peak, 2, sigma.sign_reason, "");
    const std::string width_reason = joined(f.width_reasons);
    // A sign problem outranks the width's own sigma reason.
    const std::string width_sigma_reason =
        sigma.sign_reason.empty() ? sigma.width_reason : sigma.sign_reason;
    row.push_back(cell(f.t_left, 2, width_reason, notes));
    row.push_back(cell(f.t_right, 2, width_reason, notes));
    row.push_back(cell(f.fwhm, 2, width_reason, notes));
    // When the FWHM itself is missing, the sigma reason is empty, so the figure's width reason is
    // used and the ± cell shares the figure's footnote text.
    sigma_cell(sigma.fwhm, 2, f.fwhm ? width_sigma_reason : "", width_reason);
    row.push_back(cell(f.rcp, 2, width_reason, notes));
    sigma_cell(sigma.rcp, 2, f.rcp ? width_sigma_reason : "", width_reason);
    row.push_back(cell(f.rc, 2, width_reason, notes));
    sigma_cell(sigma.rc, 2, f.rc ? width_sigma_reason : "", width_reason);
    for (std::size_t i = 0; i < f.tec.size(); ++i) {
      const TecFigure& tec = f.tec[i];
      row.push_back(cell(tec.value, 4, tec.reason, notes));
      // The sign reason is taken first, then the reason for this lift, then none.
      const std::string tec_sigma_reason = !sigma.sign_reason.empty()     ? sigma.sign_reason
                                           : i < sigma.tec_reasons.size() ? sigma.tec_reasons[i]
                                                                          : std::string();
      sigma_cell(i < sigma.tec.size() ? sigma.tec[i] : std::nullopt, 4,
                 tec.value ? tec_sigma_reason : "", tec.reason);
      row.push_back(cell(tec.t_mid, 2, tec.reason, notes));
    }
    if (adiabatic) {
      const AdiabaticPeak peak =
          k < adiabatic->peaks.size() ? adiabatic->peaks[k] : AdiabaticPeak{};
      const std::string why = "dT_ad is known at no temperature of this field (see below)";
      // Every dT_ad peak cell carries the first-stretch note, whether or not its value is known.
      row.push_back(cell(peak.value, 2, why, notes) + notes.mark(kAdiabaticFirstStretchNote));
      if (adiabatic_sampled) {
        row.push_back(
            cell(k < adiabatic->peak_sigma.size() ? adiabatic->peak_sigma[k] : std::nullopt, 2,
                 "the samples do not all give a dT_ad peak", notes));
      }
      row.push_back(cell(peak.temperature, 2, why, notes));
    }
    rows.push_back(std::move(row));
  }

  const auto& temperatures = report.exponent.temperatures;
  // With no temperatures the range reads "from 0 K to 0 K".
  parts.heading = fmt::format("{}: {} field(s), {} temperatures from {:g} K to {:g} K", table_name,
                              report.fields.size(), temperatures.size(),
                              temperatures.empty() ? 0.0 : temperatures.front(),
                              temperatures.empty() ? 0.0 : temperatures.back());
  parts.figures = std::move(rows);
  const PeakFit& fit = report.peak_fit;
  // The formula is given only when both a and n are known; otherwise the line shows n/a with the
  // fit's reason.
  if (fit.a && fit.n) {
    parts.peak_fit = fmt::format(
        "Peak against field: peak = a H^n with a = {:.4f} J/kg/K, n = {:.4f} ({} fields)", *fit.a,
        *fit.n, fit.fields_used);
  } else {
    parts.peak_fit = "Peak against field: n/a" + notes.mark(fit.reason);
  }
  // The transition's warning is added whether or not the fit succeeded.
  if (report.transition && !report.transition->peak_fit_reason.empty()) {
    parts.peak_fit += notes.mark(report.transition->peak_fit_reason);
  }
  first_stretch_parts(report, notes, &parts);
  if (report.transition) {
    parts.transition = transition_summary_line(*report.transition);
    // The trailing newline is dropped because format_summary adds its own.
    if (!parts.transition.empty() && parts.transition.back() == '\n') parts.transition.pop_back();
    jump_counted_parts(report, notes, &parts);
    if (const auto& hysteresis = report.transition->hysteresis) {
      // A hysteresis result with no fields shows n/a with its reason; otherwise the heading and
      // its rows are shown.
      parts.hysteresis_intro = hysteresis->fields.empty()
                                   ? "Thermal hysteresis: n/a" + notes.mark(hysteresis->reason)
                                   : std::string(kHysteresisHeading);
      if (!hysteresis->fields.empty()) parts.hysteresis = hysteresis_summary_rows(*hysteresis);
    }
  }
  if (adiabatic) {
    const HeatCapacity& cp = adiabatic->heat_capacity;
    parts.adiabatic_intro = fmt::format(
        "Adiabatic temperature change from the heat capacity {} ({} points, {:g} K to {:g} K, "
        "J kg^-1 K^-1): the peak of dT_ad per field and its temperature; the JSON output and "
        "--adiabatic-csv hold every cell.",
        adiabatic->cp_source, cp.temperatures.size(), cp.temperatures.front(),
        cp.temperatures.back());
    // The notes are copied so that the sigma note can be added for sampled runs without changing
    // the report.
    parts.adiabatic_notes = adiabatic->change.reasons;
    if (adiabatic_sampled) parts.adiabatic_notes.push_back(fmt::format("{}.", kAdiabaticSigmaNote));
  }
  if (report.isotherm_analysis) {
    parts.isotherm_analysis = isotherm_analysis_text(*report.isotherm_analysis);
  }
  if (sampled) {
    parts.uncertainty = "Uncertainty: " + uncertainty_scope_text(*report.uncertainty) +
                        ". The \u00b1 columns give sigma; the JSON output holds sigma of -dS at "
                        "every temperature and field.";
  }
  // The footnote texts are read last, after every helper above has taken its marks.
  parts.footnotes = notes.texts();
  return parts;
}

std::string format_summary(const Report& report, const std::string& table_name) {
  const SummaryParts parts = summary_parts(report, table_name);
  // The sections follow a fixed order, each after a blank line. The isotherm text already ends in
  // LF, so nothing is added after it.
  std::string out = parts.heading + "\n\n" + aligned_rows(parts.figures);
  out += "\n" + parts.peak_fit + "\n";
  out += first_stretch_text(parts);
  if (!parts.transition.empty()) out += "\n" + parts.transition + "\n";
  if (!parts.jump_counted_intro.empty()) {
    out += "\n" + parts.jump_counted_intro + "\n" + aligned_rows(parts.jump_counted);
  }
  if (!parts.hysteresis_intro.empty()) {
    out += "\n" + parts.hysteresis_intro + "\n" + aligned_rows(parts.hysteresis);
  }
  if (!parts.adiabatic_intro.empty()) {
    out += "\n" + parts.adiabatic_intro + "\n";
    for (const std::string& note : parts.adiabatic_notes) out += "  " + note + "\n";
  }
  if (!parts.isotherm_analysis.empty()) out += "\n" + parts.isotherm_analysis;
  if (!parts.uncertainty.empty()) out += "\n" + parts.uncertainty + "\n";
  if (!parts.footnotes.empty()) {
    out += "\n";
    for (std::size_t i = 0; i < parts.footnotes.size(); ++i) {
      // Footnotes are numbered from 1 in the order the marks were taken.
      out += fmt::format("[{}] {}\n", i + 1, parts.footnotes[i]);
    }
  }
  return out;
}

}  // namespace quelvar::report
