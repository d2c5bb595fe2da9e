// Fuzz target for quelvar-import's export reader and everything after it: the input's first byte
// picks options (the arc-length bins by default, equal widths with bit 64), the rest is one file.
// The bytes are read by the export reader (whole, and again through a stream that hands out 1 to 7
// bytes at a time), then imported as far as the texts of the run.
//
// Invariants checked:
// - the reader gives the same columns, rows, cells and line numbers however the stream cuts the
//   bytes, and line numbers increase;
// - a refusal is an ImportFailure with status 1 or 2 and a message; nothing else is thrown;
// - an import that succeeds has 1 to 50 curves of 2 to 50 points, each in strictly increasing
//   single-precision temperature, every grid temperature (1 to 100) bracketed by every curve,
//   curve file names of at most 30 characters, and texts without "inf" or "nan".
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "import/binning.h"
#include "import/export_reader.h"
#include "import/failure.h"
#include "import/grid_choice.h"
#include "import/importer.h"
#include "import/run_writer.h"
#include "import/sweep_grouping.h"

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

  ImportOptions options;
  options.isotherms = (flags & 1) != 0;
  if ((flags & 2) != 0 && !options.isotherms) options.direction = Direction::warming;
  if ((flags & 4) != 0) {
    options.columns = {"1", "2", "3", FieldUnit::tesla, MomentUnit::emu};
  }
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
