// Streaming reader of magnetometer export files and plain delimited text: the header section
// (the sample mass), the column line, then one data row at a time, split into cells.
//
// Files read:
// - exports: a `[Header]` section of lines such as `INFO,3.9,SAMPLE_MASS` (value first, key last,
//   the value may hold commas) or `INFO, WEIGHT, 0.000` (key first), then `[Data]`, one line of
//   comma-separated column names and comma-separated rows (a trailing comma is allowed; a cell in
//   double quotes may hold commas);
// - plain text: no `[Header]`; the first non-blank line names the columns, separated by commas,
//   else by tabs, else by runs of blanks, and the rows use the same separator.
// Line ends are LF, CR LF or a lone CR; a UTF-8 byte-order mark at the start is passed over, and
// UTF-16 text (a byte-order mark FF FE or FE FF, or NULs every other byte) is refused.
//
// A row is cut short when the file ends inside it: an export's last line without a line end (the
// exporters end every line, so the file stopped while the row was written, perhaps inside a
// number), or any file's last line without a line end that has fewer cells than column names. A
// line that ends in `[Header]` after other text is a row cut short too, with a second export
// glued onto it. A second `[Header]` in the data starts a second export in the same file: its
// rows are read on when it has the same columns and the same sample mass, and refused otherwise.
//
// Guarantees: memory is one line at a time (a line longer than kLongestLine is refused), so a file
// of any size streams; refusals are ImportFailure (data) naming the file and line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvar::importer {

// Exports of 90 columns have lines of about 250 bytes; a line of a mebibyte is not a text export.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

enum class Separator { comma, tab, blanks };

// The sample mass as the header gives it: `SAMPLE_MASS` or `WEIGHT`, its text and its line.
struct MassEntry {
  std::string key;
  std::string value;
  std::int64_t line = 0;
};

struct DataRow {
  std::int64_t line = 0;                // 1-based line number in the file
  std::vector<std::string_view> cells;  // blanks around each cell removed; valid until the next row
  bool trailing_comma = false;          // the row ended in a separator after its last cell
  bool cut = false;                     // the row is cut short (see above): never use it
};

class ExportReader {
 public:
  // Reads up to and including the column line. `name` is how messages call the file.
  ExportReader(std::istream& input, std::string name);

  bool is_export() const { return is_export_; }
  const std::string& name() const { return name_; }
  const std::vector<std::string>& columns() const { return columns_; }
  std::int64_t column_line() const { return column_line_; }
  const std::optional<MassEntry>& mass() const { return mass_; }

  // The next data row (blank lines are passed over); false at the end of the file.
  bool next_row(DataRow& row);

 private:
  // The next line without its line end, or nothing at the end of the file; `line_ended_` tells
  // whether it had one.
  std::optional<std::string_view> next_line();
  void split(std::string_view line, DataRow& row) const;
  // Refuses UTF-16 text, seen in the first bytes.
  void refuse_utf16();
  // Reads a [Header] section from the line after `header_line` up to and including the column
  // line; returns the column line's text (valid until the next read) and the mass it names.
  std::string_view read_header(std::int64_t header_line, std::optional<MassEntry>& mass);
  // A second export, from its [Header] at `header_line`: refused unless it has the same columns
  // and mass as the first.
  void read_second_header(std::int64_t header_line);

  std::istream& input_;
  std::string name_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first unread byte in buffer_
  std::size_t end_ = 0;    // one past the last byte read into buffer_
  bool input_done_ = false;
  std::int64_t line_number_ = 0;
  bool line_ended_ = true;
  std::optional<std::int64_t> pending_header_;  // a [Header] glued onto a row, at this line

  bool is_export_ = false;
  Separator separator_ = Separator::comma;
  std::vector<std::string> columns_;
  std::int64_t column_line_ = 0;
  std::optional<MassEntry> mass_;
};

}  // namespace quelvar::importer
