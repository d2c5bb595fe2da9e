// Fuzz target for quelvar-import's export reader and everything after it: the input's first byte
// picks options (the arc-length bins by default, equal widths with bit 64), the rest is one file.
// The bytes are read by the export reader (whole, and again through a stream that hands out 1 to 7
// bytes at a time), then imported as far as the texts of the run.
//
// Invariants checked:
// - the reader gives the same columns, rows, cells and line numbers however the stream cuts the
//   bytes, and line numbers increase;
// - a file cut short (at a place the input picks) gives no reading that the whole file does not
//   give at the same line with the same values: a row cut inside a number is never used (a plain
//   text file's last line that has all its cells, no line end, is the one exception: nothing
//   can tell it from a whole row);
// - an export twice in one file (the second copy its own export) gives its readings twice, the
//   second time at the lines of the second copy; with another sample mass in the second copy it
//   is refused;
// - a refusal is an ImportFailure with status 1 or 2 and a message; nothing else is thrown;
// - an import that succeeds has 1 to 50 curves of 2 to 50 points, each in strictly increasing
//   single-precision temperature, every grid temperature (1 to 100) bracketed by every curve,
//   curve file names of at most 30 characters, and texts without "inf" or "nan".
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "import/curves/binning.h"
#include "import/curves/grid_choice.h"
#include "import/curves/sweep_grouping.h"
#include "import/exports/export_table.h"
#include "import/exports/readings.h"
#include "import/failure.h"
#include "import/importer.h"
#include "import/run/run_texts.h"

namespace {

using namespace quelvar::importer;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// A stream buffer over memory that hands out at most a few bytes per refill.
class PiecesBuffer : public std::streambuf {
 public:
  PiecesBuffer(const char* data, size_t size) : data_(data), size_(size) {}

 protected:
  int_type underflow() override {
    if (offset_ >= size_) return traits_type::eof();
    const size_t piece = std::min<size_t>(1 + (counter_++ * 5u) % 7u, size_ - offset_);
    char* start = const_cast<char*>(data_ + offset_);
    setg(start, start, start + piece);
    offset_ += piece;
    return traits_type::to_int_type(*start);
  }

