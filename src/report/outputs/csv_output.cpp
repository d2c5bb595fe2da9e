/*
 * Turns a Report into CSV. csv_table builds the header from the report's shape: the first field's
 * tec lifts, sigma columns when sampled, and transition and adiabatic columns when present. It
 * then adds one row per field, with cells in the same order, and csv_record joins and quotes each
 * list of cells. format_csv writes that table record by record, and format_adiabatic_csv writes a
 * separate grid of dT_ad by temperature and field. The header code and the row code must add
 * columns in the same order and under the same conditions, or cells land under the wrong names.
 */
#include "report/outputs/csv_output.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "report/outputs/transition_output.h"

namespace quelvar::report {
namespace {

std::string number(const std::optional<double>& value) {
  return value ? fmt::format("{}", *value) : std::string();
}

std::string quoted_if_needed(const std::string& text) {
  // Text without a comma, quote, CR or LF goes out as it is; otherwise it is wrapped in quotes
  // with each inner quote doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace

CsvTable csv_table(const Report& report) {
  CsvTable table;
  std::vector<std::string>& header = table.header;
  header = {"field (T)",  "peak (J/kg/K)", "t_peak (K)", "peak_at_edge", "inverse",
            "t_left (K)", "t_right (K)",   "fwhm (K)",   "rcp (J/kg)",   "rc (J/kg)"};
  if (!report.fields.empty()) {
    // The tec columns are named after the first field's lifts only; each row then appends its own
    // field's tec figures in order, one value and one t_mid per lift.
    for (const TecFigure& tec : report.fields.front().tec) {
      header.push_back(fmt::format("tec {:g} K (J/kg/K)", tec.lift));
      header.push_back(fmt::format("tec {:g} K t_mid (K)", tec.lift));
    }
  }
  const bool sampled = report.uncertainty.has_value();
  if (sampled) {
    for (const char* name : {"peak sigma (J/kg/K)", "t_peak sigma (K)", "fwhm sigma (K)",
                             "rcp sigma (J/kg)", "rc sigma (J/kg)"}) {
      header.push_back(name);
    }
    if (!report.fields.empty()) {
      for (const TecFigure& tec : report.fields.front().tec) {
        header.push_back(fmt::format("tec {:g} K sigma (J/kg/K)", tec.lift));
      }
    }
  }
  if (report.transition) {
    for (const std::string& name : clausius_clapeyron_csv_header()) header.push_back(name);
    if (report.transition->hysteresis) {
      for (const std::string& name : hysteresis_csv_header()) header.push_back(name);
    }
  }
  const AdiabaticReport* adiabatic = report.adiabatic ? &*report.adiabatic : nullptr;
  if (adiabatic) {
    header.push_back("dt_ad_peak (K)");
    header.push_back("dt_ad_t_peak (K)");
    if (adiabatic->sigma) header.push_back("dt_ad_peak sigma (K)");
  }
  header.push_back("reasons");
  // k indexes the fields, the uncertainty's field sigmas, the transition cells and the adiabatic
  // peaks alike, so those lists are read as running in the same field order.
  for (std::size_t k = 0; k < report.fields.size(); ++k) {
    const FieldFigures& f = report.fields[k];
    std::vector<std::string> cells{number(f.field),
                                   number(f.peak),
                                   number(f.t_peak),
                                   f.peak_at_edge ? "true" : "false",
                                   f.inverse ? "true" : "false",
                                   number(f.t_left),
                                   number(f.t_right),
                                   number(f.fwhm),
                                   number(f.rcp),
                                   number(f.rc)};
    for (const TecFigure& tec : f.tec) {
      cells.push_back(number(tec.value));
      cells.push_back(number(tec.t_mid));
    }
    // The reasons cell collects, in order, the field's own reasons, its sigma's reasons when
    // sampled and the transition's reasons for this field, all joined by "; ".
    std::vector<std::string> all_reasons = f.reasons();
    if (sampled) {
      // A field past the end of field_sigmas gets a default-constructed FieldSigma, so the row
      // still has as many sigma cells as the header names.
      const FieldSigma sigma = k < report.uncertainty->field_sigmas.size()
                                   ? report.uncertainty->field_sigmas[k]
                                   : FieldSigma{};
      for (const auto& value : {sigma.peak, sigma.t_peak, sigma.fwhm, sigma.rcp, sigma.rc}) {
        cells.push_back(number(value));
      }
      for (std::size_t i = 0; i < f.tec.size(); ++i) {
        cells.push_back(number(i < sigma.tec.size() ? sigma.tec[i] : std::nullopt));
      }
      for (const std::string& reason : sigma.reasons()) all_reasons.push_back(reason);
    }
    if (report.transition) {
      for (const std::string& value : clausius_clapeyron_csv_cells(report, k)) {
        cells.push_back(value);
      }
      if (report.transition->hysteresis) {
        for (const std::string& value : hysteresis_csv_cells(report, k)) cells.push_back(value);
      }
    }
    for (const std::string& reason : transition_field_reasons(report, k)) {
      all_reasons.push_back(reason);
    }
    if (adiabatic) {
      // A field past the end of the adiabatic peaks or peak sigmas likewise gets a default peak or
      // an empty cell, rather than an index past the end.
      const AdiabaticPeak peak =
          k < adiabatic->peaks.size() ? adiabatic->peaks[k] : AdiabaticPeak{};
      cells.push_back(number(peak.value));
      cells.push_back(number(peak.temperature));
      if (adiabatic->sigma) {
        cells.push_back(
            number(k < adiabatic->peak_sigma.size() ? adiabatic->peak_sigma[k] : std::nullopt));
      }
    }
    std::string reasons;
    for (const std::string& reason : all_reasons) {
      if (!reasons.empty()) reasons += "; ";
      reasons += reason;
    }
    cells.push_back(reasons);
    table.rows.push_back(std::move(cells));
  }
  return table;
}

std::string csv_record(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += quoted_if_needed(cells[i]);
  }
  return line + "\n";
}

std::string format_csv(const Report& report) {
  const CsvTable table = csv_table(report);
  std::string out = csv_record(table.header);
  for (const std::vector<std::string>& row : table.rows) out += csv_record(row);
  return out;
}

// dt_ad and sigma are indexed [temperature row][field]; each field contributes its value and, when
// sampled, its sigma right after it, matching the header built in the same loop order.
std::string format_adiabatic_csv(const AdiabaticReport& adiabatic) {
  const AdiabaticChange& change = adiabatic.change;
  std::vector<std::string> header{"T (K)"};
  for (const double field : change.fields) {
    header.push_back(fmt::format("dT_ad {:g} T (K)", field));
    if (adiabatic.sigma) header.push_back(fmt::format("dT_ad {:g} T sigma (K)", field));
  }
  std::string out = csv_record(header);
  for (std::size_t r = 0; r < change.temperatures.size(); ++r) {
    std::vector<std::string> cells{number(change.temperatures[r])};
    for (std::size_t f = 0; f < change.fields.size(); ++f) {
      cells.push_back(number(change.dt_ad[r][f]));
      if (adiabatic.sigma) cells.push_back(number((*adiabatic.sigma)[r][f]));
    }
    out += csv_record(cells);
  }
  return out;
}

}  // namespace quelvar::report
