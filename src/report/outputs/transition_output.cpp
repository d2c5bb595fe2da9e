/*
 * Turns a report's transition assessment into each output's wording: JSON objects for the verdict,
 * the thermal hysteresis, a field's Clausius-Clapeyron value and its jump-counted -dS; the
 * summary's rows and line; and the CSV's header and cells. A field is addressed by its column
 * index k. The per-field functions return null, an empty vector or empty cells when the report has
 * no assessment or k lies past the per-field lists, so a caller can ask for any field. The CSV
 * cell functions size their empty result from the matching header, so a row keeps its column count
 * whether or not the field has a value.
 */
#include "report/outputs/transition_output.h"

#include <fmt/format.h>

#include <algorithm>

#include "report/outputs/json_values.h"

namespace quelvar::report {
namespace {

// Null when there is no assessment, when k is past the list, or when field k has no jump;
// otherwise the pointer points into the report and is valid only as long as the report is.
const ClausiusClapeyron* clausius_clapeyron_of(const Report& report, std::size_t k) {
  if (!report.transition || k >= report.transition->clausius_clapeyron.size() ||
      !report.transition->clausius_clapeyron[k]) {
    return nullptr;
  }
  return &*report.transition->clausius_clapeyron[k];
}

}  // namespace

nlohmann::json transition_json(const TransitionAssessment& transition) {
  nlohmann::json json = {{"verdict", transition.verdict},
                         {"n_max", optional_number(transition.n_max)},
                         {"t_n_max", optional_number(transition.t_n_max)},
                         {"sigma", optional_number(transition.sigma)},
                         {"jumps", transition.jumps},
                         {"reasons", transition.reasons}};
  // The key is written only for a non-empty reason, so a reader tells "no reason" by the key's
  // absence rather than by an empty string.
  if (!transition.jump_counted_reason.empty()) {
    json["first_order_entropy_reason"] = transition.jump_counted_reason;
  }
  if (transition.hysteresis) json["hysteresis"] = hysteresis_json(*transition.hysteresis);
  return json;
}

// Builds parallel arrays with one entry per FieldHysteresis in list order, so index i of every
// array belongs to the same field; the summary rows and the JSON read the same list in the same
// order.
nlohmann::json hysteresis_json(const ThermalHysteresis& hysteresis) {
  nlohmann::json fields = nlohmann::json::array(), warming = nlohmann::json::array(),
                 warming_sigma = nlohmann::json::array(), cooling = nlohmann::json::array(),
                 cooling_sigma = nlohmann::json::array(), width = nlohmann::json::array(),
                 midpoint = nlohmann::json::array(), midpoint_sigma = nlohmann::json::array(),
                 cc_warming = nlohmann::json::array(), cc_cooling = nlohmann::json::array(),
                 estimate = nlohmann::json::array(), estimate_sigma = nlohmann::json::array();
  // Each direction's value here always carries "hysteresis": true, whereas clausius_clapeyron_json
  // sets it only when the assessment names one direction.
  const auto bound = [](const std::optional<ClausiusClapeyron>& cc) -> nlohmann::json {
    if (!cc) return nullptr;
    return {{"t_transition", cc->t_transition},
            {"dm", cc->dm},
            {"db_dt", cc->db_dt},
            {"ds", cc->ds},
            {"sigma", optional_number(cc->sigma)},
            {"hysteresis", true}};
  };
  for (const FieldHysteresis& h : hysteresis.fields) {
    fields.push_back(h.field);
    warming.push_back(h.warming.temperature);
    warming_sigma.push_back(h.warming.temperature_sigma);
    cooling.push_back(h.cooling.temperature);
    cooling_sigma.push_back(h.cooling.temperature_sigma);
    width.push_back(h.width);
    midpoint.push_back(h.midpoint);
    midpoint_sigma.push_back(h.midpoint_sigma);
    cc_warming.push_back(bound(h.warming_clausius_clapeyron));
    cc_cooling.push_back(bound(h.cooling_clausius_clapeyron));
    estimate.push_back(optional_number(h.entropy_estimate));
    estimate_sigma.push_back(optional_number(h.entropy_sigma));
  }
  // "run_direction" is always "warming" here; an empty reason becomes JSON null.
  return {{"run_direction", "warming"},
          {"fields", fields},
          {"warming", warming},
          {"warming_sigma", warming_sigma},
          {"cooling", cooling},
          {"cooling_sigma", cooling_sigma},
          {"width", width},
          {"midpoint", midpoint},
          {"midpoint_sigma", midpoint_sigma},
          {"clausius_clapeyron_warming", cc_warming},
          {"clausius_clapeyron_cooling", cc_cooling},
          {"entropy_estimate", estimate},
          {"entropy_sigma", estimate_sigma},
          {"reason", hysteresis.reason.empty() ? nlohmann::json(nullptr)
                                               : nlohmann::json(hysteresis.reason)}};
}

// Twelve header cells in two rows; every field row must fill the same twelve columns in the same
// order. Temperatures take two decimals, entropies four, and a missing value reads "n/a".
std::vector<std::vector<std::string>> hysteresis_summary_rows(const ThermalHysteresis& hysteresis) {
  std::vector<std::vector<std::string>> rows = {
      {"field", "T_t warming", "T_t cooling", "width", "midpoint", "\u00b1", "CC warming", "\u00b1",
       "CC cooling", "\u00b1", "-dS estimate", "\u00b1"},
      {"(T)", "(K)", "(K)", "(K)", "(K)", "(K)", "(J/kg/K)", "(J/kg/K)", "(J/kg/K)", "(J/kg/K)",
       "(J/kg/K)", "(J/kg/K)"}};
  // For example 1.23456 with four digits gives "1.2346"; an empty optional gives "n/a".
  const auto number = [](std::optional<double> value, int digits) {
    return value ? fmt::format("{:.{}f}", *value, digits) : std::string("n/a");
  };
  for (const FieldHysteresis& h : hysteresis.fields) {
    const auto& w = h.warming_clausius_clapeyron;
    const auto& c = h.cooling_clausius_clapeyron;
    // The field uses {:g}, so 2 prints "2" and 0.5 prints "0.5". A direction's ds is wrapped in an
    // optional so that both branches of each conditional have the same type.
    rows.push_back({fmt::format("{:g}", h.field), number(h.warming.temperature, 2),
                    number(h.cooling.temperature, 2), number(h.width, 2), number(h.midpoint, 2),
                    number(h.midpoint_sigma, 2), number(w ? std::optional(w->ds) : std::nullopt, 4),
                    number(w ? w->sigma : std::nullopt, 4),
                    number(c ? std::optional(c->ds) : std::nullopt, 4),
                    number(c ? c->sigma : std::nullopt, 4), number(h.entropy_estimate, 4),
                    number(h.entropy_sigma, 4)});
  }
  return rows;
}

nlohmann::json clausius_clapeyron_json(const TransitionAssessment& transition, std::size_t k) {
  if (k >= transition.clausius_clapeyron.size() || !transition.clausius_clapeyron[k]) {
    return nullptr;
  }
  const ClausiusClapeyron& cc = *transition.clausius_clapeyron[k];
  nlohmann::json json = {{"t_transition", cc.t_transition},
                         {"dm", cc.dm},
                         {"db_dt", cc.db_dt},
                         {"ds", cc.ds},
                         {"sigma", optional_number(cc.sigma)}};
  // The flag is set only when the assessment names one direction, marking the value as a bound
  // rather than the jump's entropy.
  if (!transition.one_direction.empty()) json["hysteresis"] = true;
  return json;
}

nlohmann::json jump_counted_json(const TransitionAssessment& transition, std::size_t k) {
  if (k >= transition.jump_counted.size() || !transition.jump_counted[k]) return nullptr;
  const JumpCountedEntropy& e = *transition.jump_counted[k];
  nlohmann::json values = nlohmann::json::array();
  for (const std::optional<double>& value : e.values) values.push_back(optional_number(value));
  // Without the field's figures, peak and t_peak become null and the other figure keys become null
  // through optional_number; sigma is read from the jump-counted entry itself, not from the
  // figures.
  const FieldFigures* f = e.figures ? &*e.figures : nullptr;
  return {{"temperatures", e.temperatures},
          {"values", values},
          {"peak", f ? nlohmann::json(f->peak) : nlohmann::json(nullptr)},
          {"t_peak", f ? nlohmann::json(f->t_peak) : nlohmann::json(nullptr)},
          {"sigma", optional_number(e.sigma)},
          {"t_left", optional_number(f ? f->t_left : std::nullopt)},
          {"t_right", optional_number(f ? f->t_right : std::nullopt)},
          {"fwhm", optional_number(f ? f->fwhm : std::nullopt)},
          {"rcp", optional_number(f ? f->rcp : std::nullopt)},
          {"rc", optional_number(f ? f->rc : std::nullopt)},
          {"reason", e.reason.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.reason)}};
}

