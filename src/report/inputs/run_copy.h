// A run folder read as the engine reads it (the control file's divisor, grid and curve list, each
// curve file's points), and the texts of a copy of that run with other moments and divisor.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "companion/input_file.h"
#include "model/run_state.h"

namespace quelvar::report {

// The engine's capacities: curves in the control file, points taken from a curve file.
inline constexpr std::size_t kEngineMaxCurves = 50;
inline constexpr std::size_t kEngineMaxPoints = 50;
// What the report reads of a run's control file or curve file. The engine reads at most 102
// records of a control file (divisor, grid, 50 curves of two records), and of a curve file its
// header and 50 points; quelvar-import writes curve files of a few kilobytes, whose first line may
// list many files and lines.
inline constexpr companion::TextLimits kRunFileLimits = {
    std::size_t{1} << 20, std::size_t{1} << 16,
    "a run's control and curve files hold at most 102 records or 50 points and a header: the "
    "report reads up to 1 MiB with lines up to 64 KiB"};

// A point as the engine stores it: the third and seventh values of its statement (the slots keep
// what an earlier, failed statement for the same point left in them, as the engine's do), and the
// fourth, which quelvar-import writes as the moment's standard error, when the statement that made
// the point assigned it.
struct PointRead {
  float temperature = 0;
  float moment = 0;
  std::optional<float> error;
};

struct CurveFileRead {
  std::filesystem::path path;  // as found: the folder joined with the name
  std::string name;            // the name as the control file gives it, without its blanks
  std::vector<PointRead> points;
};

// One curve of the control file: its field and scale factor and which of `files` it reads (two
// curves may name the same file).
struct CurveEntry {
  float field = 0;
  float scale = 0;
  std::size_t file = 0;
};

struct RunFolder {
  float divisor = 0;
  float grid_start = 0, grid_step = 0, grid_end = 0;
  std::vector<CurveEntry> curves;
  std::vector<CurveFileRead> files;
};

// Reads `folder`'s control file and the curve files it names into `run`, statement by statement as
// the engine does (engine_reading.h). `shown` is the folder as messages name it. Refused, with the
// file and record: a control file the engine would stop on (a missing or malformed divisor, grid
// or field record, a field record without its name record); a blank file name (the engine would
// ask for it), a name that denotes a device, the control file itself, a curve file that cannot be
// read, is empty or passes kRunFileLimits (so does a control file); and a curve file whose first
// line does not name a "moment error" column, as the files of quelvar-import do: its fourth column
// would not be the moment's standard error.
// False, with `err` naming the place and what is wrong, when the run is refused.
bool read_run_folder(const std::filesystem::path& folder, const std::string& shown, RunFolder* run,
                     std::string* err);

// The name of file `index` (from 0) in a copy of the run: "curve01.dat" and on.
std::string copy_curve_name(std::size_t index);

// The control file of a copy: `divisor`, the grid, and per curve its field, scale and
// copy_curve_name of its file. Records end in CR LF.
std::string copy_control_text(const RunFolder& run, float divisor);

// A curve file of a copy: a header line, then per point "index 0 temperature error 0 0 moment"
// with `moments[i]` for point i, every value in companion::engine_number's form.
std::string copy_curve_text(const CurveFileRead& file, std::span<const float> moments);

}  // namespace quelvar::report
