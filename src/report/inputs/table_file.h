// The result table as the report reads it: the header line of fields and one row per temperature,
// from a file the core program wrote or from any table laid out the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "companion/input_file.h"
#include "model/run_state.h"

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

  // "path:line:column: message", the column left out when it is 0: the place as editors and
  // grep -n write it.
  std::string located(const std::string& path) const;
};

// The fewest rows a table must have for its figures to mean anything.
inline constexpr std::size_t kMinimumRows = 3;

// The largest magnitude of a number in a table. Far beyond any temperature, field or entropy
// change, and small enough that products and sums of a million of them stay finite, so that no
// figure can overflow to an infinity.
inline constexpr double kLargestMagnitude = 1e100;

// The largest table quelvar writes: a header record of "T/B" and 50 fields (layouts (2x,a4,x) and
// 50 times (2x,f10.4)) and 100 rows of a temperature and 50 values ((f8.3), 50 times (2x,f10.5)),
// each record ended by CR LF.
inline constexpr std::size_t kEngineHeaderRecord = 7 + 12 * static_cast<std::size_t>(kMaxCurves);
inline constexpr std::size_t kEngineRowRecord = 8 + 12 * static_cast<std::size_t>(kMaxCurves);
inline constexpr std::size_t kLargestEngineTable =
    kEngineHeaderRecord + 2 + static_cast<std::size_t>(kMaxGridTemps) * (kEngineRowRecord + 2);
static_assert(kLargestEngineTable == 61609 && kEngineRowRecord == 608,
              "the figures of kTableLimits' reason");
// What the report reads as a table: 64 times the largest table and 16 times the longest record
// quelvar writes, room for a table made elsewhere at a finer grid or with more digits (a model's
// exact table at 0.1 K over 200 K, 60 fields of 17 digits), and a few megabytes at most to hold.
inline constexpr companion::TextLimits kTableLimits = {
    64 * kLargestEngineTable, 16 * kEngineRowRecord,
    "quelvar writes tables of at most 61609 bytes and lines of at most 608 bytes; the report "
    "reads 64 times as many bytes and lines 16 times as long"};

// Reads a table from its bytes into `table`; false, with the place and reason in `err`, when it
// cannot. Records end in LF, CR LF or a lone CR; values are separated by
// blanks or tabs; blank lines are passed over. A text beyond `limits` is refused, naming the line
// where it passes them. The first line is the header: "T/B" then one field
// per column. Every further line is a row: the temperature, then exactly one value per field.
// Numbers are ordinary decimal numbers (with or without an exponent, as the core writes them:
// ".50000", "-.25000"); any count of digits and any number of rows within the limits are
// accepted.
// Refused, with the place of the fault: a value printed as asterisks (it did not fit its column),
// a value that is not a finite number or exceeds kLargestMagnitude, a missing or surplus value, a
// header that does not start with "T/B" or names no field, fields that are negative or not
// increasing, temperatures that do not increase, fewer than kMinimumRows rows. Never throws on bad
// input (only on lack of memory).
bool read_result_table(std::string_view text, ResultTable* table, TableError* err,
                       const companion::TextLimits& limits = kTableLimits);

}  // namespace quelvar::report
