/*
 * Formats a report as a plain-text summary. The summary has a line naming the table, its field
 * count and its temperature range; a table with a row of column names, a row of units and one row
 * per field, each column right-aligned to its widest cell; a line for the fit of peak against
 * field; and numbered footnotes. A missing value is shown as "n/a" with a footnote mark giving its
 * reason. Footnotes gives identical reasons the same number, so a reason shared by many cells
 * appears once at the bottom.
 */
#include "report/summary_text.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace quelvar::report {
namespace {

// Footnotes, numbered in order of first use; the same text keeps its number.
class Footnotes {
 public:
  // Linear search over earlier texts. Marking "x", "y", "x" gives [1], [2], [1].
  std::string mark(const std::string& text) {
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i] == text) return fmt::format("[{}]", i + 1);
    }
    texts_.push_back(text);
    return fmt::format("[{}]", texts_.size());
  }
  std::string format() const {
    std::string out;
    for (std::size_t i = 0; i < texts_.size(); ++i)
      out += fmt::format("[{}] {}\n", i + 1, texts_[i]);
    return out;
  }

 private:
  std::vector<std::string> texts_;
};

std::string cell(const std::optional<double>& value, int decimals, const std::string& reason,
                 Footnotes& notes) {
  // Fixed decimals: 12.3456 with 2 decimals gives "12.35".
  if (value) return fmt::format("{:.{}f}", *value, decimals);
  return "n/a" + notes.mark(reason);
}

// Reasons are joined with "; ". No reasons give an empty text.
std::string joined(const std::vector<std::string>& reasons) {
  std::string text;
  for (const std::string& reason : reasons) {
    if (!text.empty()) text += "; ";
    text += reason;
  }
  return text;
}

}  // namespace

std::string format_summary(const Report& report, const std::string& table_name) {
  Footnotes notes;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> names{"field",   "peak", "T_peak", "T_left",
                                 "T_right", "FWHM", "RCP",    "RC"};
  std::vector<std::string> units{"(T)", "(J/kg/K)", "(K)", "(K)", "(K)", "(K)", "(J/kg)", "(J/kg)"};
  // TEC column names come from the first field. Each row adds its own tec entries, and widths has
  // one slot per column name, so every field must have as many tec entries as the first.
  if (!report.fields.empty()) {
    for (const TecFigure& tec : report.fields.front().tec) {
      names.push_back(fmt::format("TEC({:g} K)", tec.lift));
      units.push_back("(J/kg/K)");
      names.push_back("T_mid");
      units.push_back("(K)");
    }
  }
  rows.push_back(names);
  rows.push_back(units);
  for (const FieldFigures& f : report.fields) {
    std::vector<std::string> row;
    row.push_back(fmt::format("{:g}", f.field) +
                  (f.inverse ? notes.mark("inverse effect: the column is negative throughout; its "
                                          "figures are those of its negative")
                             : ""));
    row.push_back(fmt::format("{:.4f}", f.peak) +
                  (f.peak_at_edge ? notes.mark("peak at the table's first or last row: the true "
                                               "peak may lie outside the table")
                                  : ""));
    row.push_back(fmt::format("{:.2f}", f.t_peak));
    // All five width columns use the same joined reason, so they share one footnote number.
    const std::string width_reason = joined(f.width_reasons);
    row.push_back(cell(f.t_left, 2, width_reason, notes));
    row.push_back(cell(f.t_right, 2, width_reason, notes));
    row.push_back(cell(f.fwhm, 2, width_reason, notes));
    row.push_back(cell(f.rcp, 2, width_reason, notes));
    row.push_back(cell(f.rc, 2, width_reason, notes));
    for (const TecFigure& tec : f.tec) {
      row.push_back(cell(tec.value, 4, tec.reason, notes));
      row.push_back(cell(tec.t_mid, 2, tec.reason, notes));
    }
    rows.push_back(std::move(row));
  }

  // Includes the names and units rows, so a column is at least as wide as its heading.
  std::vector<std::size_t> widths(names.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  const auto& temperatures = report.exponent.temperatures;
  // An empty temperature list prints the range as 0 K to 0 K.
  out += fmt::format("{}: {} field(s), {} temperatures from {:g} K to {:g} K\n\n", table_name,
                     report.fields.size(), temperatures.size(),
                     temperatures.empty() ? 0.0 : temperatures.front(),
                     temperatures.empty() ? 0.0 : temperatures.back());
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Two spaces separate columns. Each cell is right-aligned to its column's width.
      line += fmt::format("{}{:>{}}", c == 0 ? "" : "  ", row[c], widths[c]);
    }
    out += line + "\n";
  }
  out += "\n";
  const PeakFit& fit = report.peak_fit;
  // A fitted line needs both a and n; otherwise the fit's reason becomes a footnote.
  if (fit.a && fit.n) {
    out += fmt::format(
        "Peak against field: peak = a H^n with a = {:.4f} J/kg/K, n = {:.4f} ({} fields)\n", *fit.a,
        *fit.n, fit.fields_used);
  } else {
    out += "Peak against field: n/a" + notes.mark(fit.reason) + "\n";
  }
  const std::string footnotes = notes.format();
  // The blank line and the footnotes appear only when some cell or line made a mark.
  if (!footnotes.empty()) out += "\n" + footnotes;
  return out;
}

}  // namespace quelvar::report