 private:
  const char* data_;
  size_t size_;
  size_t offset_ = 0;
  unsigned counter_ = 0;
};

struct Observed {
  bool refused = false;
  std::vector<std::string> columns;
  std::vector<std::pair<std::int64_t, std::vector<std::string>>> rows;
};

Observed observe(std::istream& in) {
  Observed seen;
  try {
    ExportReader reader(in, "fuzz.dat");
    seen.columns = reader.columns();
    DataRow row;
    std::int64_t last = reader.column_line();
    while (reader.next_row(row)) {
      check(row.line > last, "line numbers increase");
      last = row.line;
      seen.rows.emplace_back(row.line,
                             std::vector<std::string>(row.cells.begin(), row.cells.end()));
    }
  } catch (const ImportFailure& failure) {
    check(failure.exit_status() == 1, "the reader's refusals are data errors");
    seen.refused = true;
    seen.rows.clear();
  }
  return seen;
}

// The readings of `text` as one file, with the columns `request` names; nothing when refused.
struct ReadingsOf {
  bool refused = false;
  bool is_export = false;
  std::vector<Reading> readings;
};

ReadingsOf readings_of(const std::string& text, const ColumnRequest& request) {
  ReadingsOf result;
  try {
    std::istringstream in(text);
    const FileReport report = read_readings(in, "fuzz.dat", 0, request, result.readings, nullptr);
    result.is_export = report.is_export;
  } catch (const ImportFailure&) {
    result.refused = true;
    result.readings.clear();
  }
  return result;
}

bool same_reading(const Reading& a, const Reading& b, std::int64_t line_shift = 0) {
  const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return a.line + line_shift == b.line && same(a.temperature, b.temperature) &&
         same(a.field, b.field) && same(a.moment, b.moment) && same(a.moment_error, b.moment_error);
}

// Lines as the reader counts them: ends are LF, CR LF or a lone CR. Each with its end.
std::vector<std::pair<std::size_t, std::size_t>> line_spans(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [begin, end) without the line end
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find_first_of("\r\n", start);
    if (stop == std::string::npos) stop = text.size();
    spans.emplace_back(start, stop);
    start = stop + (text.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
  }
  return spans;
}

void check_cut(const std::string& file, std::size_t cut, const ColumnRequest& request) {
  const ReadingsOf whole = readings_of(file, request);
  const ReadingsOf part = readings_of(file.substr(0, cut), request);
  if (whole.refused || part.refused) return;
  const std::int64_t last_line = static_cast<std::int64_t>(line_spans(file.substr(0, cut)).size());
  std::size_t w = 0;
  for (const Reading& r : part.readings) {
    if (!part.is_export && r.line == last_line) continue;  // the one exception above
    while (w < whole.readings.size() && whole.readings[w].line < r.line) ++w;
    check(w < whole.readings.size() && same_reading(r, whole.readings[w]),
          "a file cut short gives only readings of the whole file");
  }
}

void check_twice(const std::string& file, const ColumnRequest& request) {
  // The export with every line ended, and its second copy without a byte-order mark.
  std::string first = file;
  if (first.empty() || first.back() != '\n') first += '\n';
  std::string second = first;
  if (second.starts_with("\xEF\xBB\xBF")) second.erase(0, 3);
  const ReadingsOf once = readings_of(first, request);
  if (once.refused || !once.is_export) return;
  const std::int64_t lines = static_cast<std::int64_t>(line_spans(first).size());
  const ReadingsOf twice = readings_of(first + second, request);
  check(!twice.refused, "an export twice in one file is read");
  check(twice.readings.size() == 2 * once.readings.size(), "an export twice gives its rows twice");
  for (std::size_t i = 0; i < once.readings.size(); ++i) {
    check(same_reading(once.readings[i], twice.readings[i]) &&
              same_reading(once.readings[i], twice.readings[once.readings.size() + i], lines),
          "an export twice gives the same readings at the second copy's lines");
  }
  // Another sample mass in the second copy: two samples in one file.
  std::istringstream in(first);
  std::optional<MassEntry> mass;
  try {
    mass = ExportReader(in, "fuzz.dat").mass();
  } catch (const ImportFailure&) {
    return;
  }
  const std::optional<double> value = mass ? parse_number(mass->value) : std::nullopt;
  const auto spans = line_spans(second);
  if (!value || mass->line < 1 || static_cast<std::size_t>(mass->line) > spans.size()) return;
  const auto [begin, end] = spans[static_cast<std::size_t>(mass->line - 1)];
  second.replace(begin, end - begin, *value == 7.0 ? "INFO,8,SAMPLE_MASS" : "INFO,7,SAMPLE_MASS");
  try {
    std::istringstream both(first + second);
    std::vector<Reading> readings;
    read_readings(both, "fuzz.dat", 0, request, readings, nullptr);
    check(false, "two samples in one file are refused");
  } catch (const ImportFailure& failure) {
    check(failure.exit_status() == 1, "two samples in one file are a data error");
  }
}

void check_plan(const ImportResult& result,
                const std::vector<std::pair<std::string, std::string>>& texts) {
  check(!result.curves.empty() && result.curves.size() <= kMostCurves, "1 to 50 curves");
  const Grid& grid = result.grid;
  check(!grid.temperatures.empty() && grid.temperatures.size() <= kMostGridTemperatures,
        "1 to 100 grid temperatures");
  for (const Curve& curve : result.curves) {
    check(curve.written.size() >= 2 && curve.written.size() <= kMostPoints, "2 to 50 points");
    check(curve.file_name.size() <= kLongestFileName, "file names fit the name record");
    for (size_t i = 1; i < curve.written.size(); ++i) {
      check(static_cast<float>(curve.written[i - 1].temperature) <
                static_cast<float>(curve.written[i].temperature),
            "strictly increasing single-precision temperatures");
    }
    for (float t : grid.temperatures) check(brackets(curve, t), "every grid temperature bracketed");
  }
  for (const auto& [name, text] : texts) {
    check(text.find("inf") == std::string::npos && text.find("nan") == std::string::npos,
          "no infinities or NaNs written");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);

  std::istringstream whole_stream(file);
  const Observed whole = observe(whole_stream);
  PiecesBuffer pieces_buffer(file.data(), file.size());
  std::istream pieces_stream(&pieces_buffer);
  const Observed pieces = observe(pieces_stream);
  check(whole.refused == pieces.refused && whole.columns == pieces.columns &&
            whole.rows == pieces.rows,
        "read sizes change nothing");

  ColumnRequest request;
  if ((flags & 4) != 0) request = {"1", "2", "3", FieldUnit::tesla, MomentUnit::emu};
  // A place to cut picked by the input's last byte, and the export twice in one file.
  check_cut(file, file.empty() ? 0 : file.size() * data[size - 1] / 256, request);
  check_twice(file, request);

  ImportOptions options;
  options.isotherms = (flags & 1) != 0;
  if ((flags & 2) != 0 && !options.isotherms) options.direction = Direction::warming;
  options.columns = request;
  if ((flags & 8) != 0) options.mass_grams = 0.01;
  if ((flags & 16) != 0) options.fields_tesla = {0.5, 1.0};
  if ((flags & 32) != 0) options.grid = GridRequest{250.0, 1.0, 300.0};
  if ((flags & 64) != 0 && !options.isotherms) options.bins = BinRule::uniform;
  options.smooth = (flags & 128) != 0;
  const ImportInput input{"fuzz.dat", [&file]() -> std::unique_ptr<std::istream> {
                            return std::make_unique<std::istringstream>(file);
                          }};
  std::vector<std::pair<std::string, std::string>> texts;
  try {
    const ImportResult result = plan_import(options, {input}, texts);
    check_plan(result, texts);
  } catch (const ImportFailure& failure) {
    check(failure.exit_status() == 1 || failure.exit_status() == 2, "status 1 or 2");
    check(std::strlen(failure.what()) > 0, "a refusal says why");
  }
  return 0;
}
