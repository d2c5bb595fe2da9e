/*
 * Builds the report's JSON tree and its text. report_to_json walks the fields and, for each one,
 * adds its figures, first stretch, adiabatic peak, sampled sigma and sample shift, and transition
 * values, collecting that field's reasons as it goes. It then adds the peak fit, the local
 * exponent grid and the first stretch's notes, given once for the whole table, followed by the
 * transition, isotherm, uncertainty and adiabatic blocks, each only when the report holds it.
 * Vectors that run parallel to the fields are read by index k behind a bounds check, so a shorter
 * vector gives defaults or null instead of reading past its end.
 */
#include "report/outputs/json_output.h"

#include "companion/byte_text.h"
#include "report/outputs/isotherm_output.h"
#include "report/outputs/transition_output.h"

namespace quelvar::report {

namespace {

// Each of the field's TEC lifts is paired with the sigma at the same index. The lift comes from
// `figures`, because the sigma holds only values. A sigma vector shorter than the lift list gives
// null for the missing entries: three lifts and two sigmas give a null third value.
nlohmann::json sigma_json(const FieldSigma& sigma, const FieldFigures& figures) {
  nlohmann::json tec = nlohmann::json::array();
  for (std::size_t i = 0; i < figures.tec.size(); ++i) {
    tec.push_back({{"lift", figures.tec[i].lift},
                   {"value", optional_number(i < sigma.tec.size() ? sigma.tec[i] : std::nullopt)}});
  }
  return {{"peak", optional_number(sigma.peak)}, {"t_peak", optional_number(sigma.t_peak)},
          {"fwhm", optional_number(sigma.fwhm)}, {"rcp", optional_number(sigma.rcp)},
          {"rc", optional_number(sigma.rc)},     {"tec", tec}};
}

// A smoothed run's: how far the samples' mean lay from the run's own figure; the figure given is
// the run's less it (correct_figures_by_shift).
nlohmann::json shift_json(const FigureShifts& shift, const FieldFigures& figures) {
  // The TEC entries follow the field's lifts, not the shift's own length, so a shift missing at
  // index i is written as null.
  nlohmann::json tec = nlohmann::json::array();
  for (std::size_t i = 0; i < figures.tec.size(); ++i) {
    tec.push_back({{"lift", figures.tec[i].lift},
                   {"value", optional_number(i < shift.tec.size() ? shift.tec[i] : std::nullopt)}});
  }
  // Unlike sigma_json, there is no t_peak here: a shift is given only for peak, width, RCP, RC and
  // TEC.
  return {{"peak", optional_number(shift.peak)},
          {"fwhm", optional_number(shift.fwhm)},
          {"rcp", optional_number(shift.rcp)},
          {"rc", optional_number(shift.rc)},
          {"tec", tec}};
}

}  // namespace

nlohmann::json report_to_json(const Report& report, const std::string& table_path) {
  nlohmann::json fields = nlohmann::json::array();
  for (std::size_t k = 0; k < report.fields.size(); ++k) {
    const FieldFigures& f = report.fields[k];
    nlohmann::json tec = nlohmann::json::array();
    for (const TecFigure& figure : f.tec) {
      tec.push_back({{"lift", figure.lift},
                     {"value", optional_number(figure.value)},
                     {"t_mid", optional_number(figure.t_mid)}});
    }
    // The list starts with the field's own reasons; the sigma's reasons and then the transition's
    // are appended below, so the JSON order follows the order of these steps.
    std::vector<std::string> reasons = f.reasons();
    nlohmann::json field = {{"field", f.field},
                            {"peak", f.peak},
                            {"t_peak", f.t_peak},
                            {"peak_method", f.peak_fitted ? "fit" : "row"},
                            {"peak_row", f.peak_row},
                            {"peak_at_edge", f.peak_at_edge},
                            {"inverse", f.inverse},
                            {"t_left", optional_number(f.t_left)},
                            {"t_right", optional_number(f.t_right)},
                            {"fwhm", optional_number(f.fwhm)},
                            {"rcp", optional_number(f.rcp)},
                            {"rc", optional_number(f.rc)},
                            {"tec", tec}};
    // first_stretch may be shorter than fields. A default FirstStretch then writes null for the
    // share and the interval and adds no reason key.
    const FirstStretch stretch =
        k < report.first_stretch.size() ? report.first_stretch[k] : FirstStretch{};
    field["first_stretch_share"] = optional_number(stretch.share);
    field["peak_interval"] =
        stretch.peak_interval ? nlohmann::json(*stretch.peak_interval) : nlohmann::json(nullptr);
    // The key is present only when a reason exists, so a reader must treat its absence as no
    // reason.
    if (!stretch.interval_reason.empty()) field["peak_interval_reason"] = stretch.interval_reason;
    // Once the report is adiabatic, every field gets both dt_ad keys, with null when peaks has no
    // entry for k.
    if (report.adiabatic) {
      const auto& peaks = report.adiabatic->peaks;
      const AdiabaticPeak peak = k < peaks.size() ? peaks[k] : AdiabaticPeak{};
      field["dt_ad_peak"] = optional_number(peak.value);
      field["dt_ad_t_peak"] = optional_number(peak.temperature);
    }
    // A field past the end of field_sigmas gets no "sigma" key at all, rather than a null one.
    if (report.uncertainty && k < report.uncertainty->field_sigmas.size()) {
      const FieldSigma& sigma = report.uncertainty->field_sigmas[k];
      field["sigma"] = sigma_json(sigma, f);
      // The shift is written only when the figures were corrected by it. Otherwise the figures are
      // the run's own and no shift applies.
      if (report.uncertainty->figures_corrected) {
        field["sample_shift"] = shift_json(sigma.shift, f);
      }
      // This nests into the "sigma" object created just above, so it must come after that line. It
      // is only reached when the field has a sigma.
      if (report.adiabatic && report.adiabatic->sigma) {
        const auto& peak_sigma = report.adiabatic->peak_sigma;
        field["sigma"]["dt_ad_peak"] =
            optional_number(k < peak_sigma.size() ? peak_sigma[k] : std::nullopt);
      }
      for (const std::string& reason : sigma.reasons()) reasons.push_back(reason);
    }
    if (report.transition) {
      field["clausius_clapeyron"] = clausius_clapeyron_json(*report.transition, k);
      field["unreliable_temperatures"] = unreliable_temperatures(report, k);
      // The verdict is matched as the exact string "first"; any other verdict leaves out the
      // jump-counted entropy.
      if (report.transition->verdict == "first") {
        field["first_order_entropy"] = jump_counted_json(*report.transition, k);
      }
      for (const std::string& reason : transition_field_reasons(report, k)) {
        reasons.push_back(reason);
      }
    }
    field["reasons"] = reasons;
    fields.push_back(std::move(field));
  }
  // The exponent grid mirrors report.exponent.n row for row, with null for each unknown cell.
  nlohmann::json exponent_rows = nlohmann::json::array();
  for (const auto& row : report.exponent.n) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& n : row) values.push_back(optional_number(n));
    exponent_rows.push_back(std::move(values));
  }
  nlohmann::json peak_fit = {{"a", optional_number(report.peak_fit.a)},
                             {"n", optional_number(report.peak_fit.n)}};
  // "reason" and "unreliable" are added only when non-empty, so a fit that has both values usually
  // carries neither key.
  if (!report.peak_fit.reason.empty()) peak_fit["reason"] = report.peak_fit.reason;
  if (report.transition && !report.transition->peak_fit_reason.empty()) {
    peak_fit["unreliable"] = report.transition->peak_fit_reason;
  }

  // The notes of the first stretch, each once for the whole table.
  nlohmann::json notes = nlohmann::json::array();
  // Both flags are gathered over every field, so each note below is added at most once however
  // many fields qualify.
  bool any_interval = false, any_large_share = false;
  for (const FirstStretch& stretch : report.first_stretch) {
    any_interval = any_interval || stretch.peak_interval.has_value();
    any_large_share =
        any_large_share || (stretch.share && *stretch.share > kLargeFirstStretchShare);
  }
  std::vector<double> field_values;
  for (const FieldFigures& f : report.fields) field_values.push_back(f.field);
  // The same first field feeds the low-first-field note here and the "first_field" value written
  // below.
  const double first_field = first_field_above_zero(field_values);
  // The order of these pushes fixes the order of the notes array. The three interval notes need at
  // least one field with a peak interval, and the large-share note stands alone.
  if (any_interval) notes.push_back(kFirstStretchAssumption);
  if (any_interval && first_field <= kLowFirstField) notes.push_back(kLowFirstFieldNote);
  if (any_interval && report.uncertainty) notes.push_back(kIntervalNoiseNote);
  if (any_large_share) notes.push_back(kLargeShareNote);

  nlohmann::json json = {{"table", table_path},
                         {"fields", fields},
                         {"peak_fit", peak_fit},
                         {"exponent",
                          {{"temperatures", report.exponent.temperatures},
                           {"fields", report.exponent.fields},
                           {"n", exponent_rows}}},
                         {"first_stretch", {{"first_field", first_field}, {"notes", notes}}}};
  if (report.transition) json["transition"] = transition_json(*report.transition);
  if (report.isotherm_analysis) {
    json["isotherm_analysis"] = isotherm_analysis_json(*report.isotherm_analysis);
  }
  if (report.uncertainty) {
    const Uncertainty& u = *report.uncertainty;
    // "scope" is always "noise", while "drawn" carries the sampled scope. An empty reason or noise
    // is written as null rather than as an empty value.
    json["uncertainty"] = {
        {"samples", u.samples},
        {"seed", u.seed},
        {"mass_error", optional_number(u.mass_error)},
        {"scope", "noise"},
        {"drawn", u.scope},
        {"drawn_reason",
         u.scope_reason.empty() ? nlohmann::json(nullptr) : nlohmann::json(u.scope_reason)},
        {"noise", u.noise.empty() ? nlohmann::json(nullptr) : nlohmann::json(u.noise)},
        {"note", uncertainty_scope_text(u)},
        {"temperatures", u.temperatures},
        {"fields", u.fields},
        {"sigma", u.sigma}};
  }
  if (report.adiabatic) {
    const AdiabaticReport& adiabatic = *report.adiabatic;
    // Turns a matrix of optional values into nested arrays with null cells. It is shared by dt_ad
    // and its sigma so that both grids take one shape.
    const auto grid = [](const std::vector<std::vector<std::optional<double>>>& cells) {
      nlohmann::json rows = nlohmann::json::array();
      for (const auto& row : cells) {
        nlohmann::json values = nlohmann::json::array();
        for (const auto& value : row) values.push_back(optional_number(value));
        rows.push_back(std::move(values));
      }
      return rows;
    };
    // A copy, so the first-stretch note is added to the output without changing the report's own
    // reasons.
    std::vector<std::string> reasons = adiabatic.change.reasons;
    reasons.push_back(kAdiabaticFirstStretchNote);
    json["adiabatic"] = {{"temperatures", adiabatic.change.temperatures},
                         {"fields", adiabatic.change.fields},
                         {"dt_ad", grid(adiabatic.change.dt_ad)},
                         {"cp_source", adiabatic.cp_source},
                         {"reasons", reasons}};
    // The latent-heat keys appear only when a latent heat was computed. "latent_heat_added" sits
    // beside the object rather than inside it.
    if (adiabatic.latent_heat) {
      const LatentHeat& latent = *adiabatic.latent_heat;
      json["adiabatic"]["latent_heat_added"] = latent.added;
      json["adiabatic"]["latent_heat"] = {{"t_transition", latent.t_transition},
                                          {"entropy", latent.entropy},
                                          {"amount", latent.latent_heat},
                                          {"cp_entropy", latent.cp_entropy},
                                          {"cp_window", latent.cp_window}};
    }
    // The sigma grid and its note are written together, only for a sampled adiabatic change.
    if (adiabatic.sigma) {
      json["adiabatic"]["sigma"] = grid(*adiabatic.sigma);
      json["adiabatic"]["sigma_note"] = kAdiabaticSigmaNote;
    }
  }
  return json;
}

std::string format_json(const Report& report, const std::string& table_path) {
  // A path that is not UTF-8 is carried byte for byte (companion/byte_text.h).
  return companion::json_text(report_to_json(report, table_path), 2) + "\n";
}

}  // namespace quelvar::report