// Pairs the marks with the exponent table's temperatures row by row and stops at the shorter of
// the two, so marks past the last temperature are dropped.
std::vector<double> unreliable_temperatures(const Report& report, std::size_t k) {
  std::vector<double> temperatures;
  if (!report.transition || k >= report.transition->unreliable.size()) return temperatures;
  const std::vector<bool>& marks = report.transition->unreliable[k];
  for (std::size_t r = 0; r < marks.size() && r < report.exponent.temperatures.size(); ++r) {
    if (marks[r]) temperatures.push_back(report.exponent.temperatures[r]);
  }
  return temperatures;
}

// Gives at most two reasons: the field's own reason when it is non-empty, then, for a marked peak,
// the field's peak reason or, without one, the standard text for a single run or for one direction
// of an export measured both ways.
std::vector<std::string> transition_field_reasons(const Report& report, std::size_t k) {
  std::vector<std::string> reasons;
  if (!report.transition || k >= report.transition->field_reasons.size()) return reasons;
  if (!report.transition->field_reasons[k].empty()) {
    reasons.push_back(report.transition->field_reasons[k]);
  }
  if (report.transition->peak_unreliable[k]) {
    const std::string& own = k < report.transition->peak_reasons.size()
                                 ? report.transition->peak_reasons[k]
                                 : std::string();
    const char* marked =
        report.transition->one_direction.empty() ? kMarkedPeakReason : kMarkedPeakBoundReason;
    reasons.push_back(own.empty() ? std::string(marked) : own);
  }
  return reasons;
}

