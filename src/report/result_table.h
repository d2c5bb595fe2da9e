// The result table as the report reads it: the header line of fields and one row per temperature,
// from a file the core program wrote or from any table laid out the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvar::report {

// Fields in tesla (increasing, zero or positive), temperatures in kelvin (increasing), and
// columns[f][r]: minus the cumulative entropy change from zero field to fields[f] at
// temperatures[r], in J kg^-1 K^-1.
struct ResultTable {
  std::vector<double> fields;
  std::vector<double> temperatures;
  std::vector<std::vector<double>> columns;
};

// Where and why a table could not be read. `line` and `column` are 1-based (column counts bytes);
// `column` is 0 when the fault belongs to the whole line.
struct TableError {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string message;
};

struct TableReadResult {
  std::optional<ResultTable> table;
  TableError error;  // meaningful only when `table` is empty
};

// The fewest rows a table must have for its figures to mean anything.
inline constexpr std::size_t kMinimumRows = 3;

// The largest magnitude of a number in a table. Far beyond any temperature, field or entropy
// change, and small enough that products and sums of a million of them stay finite, so that no
// figure can overflow to an infinity.
inline constexpr double kLargestMagnitude = 1e100;

// Reads a table from its bytes. Records end in LF, CR LF or a lone CR; values are separated by
// blanks or tabs; blank lines are passed over. The first line is the header: "T/B" then one field
// per column. Every further line is a row: the temperature, then exactly one value per field.
// Numbers are ordinary decimal numbers (with or without an exponent, as the core writes them:
// ".50000", "-.25000"); any count of digits and any number of rows are accepted.
// Refused, with the place of the fault: a value printed as asterisks (it did not fit its column),
// a value that is not a finite number or exceeds kLargestMagnitude, a missing or surplus value, a
// header that does not start with "T/B" or names no field, fields that are negative or not
// increasing, temperatures that do not increase, fewer than kMinimumRows rows. Never throws on bad
// input (only on lack of memory).
TableReadResult read_result_table(std::string_view text);

}  // namespace quelvar::report
