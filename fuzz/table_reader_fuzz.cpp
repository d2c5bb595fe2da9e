// Fuzz target for quelvar-report's table reader, its limits, and everything computed from a table
// it accepts: the input bytes are a result table.
//
// Invariants checked:
// - the limits: with limits drawn from the input's first bytes (small, so that they are met), the
//   verdict of the limit check is that of a plain count (size, longest line with LF, CR LF and a
//   lone CR as ends), whether the text is checked whole or in two chunks cut where the input says
//   (a CR LF may be cut apart);
//   a text beyond them is refused naming the limit and a line of the input, and a text within
//   them is read as it is with the report's own limits;
// - a refused table names a line within the input and a column within that line (or 0);
// - an accepted table has at least three rows, one value per field in every row, fields zero or
//   positive and increasing, temperatures increasing, every number finite;
// - every figure is finite; the peak is the largest value of its column (as analysed);
//   t_left <= t_peak <= t_right and rc >= peak/2 * fwhm (the curve stays at or above half the peak
//   between the crossings); each TEC mean lies between the column's least and largest value, with
//   its window inside the table; every figure that is not available has a reason;
// - the JSON, CSV and summary renderings complete.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "companion/input_file.h"
#include "report/analysis/report.h"
#include "report/inputs/table_file.h"
#include "report/outputs/csv_output.h"
#include "report/outputs/json_output.h"
#include "report/outputs/summary_text.h"

namespace {

using namespace quelvar::report;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Relative slack for comparisons of values computed by different sums.
bool at_most(double a, double b) { return a <= b + 1e-9 * (std::abs(a) + std::abs(b)); }

std::size_t count_lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') +
                                  std::count(text.begin(), text.end(), '\r'));
}

// The limits, checked against a plain count.
void check_limits(std::string_view text, const quelvar::companion::TextLimits& limits,
                  std::size_t cut) {
  using quelvar::companion::TextLimitCheck;
  std::size_t longest = 0, length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      length = 0;
    } else {
      longest = std::max(longest, ++length);
    }
  }
  const bool within = text.size() <= limits.max_bytes && longest <= limits.max_line;
  std::string why, why_chunked;
  check(TextLimitCheck::check(text, limits, &why) == within, "limit verdict");
  TextLimitCheck chunked(limits);
  const bool chunked_within =
      chunked.add(text.substr(0, cut), &why_chunked) && chunked.add(text.substr(cut), &why_chunked);
  check(chunked_within == within, "limit verdict in chunks");
  ResultTable limited_table, full_table;
  TableError limited_error, full_error;
  const bool limited = read_result_table(text, &limited_table, &limited_error, limits);
  if (!within) {
    check(!limited, "a text beyond the limits is refused");
    check(limited_error.message.find("more than") != std::string::npos ||
              limited_error.message.find("is longer than") != std::string::npos,
          "the refusal names the limit");
    check(limited_error.line >= 1 && limited_error.line <= count_lines(text) + 1,
          "the refusal names a line of the input");
    return;
  }
  const bool full = read_result_table(text, &full_table, &full_error);
  check(limited == full, "within the limits, read as it is");
  if (!full) {
    check(limited_error.line == full_error.line && limited_error.column == full_error.column &&
              limited_error.message == full_error.message,
          "the same refusal within the limits");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size >= 3) {
    // Limits of 1 to 4096 bytes and lines of 0 to 255 bytes, and a cut, from the first bytes.
    const quelvar::companion::TextLimits small = {
        1 + ((std::size_t{data[0]} << 4) | (data[1] >> 4)), data[2], "fuzz"};
    check_limits(text, small, (std::size_t{data[1]} * 37) % (size + 1));
  }
  ResultTable table;
  TableError error;
  if (!read_result_table(text, &table, &error)) {
    const std::size_t lines = count_lines(text);
    check(error.line >= 1 && error.line <= lines + 1, "error line inside the input");
    check(error.column <= size + 1, "error column inside its line");
    check(!error.message.empty(), "error message");
    return 0;
  }
  check(table.temperatures.size() >= kMinimumRows, "three rows");
  check(table.columns.size() == table.fields.size() && !table.fields.empty(),
        "one column per field");
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    check(table.fields[k] >= 0 && std::isfinite(table.fields[k]), "field finite, not negative");
    check(k == 0 || table.fields[k] > table.fields[k - 1], "fields increasing");
    check(table.columns[k].size() == table.temperatures.size(), "one value per row");
  }
  for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
    check(r == 0 || table.temperatures[r] > table.temperatures[r - 1], "temperatures increasing");
  }

  const double span = table.temperatures.back() - table.temperatures.front();
  const double lifts[] = {3, 10, span / 3, span};
  const Report report = compute_report(table, lifts);
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    const FieldFigures& f = report.fields[k];
    const auto& column = table.columns[k];
    double least = 0, largest = 0;
    for (std::size_t r = 0; r < column.size(); ++r) {
      const double y = f.inverse ? -column[r] : column[r];
      least = r == 0 ? y : std::min(least, y);
      largest = r == 0 ? y : std::max(largest, y);
    }
    check(f.peak == largest && std::isfinite(f.peak), "peak is the largest value");
    if (f.t_left)
      check(*f.t_left <= f.t_peak && std::isfinite(*f.t_left), "t_left before the peak");
    if (f.t_right)
      check(*f.t_right >= f.t_peak && std::isfinite(*f.t_right), "t_right after the peak");
    check(f.fwhm.has_value() == f.width_reasons.empty(), "width or its reason");
    if (f.fwhm) {
      check(*f.fwhm >= 0 && std::isfinite(*f.fwhm) && std::isfinite(*f.rcp) && std::isfinite(*f.rc),
            "width figures finite");
      check(at_most(0.5 * f.peak * *f.fwhm, *f.rc), "rc at least half the peak times fwhm");
      check(at_most(*f.rc, f.peak * *f.fwhm), "rc at most rcp");
    }
    for (const TecFigure& tec : f.tec) {
      check(tec.value.has_value() == tec.reason.empty(), "tec or its reason");
      if (!tec.value) continue;
      check(std::isfinite(*tec.value) && std::isfinite(*tec.t_mid), "tec finite");
      check(at_most(least, *tec.value) && at_most(*tec.value, largest), "tec between the extremes");
      check(at_most(table.temperatures.front() + tec.lift / 2, *tec.t_mid) &&
                at_most(*tec.t_mid, table.temperatures.back() - tec.lift / 2),
            "tec window inside the table");
    }
  }
  if (report.peak_fit.n)
    check(std::isfinite(*report.peak_fit.n) && std::isfinite(*report.peak_fit.a), "fit finite");
  for (const auto& row : report.exponent.n) {
    for (const auto& n : row) {
      if (n) check(std::isfinite(*n), "exponent finite");
    }
  }
  const std::string json = format_json(report, "table");
  const std::string csv = format_csv(report);
  const std::string summary = format_summary(report, "table");
  check(!json.empty() && !csv.empty() && !summary.empty(), "renderings");
  return 0;
}