// Reasons are joined by "; ". For example verdict "first" with reasons {"a", "b"} gives
// "Transition: first order (a; b)" and a newline; "undecided" reads "order undecided"; with no
// reasons the parentheses stay empty.
std::string transition_summary_line(const TransitionAssessment& transition) {
  std::string reasons;
  for (const std::string& reason : transition.reasons) {
    reasons += (reasons.empty() ? "" : "; ") + reason;
  }
  const std::string verdict = transition.verdict == "undecided" ? std::string("order undecided")
                                                                : transition.verdict + " order";
  return fmt::format("Transition: {} ({})\n", verdict, reasons);
}

std::vector<std::string> clausius_clapeyron_csv_header() {
  return {"cc t_transition (K)", "cc dm (A m2/kg)", "cc db_dt (T/K)", "cc ds (J/kg/K)",
          "cc ds sigma (J/kg/K)"};
}

std::vector<std::string> clausius_clapeyron_csv_cells(const Report& report, std::size_t k) {
  const ClausiusClapeyron* cc = clausius_clapeyron_of(report, k);
  // A field without a value still gets five empty cells, one per header cell, keeping the CSV's
  // columns aligned.
  if (cc == nullptr) return std::vector<std::string>(clausius_clapeyron_csv_header().size());
  // "{}" prints the shortest text that reads back to the same double; a missing sigma is an empty
  // cell.
  return {fmt::format("{}", cc->t_transition), fmt::format("{}", cc->dm),
          fmt::format("{}", cc->db_dt), fmt::format("{}", cc->ds),
          cc->sigma ? fmt::format("{}", *cc->sigma) : std::string()};
}

std::vector<std::string> hysteresis_csv_header() {
  return {"cooling t_transition (K)", "hysteresis width (K)",      "midpoint t_transition (K)",
          "midpoint sigma (K)",       "cc cooling ds (J/kg/K)",    "cc cooling ds sigma (J/kg/K)",
          "ds estimate (J/kg/K)",     "ds estimate sigma (J/kg/K)"};
}

std::vector<std::string> hysteresis_csv_cells(const Report& report, std::size_t k) {
  std::vector<std::string> cells(hysteresis_csv_header().size());
  if (!report.transition || !report.transition->hysteresis) return cells;
  const std::vector<FieldHysteresis>& fields = report.transition->hysteresis->fields;
  // The hysteresis list is searched by its column field, not by position, since its entries need
  // not line up with the table's fields.
  const auto h = std::find_if(fields.begin(), fields.end(),
                              [&](const FieldHysteresis& f) { return f.column == k; });
  if (h == fields.end()) return cells;
  const auto text = [](std::optional<double> value) {
    return value ? fmt::format("{}", *value) : std::string();
  };
  const std::optional<ClausiusClapeyron>& c = h->cooling_clausius_clapeyron;
  // The order must match hysteresis_csv_header cell for cell; a missing value is an empty string.
  return {text(h->cooling.temperature),
          text(h->width),
          text(h->midpoint),
          text(h->midpoint_sigma),
          text(c ? std::optional(c->ds) : std::nullopt),
          text(c ? c->sigma : std::nullopt),
          text(h->entropy_estimate),
          text(h->entropy_sigma)};
}

}  // namespace quelvar::report
