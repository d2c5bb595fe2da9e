/*
 * Parses the report's result table from its bytes. split_lines cuts the text into numbered lines
 * of blank-separated tokens, each with a 1-based byte column. read_result_table then checks the
 * header of fields and every row. Each token passes through parse_number, which yields a finite
 * double no larger than kLargestMagnitude. Parsing stops at the first fault and records its line,
 * column and message in a TableError, which located prefixes with the path. `result` is written
 * only when the whole table is accepted.
 */
#include "report/inputs/table_file.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace quelvar::report {
namespace {

struct Token {
  std::string_view text;
  // Counted in bytes from the start of the line. On the first line, counting starts after any byte
  // order mark.
  std::size_t column;  // 1-based
};

// One line of the table, cut into its blank-separated tokens.
struct Line {
  // Counted over every line, blank ones included, so the number matches the file's lines even
  // though blank lines are dropped.
  std::size_t number = 0;
  // The line's bytes without its terminator. It places a "missing value" fault just past the last
  // byte.
  std::size_t length = 0;
  std::vector<Token> tokens;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Cuts the text into lines (LF, CR LF or a lone CR end one) and each line into tokens; lines with
// no token are left out. A UTF-8 byte order mark before the first line is passed over.
std::vector<Line> split_lines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<Line> lines;
  std::size_t position = 0;
  std::size_t number = 0;
  while (position < text.size()) {
    std::size_t end = position;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    ++number;
    Line line;
    line.number = number;
    line.length = end - position;
    std::size_t i = position;
    while (i < end) {
      while (i < end && is_blank(text[i])) ++i;
      if (i == end) break;
      const std::size_t start = i;
      while (i < end && !is_blank(text[i])) ++i;
      line.tokens.push_back({text.substr(start, i - start), start - position + 1});
    }
    if (!line.tokens.empty()) lines.push_back(std::move(line));
    position = end;
    if (position < text.size()) {
      if (text[position] == '\r' && position + 1 < text.size() && text[position + 1] == '\n')
        ++position;
      ++position;
    }
  }
  return lines;
}

// What to call a token in a message: short ones whole, long ones cut.
std::string quoted(std::string_view token) {
  constexpr std::size_t kShown = 24;
  if (token.size() <= kShown) return fmt::format("\"{}\"", token);
  return fmt::format("\"{}...\"", token.substr(0, kShown));
}

// Converts a whole token to a finite double; false, saying why, when it cannot.
bool parse_number(std::string_view token, double* number, std::string* err) {
  // Any asterisk anywhere in the token is caught before conversion, so "1.2**" gets this message
  // rather than "not a number".
  if (token.find('*') != std::string_view::npos) {
    *err = "value printed as asterisks (it did not fit its column when the table was written)";
    return false;
  }
  // from_chars takes no plus sign; one is allowed before a number that has no other sign.
  std::string_view digits = token;
  // "+5" becomes "5". "+-5" becomes "-5", which signed_twice refuses, and a lone "+" leaves
  // nothing to convert.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const char* last = digits.data() + digits.size();
  const auto [end, error] = std::from_chars(digits.data(), last, value, std::chars_format::general);
  const bool signed_twice =
      digits.size() < token.size() && !digits.empty() && digits.front() == '-';
  // Out of range is reported only when the whole token was a well-formed number, as with "1e400".
  if (error == std::errc::result_out_of_range && end == last && !signed_twice) {
    *err = fmt::format("{} is beyond the range of numbers", quoted(token));
    return false;
  }
  if (error != std::errc() || end != last || signed_twice) {
    *err = fmt::format("{} is not a number", quoted(token));
    return false;
  }
  // from_chars accepts "inf" and "nan", so they are refused here.
  if (!std::isfinite(value)) {
    *err = fmt::format("{} is not a finite number", quoted(token));
    return false;
  }
  // A magnitude of exactly 1e100 passes; anything larger is refused.
  if (std::abs(value) > kLargestMagnitude) {
    *err = fmt::format("{} is too large (the report takes magnitudes up to 1e100)", quoted(token));
    return false;
  }
  *number = value;
  return true;
}

}  // namespace

std::string TableError::located(const std::string& path) const {
  return column > 0 ? fmt::format("{}:{}:{}: {}", path, line, column, message)
                    : fmt::format("{}:{}: {}", path, line, message);
}

