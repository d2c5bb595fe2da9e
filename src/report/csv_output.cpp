/*
 * Renders a Report as CSV text: a header row, then one record per field. Each record holds
 * formatted numbers, true/false flags and a joined reasons cell, and a cell is quoted only where
 * it must be.
 */
#include "report/csv_output.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace quelvar::report {
namespace {

// An empty optional gives an empty cell; fmt's "{}" prints the shortest form that reads back
// exactly.
std::string number(const std::optional<double>& value) {
  return value ? fmt::format("{}", *value) : std::string();
}

std::string quoted_if_needed(const std::string& text) {
  // Text without a comma, quote, CR or LF is left bare. Otherwise it is wrapped in quotes with
  // each quote doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string record(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += quoted_if_needed(cells[i]);
  }
  return line + "\n";
}

}  // namespace

std::string format_csv(const Report& report) {
  std::vector<std::string> header{"field (T)",  "peak (J/kg/K)", "t_peak (K)",  "peak_at_edge",
                                  "inverse",    "t_left (K)",    "t_right (K)", "fwhm (K)",
                                  "rcp (J/kg)", "rc (J/kg)"};
  // The TEC header pairs follow the first field's lifts, and no fields means no TEC columns. Each
  // row appends its own lifts' pairs, so rows line up with the header only when their lifts match
  // the first field's.
  if (!report.fields.empty()) {
    for (const TecFigure& tec : report.fields.front().tec) {
      header.push_back(fmt::format("tec {:g} K (J/kg/K)", tec.lift));
      header.push_back(fmt::format("tec {:g} K t_mid (K)", tec.lift));
    }
  }
  header.push_back("reasons");
  std::string out = record(header);
  for (const FieldFigures& f : report.fields) {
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
    std::string reasons;
    // All reasons share one cell, joined by "; "; record quotes the cell if a reason holds a
    // comma.
    for (const std::string& reason : f.reasons()) {
      if (!reasons.empty()) reasons += "; ";
      reasons += reason;
    }
    cells.push_back(reasons);
    out += record(cells);
  }
  return out;
}

}  // namespace quelvar::report
