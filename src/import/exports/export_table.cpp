/*
 * Streams a text file line by line out of one growing buffer and turns it into a list of column
 * names, an optional sample mass and rows split into cells. The constructor first looks for UTF-16
 * in the opening bytes and passes over leading blank lines. It then either reads a [Header]…[Data]
 * section, with comma cells, or picks the separator from the first line; the line after that
 * becomes the column names. next_row hands out one row at a time through next_line and split, and
 * the cells are views into the buffer that last only until the next read. A [Header] met among the
 * rows goes to read_second_header, which requires the new export to match the first export's
 * columns and mass.
 */
#include "import/exports/export_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "import/exports/quantities.h"
#include "import/failure.h"

namespace quelvar::importer {
namespace {

// Reads into the buffer in steps of this many bytes (64 KiB): the buffer starts at this size, and
// next_line keeps at least this much room free after the kept bytes before each read.
constexpr std::size_t kChunk = std::size_t{1} << 16;

// Each byte is folded through tolower as an unsigned char, so bytes above 127 are passed safely to
// tolower; strings of different length are never equal.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The two keys that name a sample mass, in any case.
bool is_mass_key(std::string_view key) {
  return equals_ignoring_case(key, "SAMPLE_MASS") || equals_ignoring_case(key, "WEIGHT");
}

// Splits at every comma, without quotes: header lines are read this way.
std::vector<std::string_view> split_commas(std::string_view line) {
  // Always yields at least one field: an empty line gives one empty field, and "a,,b" gives three,
  // the middle one empty; each field is trimmed of spaces and tabs.
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    // For the last field comma is npos, and substr with npos takes the rest of the line.
    fields.push_back(
        trim(line.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

// An INFO line of either order: `INFO,<value>,<KEY>` (the value may hold commas, so the key is
// the last field and the value everything between) or `INFO, <KEY>, <value>`.
std::optional<MassEntry> mass_of_info_line(std::string_view line, std::int64_t line_number) {
  // Example: `INFO,3,9,SAMPLE_MASS` splits into INFO, 3, 9 and SAMPLE_MASS; the last field is a
  // key, so the value is the text of fields 1 through 2, "3,9".
  const std::vector<std::string_view> fields = split_commas(line);
  if (fields.size() < 2 || !equals_ignoring_case(fields[0], "INFO")) return std::nullopt;
  // joined(from, to) returns the line's own text spanning fields [from, to), commas included, by
  // pointer arithmetic; this works because every field is a view into the same line, and it needs
  // from < to.
  const auto joined = [&](size_t from, size_t to) {
    const char* first = fields[from].data();
    const char* last = fields[to - 1].data() + fields[to - 1].size();
    return std::string(trim(std::string_view(first, static_cast<size_t>(last - first))));
  };
  // The key-last form is tried first and needs at least one value field between INFO and the key.
  if (fields.size() >= 3 && is_mass_key(fields.back())) {
    return MassEntry{std::string(fields.back()), joined(1, fields.size() - 1), line_number};
  }
  // Key-first form: `INFO, WEIGHT` with no value still gives an entry, with an empty value.
  if (is_mass_key(fields[1])) {
    return MassEntry{std::string(fields[1]), fields.size() >= 3 ? joined(2, fields.size()) : "",
                     line_number};
  }
  return std::nullopt;
}

}  // namespace

ExportReader::ExportReader(std::istream& input, std::string name)
    : input_(input), name_(std::move(name)), buffer_(kChunk) {
  // Must run before the first next_line: it fills the buffer from the start of the stream and
  // leaves begin_ at zero, so those bytes are then read as lines.
  refuse_utf16();
  std::optional<std::string_view> line = next_line();
  // The byte-order mark is looked for only on the first line read.
  if (line && line->starts_with("\xEF\xBB\xBF")) line->remove_prefix(3);
  while (line && trim(*line).empty()) line = next_line();
  // A file of nothing but blank lines, or of no bytes, is refused.
  if (!line) {
    fail_data(
        fmt::format("{}: the file is empty; give an export file or a text file whose first "
                    "line names the columns",
                    name_));
  }
  // Export: read_header fills mass_ from the first INFO line that names a mass and returns the
  // line after [Data] as the column line; exports are always comma-separated.
  if (equals_ignoring_case(trim(*line), "[Header]")) {
    is_export_ = true;
    line = read_header(line_number_, mass_);
    separator_ = Separator::comma;
  } else {
    // Plain text: the first non-blank line decides for the whole file; any comma wins over tabs
    // and any tab over blanks, so "T K\tM" is tab-separated.
    separator_ = line->find(',') != std::string_view::npos    ? Separator::comma
                 : line->find('\t') != std::string_view::npos ? Separator::tab
                                                              : Separator::blanks;
  }
  // next_line counts a line before returning it, so this is the column line's own number.
  column_line_ = line_number_;
  DataRow names;
  split(*line, names);
  // The names are copied into strings because the line's view dies at the next read.
  for (std::string_view cell : names.cells) columns_.emplace_back(cell);
}

void ExportReader::refuse_utf16() {
  // Fill the buffer with the file's first bytes (up to 256), without consuming any.
  constexpr std::size_t kLook = 256;
  // Loops because one read may return fewer bytes than asked; it stops at 256 bytes or at the end
  // of the stream, so a shorter file is judged on what it has.
  while (end_ < kLook && !input_done_) {
    input_.read(buffer_.data() + end_, static_cast<std::streamsize>(kLook - end_));
    const std::streamsize got = input_.gcount();
    if (got <= 0) {
      if (input_.bad()) {
        fail_data(fmt::format("{}:1: the file could not be read", name_));
      }
      input_done_ = true;
    }
    end_ += static_cast<size_t>(std::max<std::streamsize>(got, 0));
  }
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(buffer_[i]); };
  // A UTF-16 byte-order mark in either byte order refuses the file at once.
  bool utf16 =
      end_ >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF));
  // Without a byte-order mark: NULs every other byte, as UTF-16 makes of Latin text.
  const size_t pairs = end_ / 2;
  // Needs at least two byte pairs and counts NULs at even and odd offsets. Example: 256 bytes give
  // 128 pairs, so a file is refused when one offset parity holds at least 96 NULs and the other at
  // most 32.
  if (!utf16 && pairs >= 2) {
    size_t even = 0, odd = 0;
    for (size_t i = 0; i < 2 * pairs; ++i) ((i % 2 == 0) ? even : odd) += byte(i) == 0 ? 1 : 0;
    utf16 =
        (odd * 4 >= pairs * 3 && even * 4 <= pairs) || (even * 4 >= pairs * 3 && odd * 4 <= pairs);
  }
  if (utf16) {
    fail_data(fmt::format(
        "{}: UTF-16 text: save it as UTF-8 (or ANSI) text, in the program that exported it or in "
        "an editor, and import that file",
        name_));
  }
}

std::string_view ExportReader::read_header(std::int64_t header_line,
                                           std::optional<MassEntry>& mass) {
  std::optional<std::string_view> line;
  // Only the first INFO line naming a mass is kept, because mass is set only while it is empty.
  for (;;) {
    line = next_line();
    // An end of file inside the header is reported at the [Header] line, not at the last line
    // read.
    if (!line) {
      fail_data(
          fmt::format("{}:{}: [Header] is not followed by a [Data] line; the file is cut "
                      "short or is not an export file: export it again",
                      name_, header_line));
    }
    if (equals_ignoring_case(trim(*line), "[Data]")) break;
    if (!mass) mass = mass_of_info_line(*line, line_number_);
  }
  // The column line must follow [Data] directly: a blank or missing line there is refused, naming
  // the [Data] line.
  const std::int64_t data_line = line_number_;
  line = next_line();
  if (!line || trim(*line).empty()) {
    fail_data(
        fmt::format("{}:{}: [Data] is not followed by a line of column names; export the "
                    "file again with its column names",
                    name_, data_line));
  }
  // The view points into buffer_ and is no longer valid after the next next_line.
  return *line;
}

void ExportReader::read_second_header(std::int64_t header_line) {
  std::optional<MassEntry> mass;
  // Reads into a local mass, so mass_ keeps the first export's value for the comparison and for
  // mass().
  const std::string_view column_text = read_header(header_line, mass);
  DataRow names;
  split(column_text, names);
  // The columns must match exactly, in order and case; a reordered or renamed column refuses the
  // file.
  const bool same_columns =
      names.cells.size() == columns_.size() &&
      std::equal(names.cells.begin(), names.cells.end(), columns_.begin(),
                 [](std::string_view a, const std::string& b) { return a == b; });
  if (!same_columns) {
    fail_data(fmt::format(
        "{}:{}: a second export starts here ([Header]), with other columns than the first (line "
        "{}); the file holds two exports: split it at line {} and import the two files",
        name_, header_line, column_line_, header_line));
  }
  const auto mass_text = [](const std::optional<MassEntry>& m) {
    return m ? fmt::format("{} \"{}\" (line {})", m->key, m->value, m->line)
             : std::string("no sample mass");
  };
  // Two exports that both lack a mass count as the same.
  bool same_mass = mass.has_value() == mass_.has_value();
  if (same_mass && mass) {
    const std::optional<double> a = parse_number(mass->value);
    const std::optional<double> b = parse_number(mass_->value);
    // Values are compared as numbers when both parse, so "3.90" equals "3.9"; otherwise they are
    // compared as trimmed text, so "3.9 mg" differs from "3.9mg".
    same_mass = (a && b) ? *a == *b : trim(mass->value) == trim(mass_->value);
  }
  if (!same_mass) {
    fail_data(fmt::format(
        "{}:{}: a second export starts here ([Header]) with {}, but the first has {}; a run has "
        "one sample: split the file at line {} and import each part on its own",
        name_, header_line, mass_text(mass), mass_text(mass_), header_line));
  }
}

std::optional<std::string_view> ExportReader::next_line() {
  size_t scanned = begin_;  // bytes before this hold no line end
  for (;;) {
    const char* data = buffer_.data();
    size_t stop = scanned;
    while (stop < end_ && data[stop] != '\n' && data[stop] != '\r') ++stop;
    // A CR at the end of what was read may be the first half of CR LF: read on first.
    const bool found = stop < end_ && !(data[stop] == '\r' && stop + 1 == end_ && !input_done_);
    // A line is handed out when a line end was found, or when the input is exhausted and bytes
    // remain (a last line without a line end); begin_ < end_ keeps an empty tail from yielding one
    // more empty line.
    if (found || (input_done_ && begin_ < end_)) {
      std::string_view line(data + begin_, stop - begin_);
      line_ended_ = found;
      if (!found) {
        begin_ = end_;
      } else if (data[stop] == '\r' && stop + 1 < end_ && data[stop + 1] == '\n') {
        begin_ = stop + 2;
      } else {
        begin_ = stop + 1;
      }
      // Every line read counts, blank and header lines included, so this is the 1-based number of
      // the line returned.
      ++line_number_;
      if (line.size() > kLongestLine) {
        fail_data(fmt::format("{}:{}: a line of more than {} bytes; this is not a text export",
                              name_, line_number_, kLongestLine));
      }
      return line;
    }
    // Input ended with no bytes left: end of file.
    if (input_done_) return std::nullopt;
    // Keep the unfinished line, make room after it, and read on.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    // Scanning resumes where it stopped, so searched bytes are not searched again; a held-back CR
    // is at stop and is looked at again once the byte after it is read.
    scanned = stop - begin_;
    begin_ = 0;
    // The partial line alone already exceeds the limit plus one possible CR, so it is refused
    // before the buffer grows further.
    if (end_ > kLongestLine + 1) {
      fail_data(fmt::format("{}:{}: a line of more than {} bytes; this is not a text export", name_,
                            line_number_ + 1, kLongestLine));
    }
    // Keeps at least kChunk free bytes after the kept ones for the read.
    if (buffer_.size() - end_ < kChunk) buffer_.resize(end_ + kChunk);
    input_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
    const std::streamsize got = input_.gcount();
    // A read of zero bytes ends the input; a stream error refuses the file instead, naming the
    // line being read.
    if (got <= 0) {
      if (input_.bad()) {
        fail_data(
            fmt::format("{}:{}: the file could not be read further", name_, line_number_ + 1));
      }
      input_done_ = true;
    }
    end_ += static_cast<size_t>(std::max<std::streamsize>(got, 0));
  }
}

void ExportReader::split(std::string_view line, DataRow& row) const {
  row.cells.clear();
  row.trailing_comma = false;
  // Runs of spaces and tabs separate cells, so leading, trailing and doubled blanks make no empty
  // cells: "  1  2 " gives two cells.
  if (separator_ == Separator::blanks) {
    size_t position = 0;
    while (position < line.size()) {
      const size_t start = line.find_first_not_of(" \t", position);
      if (start == std::string_view::npos) break;
      const size_t stop = std::min(line.find_first_of(" \t", start), line.size());
      row.cells.push_back(line.substr(start, stop - start));
      position = stop;
    }
    return;
  }
  const char separator = separator_ == Separator::tab ? '\t' : ',';
  size_t position = 0;
  for (;;) {
    // A cell in double quotes may hold the separator; the quotes are not part of its value.
    size_t start = position;
    // Skips blanks before a cell, but in tab mode not the tab that is itself the separator, so an
    // empty cell stays a cell.
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t') &&
           line[start] != separator) {
      ++start;
    }
    size_t stop;
    // Inside quotes a doubled quote does not close the cell, and the cell is the raw text between
    // the outer quotes, so doubled quotes stay doubled in the view.
    if (start < line.size() && line[start] == '"') {
      size_t close = start + 1;
      for (;;) {
        close = line.find('"', close);
        if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '"')
          break;
        close += 2;
      }
      // An unclosed quote takes the rest of the line as the cell.
      const size_t inner_end = close == std::string_view::npos ? line.size() : close;
      row.cells.push_back(line.substr(start + 1, inner_end - start - 1));
      // Any text after the closing quote and before the next separator is dropped.
      stop = close == std::string_view::npos ? line.size() : line.find(separator, close);
    } else {
      // Unquoted cell: taken from the position after the last separator, leading blanks included,
      // and then trimmed.
      stop = line.find(separator, position);
      row.cells.push_back(
          trim(line.substr(position, stop == std::string_view::npos ? stop : stop - position)));
    }
    if (stop == std::string_view::npos || stop >= line.size()) break;
    position = stop + 1;
  }
  // In comma mode a line ending in a comma yields a last empty cell, which is removed and
  // recorded: "1,2," gives cells 1 and 2 with trailing_comma set; only one such cell goes, so
  // "1,2,," keeps one empty cell.
  if (separator_ == Separator::comma && !trim(line).empty() && trim(line).back() == ',' &&
      !row.cells.empty() && row.cells.back().empty()) {
    row.cells.pop_back();
    row.trailing_comma = true;
  }
}