bool read_result_table(std::string_view text, ResultTable* result, TableError* err,
                       const companion::TextLimits& limits) {
  // The lambda sets `err` and returns false, so each check is a single return.
  const auto failure = [err](std::size_t line, std::size_t column, std::string message) {
    *err = {line, column, std::move(message)};
    return false;
  };
  companion::TextLimitCheck within(limits);
  // The limits are checked over the whole text before any splitting, and the fault is placed at
  // the line where the check stopped, with no column.
  if (std::string why; !within.add(text, &why)) return failure(within.line(), 0, why);
  const std::vector<Line> lines = split_lines(text);
  // Text of only blanks and line ends also gives no lines.
  if (lines.empty())
    return failure(1, 0, "the table is empty: a header line \"T/B\" and fields was expected");

  ResultTable table;
  std::string why;

  // Step 1: the header, "T/B" and the fields.
  const Line& header = lines.front();
  // Blank lines were dropped, so every line has at least one token and front() is valid.
  if (header.tokens.front().text != "T/B") {
    return failure(header.number, header.tokens.front().column,
                   fmt::format("the header must begin with \"T/B\", found {}",
                               quoted(header.tokens.front().text)));
  }
  if (header.tokens.size() == 1) {
    return failure(header.number, 0, "the header names no field after \"T/B\"");
  }
  for (std::size_t k = 1; k < header.tokens.size(); ++k) {
    const Token& token = header.tokens[k];
    double field = 0;
    if (!parse_number(token.text, &field, &why))
      return failure(header.number, token.column, fmt::format("field {}: {}", k, why));
    if (field < 0) {
      return failure(header.number, token.column,
                     fmt::format("field {} is negative: fields are magnitudes in tesla", k));
    }
    // The fields must strictly increase: with 0, 1, 1, the third field is refused.
    if (!table.fields.empty() && !(field > table.fields.back())) {
      return failure(
          header.number, token.column,
          fmt::format("field {} does not increase: the fields must be listed in increasing order",
                      k));
    }
    table.fields.push_back(field);
  }
  // One column per field, filled row by row, so columns[k][r] lines up with temperatures[r].
  table.columns.resize(table.fields.size());

  // Step 2: the rows.
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const Line& line = lines[r];
    const Token& first = line.tokens.front();
    double temperature = 0;
    if (!parse_number(first.text, &temperature, &why))
      return failure(line.number, first.column, fmt::format("temperature: {}", why));
    // Equal temperatures are refused as well. The message quotes the token as written.
    if (!table.temperatures.empty() && !(temperature > table.temperatures.back())) {
      return failure(
          line.number, first.column,
          fmt::format(
              "temperature {} K does not increase: the rows must be in increasing temperature",
              first.text));
    }
    const std::size_t values = line.tokens.size() - 1;
    if (values < table.fields.size()) {
      // The column points just past the line. For "10 0.5" under two fields, that is column 7.
      return failure(
          line.number, line.length + 1,
          fmt::format("missing value: the row has {} of {} values (one per field of the header)",
                      values, table.fields.size()));
    }
    if (values > table.fields.size()) {
      // The column is that of the first value beyond the header's count: with two fields, token 3.
      return failure(line.number, line.tokens[table.fields.size() + 1].column,
                     fmt::format("surplus value: the row has {} values, the header names {} fields",
                                 values, table.fields.size()));
    }
    for (std::size_t k = 0; k < table.fields.size(); ++k) {
      const Token& token = line.tokens[k + 1];
      double value = 0;
      if (!parse_number(token.text, &value, &why)) return failure(line.number, token.column, why);
      table.columns[k].push_back(value);
    }
    // The temperature is appended only after all its values are parsed. On a failure the local
    // table is discarded anyway.
    table.temperatures.push_back(temperature);
  }
  // The fault lies with the whole table, so it is placed on the last line with no column. A header
  // with two rows is refused.
  if (table.temperatures.size() < kMinimumRows) {
    return failure(lines.back().number, 0,
                   fmt::format("only {} row(s): at least {} temperatures are needed",
                               table.temperatures.size(), kMinimumRows));
  }
  *result = std::move(table);
  return true;
}

}  // namespace quelvar::report
