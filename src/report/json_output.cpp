/*
 * Turns a computed Report into a JSON object for output. Each field's figures become one entry:
 * peak, width, capacities, per-lift TEC figures and reasons. The peak fit and the exponent grid
 * follow, with the table's path at the top. format_json dumps that object as indented text.
 */
#include "report/json_output.h"

namespace quelvar::report {
namespace {

// An absent value becomes null rather than a missing key, so every entry carries the same keys.
nlohmann::json optional_number(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json report_to_json(const Report& report, const std::string& table_path) {
  nlohmann::json fields = nlohmann::json::array();
  for (const FieldFigures& f : report.fields) {
    nlohmann::json tec = nlohmann::json::array();
    for (const TecFigure& figure : f.tec) {
      tec.push_back({{"lift", figure.lift},
                     {"value", optional_number(figure.value)},
                     {"t_mid", optional_number(figure.t_mid)}});
    }
    fields.push_back({{"field", f.field},
                      {"peak", f.peak},
                      {"t_peak", f.t_peak},
                      {"peak_at_edge", f.peak_at_edge},
                      {"inverse", f.inverse},
                      {"t_left", optional_number(f.t_left)},
                      {"t_right", optional_number(f.t_right)},
                      {"fwhm", optional_number(f.fwhm)},
                      {"rcp", optional_number(f.rcp)},
                      {"rc", optional_number(f.rc)},
                      {"tec", tec},
                      {"reasons", f.reasons()}});
  }
  nlohmann::json exponent_rows = nlohmann::json::array();
  // Each row of optional exponents becomes an array with null wherever a value is absent, keeping
  // the grid rectangular.
  for (const auto& row : report.exponent.n) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& n : row) values.push_back(optional_number(n));
    exponent_rows.push_back(std::move(values));
  }
  nlohmann::json peak_fit = {{"a", optional_number(report.peak_fit.a)},
                             {"n", optional_number(report.peak_fit.n)}};
  // "a" and "n" are always present, possibly null, while "reason" appears only when one was given.
  if (!report.peak_fit.reason.empty()) peak_fit["reason"] = report.peak_fit.reason;
  return {{"table", table_path},
          {"fields", fields},
          {"peak_fit", peak_fit},
          {"exponent",
           {{"temperatures", report.exponent.temperatures},
            {"fields", report.exponent.fields},
            {"n", exponent_rows}}}};
}

std::string format_json(const Report& report, const std::string& table_path) {
  // Invalid UTF-8 in a path is replaced rather than thrown on.
  return report_to_json(report, table_path)
             .dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace quelvar::report