bool ExportReader::next_row(DataRow& row) {
  for (;;) {
    // A [Header] glued onto the previous row is read now, after the caller has had that row and
    // before the next line.
    if (pending_header_) {
      const std::int64_t header_line = *pending_header_;
      pending_header_.reset();
      read_second_header(header_line);
    }
    std::optional<std::string_view> line = next_line();
    if (!line) return false;
    const std::string_view text = trim(*line);
    // Blank lines are passed over but still counted by next_line.
    if (text.empty()) continue;
    bool cut = false;
    // Only exports look for a second [Header]; in plain text such a line is an ordinary row.
    if (is_export_ && text.size() >= 8 &&
        equals_ignoring_case(text.substr(text.size() - 8), "[Header]")) {
      // A line that is just [Header] after trimming begins a second export: its section and column
      // line are consumed, and reading goes on with its rows.
      if (text.size() == 8) {
        read_second_header(line_number_);
        continue;
      }
      // A row that stops where a second export begins: the first was cut inside this row.
      pending_header_ = line_number_;
      // Keeps the raw line up to where [Header] starts, measured with pointers because text is a
      // trimmed view of the same line.
      line = line->substr(0, static_cast<size_t>(text.data() + text.size() - 8 - line->data()));
      cut = true;
    }
    row.line = line_number_;
    split(*line, row);
    // A last line without a line end is always cut in an export, and in plain text only when it
    // has fewer cells than there are column names.
    row.cut = cut || (!line_ended_ && (is_export_ || row.cells.size() < columns_.size()));
    return true;
  }
}

}  // namespace quelvar::importer
