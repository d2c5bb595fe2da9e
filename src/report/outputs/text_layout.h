// The layout of the text summaries (a report's and a comparison's): numbered footnotes, a mark
// "[n]" where a figure is not available or carries a reason and the text once below, and the
// width of a cell in characters.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quelvar::report {

// Footnotes, numbered in order of first use; the same text keeps its number.
class Footnotes {
 public:
  std::string mark(const std::string& text) {
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i] == text) return fmt::format("[{}]", i + 1);
    }
    texts_.push_back(text);
    return fmt::format("[{}]", texts_.size());
  }
  const std::vector<std::string>& texts() const { return texts_; }
  std::string format() const {
    std::string out;
    for (std::size_t i = 0; i < texts_.size(); ++i)
      out += fmt::format("[{}] {}\n", i + 1, texts_[i]);
    return out;
  }

 private:
  std::vector<std::string> texts_;
};

// A figure's column in a summary's table: its name over its unit, and whether a sigma column
// follows it when the report was sampled. Every summary takes its columns from here.
struct SummaryColumn {
  const char* name;
  const char* unit;
  bool has_sigma;
};
inline constexpr SummaryColumn kPeakColumn{"peak", "(J/kg/K)", true};
inline constexpr SummaryColumn kClausiusClapeyronColumn{"CC", "(J/kg/K)", false};
inline constexpr SummaryColumn kPeakTemperatureColumn{"T_peak", "(K)", true};
inline constexpr SummaryColumn kLeftColumn{"T_left", "(K)", false};
inline constexpr SummaryColumn kRightColumn{"T_right", "(K)", false};
inline constexpr SummaryColumn kWidthColumn{"FWHM", "(K)", true};
inline constexpr SummaryColumn kRcpColumn{"RCP", "(J/kg)", true};
inline constexpr SummaryColumn kRcColumn{"RC", "(J/kg)", true};
inline constexpr SummaryColumn kTecMidColumn{"T_mid", "(K)", false};
inline constexpr SummaryColumn kAdiabaticColumn{"dT_ad", "(K)", true};
inline constexpr SummaryColumn kAdiabaticTemperatureColumn{"T", "(K)", false};
inline constexpr SummaryColumn kExponentColumn{"n", "(fit)", false};

// The two header rows of a summary's table: names over units, a "\u00b1" column after each
// figure with a sigma when the report was sampled.
class SummaryHeader {
 public:
  SummaryHeader(std::vector<std::string> names, std::vector<std::string> units, bool sampled)
      : names_(std::move(names)), units_(std::move(units)), sampled_(sampled) {}

  // `sigma_known` is false where this table gives no sigma for a figure that has one elsewhere.
  void add(const SummaryColumn& column, bool sigma_known = true) {
    add(column.name, column.unit, column.has_sigma && sigma_known);
  }
  void add(const std::string& name, const std::string& unit, bool has_sigma) {
    names_.push_back(name);
    units_.push_back(unit);
    if (sampled_ && has_sigma) {
      names_.push_back("\u00b1");
      units_.push_back(unit);
    }
  }
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& units() const { return units_; }

 private:
  std::vector<std::string> names_, units_;
  bool sampled_;
};

// Columns are aligned by characters, not bytes ("\u00b1" is two bytes of UTF-8).
inline std::size_t display_width(const std::string& text) {
  std::size_t width = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

// `rows` in columns as wide as their widest cell, two blanks apart: the first `left_aligned`
// columns read from the left (labels), the others from the right (numbers); each line ends in a
// newline, without trailing blanks.
inline std::string aligned_rows(const std::vector<std::vector<std::string>>& rows,
                                std::size_t left_aligned = 0) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], display_width(row[c]));
    }
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string pad(widths[c] - display_width(row[c]), ' ');
      line += (c == 0 ? "" : "  ") + (c < left_aligned ? row[c] + pad : pad + row[c]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace quelvar::report
