/*
 * Reads a run folder's control file and curve files with the engine's own reading statements,
 * refusing runs the engine would not complete or whose curve files lack the error column. It then
 * writes copies of them. read_run_folder fills a RunFolder whose curves point by index into a list
 * of files without repeats. copy_control_text renames each file curveNN.dat by that index, and
 * copy_curve_text writes each file's points with moments from the caller.
 */
#include "report/inputs/run_copy.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <system_error>

#include "companion/run_files.h"
#include "recordio/value_conversion.h"
#include "report/inputs/engine_reading.h"

namespace quelvar::report {
namespace {

using companion::kRecordEnd;
// The text by which a curve file of quelvar-import names its fourth column.
constexpr std::string_view kErrorColumnTitle = "moment error";

std::string condition_text(IoCondition condition) {
  return fmt::format("F{} {}", number_of(condition), io_condition_description(condition));
}

std::string first_line(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find_first_of("\r\n")));
}

// The points of one curve file, loaded as the engine loads a curve: the header record, then up to
// 50 seven-value statements, each repeated after an error until it succeeds or meets the end.
std::vector<PointRead> read_points(EngineFileReader& reader) {
  std::vector<PointRead> points;
  for (std::size_t k = 0; k < kEngineMaxPoints; ++k) {
    PointRead point;
    // dummy absorbs the five unkept columns. The error is read into its own float so that
    // point.error is set only when the statement assigned column four.
    float dummy = 0, error = 0;
    float* const targets[] = {&dummy, &dummy, &point.temperature, &error,
                              &dummy, &dummy, &point.moment};
    std::array<bool, 7> assigned{};
    StatementOutcome outcome;
    do {
      outcome = reader.read_values(targets, assigned);
    } while (!outcome.succeeded() && !outcome.at_end());
    // A statement that meets the end of file adds no point, and reading stops after
    // kEngineMaxPoints points, as the engine stops.
    if (outcome.at_end()) break;
    if (assigned[3]) point.error = error;
    points.push_back(point);
  }
  return points;
}

}  // namespace

// The RunFolder is built locally and moved into result only at the end, so a refusal leaves
// *result untouched and sets err instead.
bool read_run_folder(const std::filesystem::path& folder, const std::string& shown,
                     RunFolder* result, std::string* err) {
  const auto refuse = [err](std::string message) {
    *err = std::move(message);
    return false;
  };
  const std::filesystem::path control_path = folder / kControlFileName;
  const std::string control_shown = (std::filesystem::path(shown) / kControlFileName).string();
  std::string control, why;
  if (!companion::read_text_file(control_path.string(), kRunFileLimits, &control, &why)) {
    return refuse(fmt::format("{}: cannot read the control file: {}", control_shown, why));
  }
  EngineFileReader reader(control);
  RunFolder run;
  const auto stops = [&](std::size_t record, const std::string& what, IoCondition condition) {
    return fmt::format(
        "{}:{}: quelvar stops at the {} ({}): --samples needs a run that quelvar "
        "completes",
        control_shown, record, what, condition_text(condition));
  };

  // Step 1: the divisor and the grid, read as the engine reads them.
  std::size_t record = reader.record_number();
  // record is taken before each statement, so a message names the record where the failing
  // statement began.
  float* const divisor_targets[] = {&run.divisor};
  if (const StatementOutcome o = reader.read_values(divisor_targets); !o.succeeded()) {
    return refuse(stops(record, "divisor", o.condition));
  }
  record = reader.record_number();
  float* const grid_targets[] = {&run.grid_start, &run.grid_step, &run.grid_end};
  if (const StatementOutcome o = reader.read_values(grid_targets); !o.succeeded()) {
    return refuse(stops(record, "grid record", o.condition));
  }

  // Step 2: the curve list: a field record (its end of file ends the list), then a name record.
  for (std::size_t j = 1; j <= kEngineMaxCurves; ++j) {
    CurveEntry curve;
    record = reader.record_number();
    float* const field_targets[] = {&curve.field, &curve.scale};
    const StatementOutcome field = reader.read_values(field_targets);
    // End of file at a field record ends the list normally, so zero curves are accepted; any other
    // condition refuses the run.
    if (field.at_end()) break;
    if (!field.succeeded()) {
      return refuse(stops(record, fmt::format("field record of curve {}", j), field.condition));
    }
    record = reader.record_number();
    std::string name_field;
    if (const StatementOutcome o = reader.read_text_field(name_field); !o.succeeded()) {
      return refuse(stops(record, fmt::format("name record of curve {}", j), o.condition));
    }
    const std::string name(companion::name_record_name(name_field));
    if (name.empty()) {
      return refuse(
          fmt::format("{}:{}: the file name of curve {} is blank (quelvar would ask for "
                      "it): --samples needs every curve file named",
                      control_shown, record, j));
    }
    if (companion::names_a_device(name)) {
      return refuse(
          fmt::format("{}:{}: curve {} is read from the device \"{}\", not from a file: "
                      "--samples needs curve files",
                      control_shown, record, j, name));
    }
    const std::filesystem::path path = folder / name;
    std::error_code ignored;
    // With an error code, equivalent is false when a path is missing, so a missing curve file gets
    // past this check and is refused when it is read below.
    if (std::filesystem::equivalent(path, control_path, ignored)) {
      return refuse(
          fmt::format("{}:{}: curve {} names the control file itself (quelvar stops "
                      "there)",
                      control_shown, record, j));
    }
    // Two curves may read one file: it is read, and perturbed, once.
    std::size_t index = 0;
    // Exact paths are compared first, then equivalent, so two names for one file share one entry.
    // curve.file is that entry's index, or the index the new file is about to take.
    while (index < run.files.size() &&
           !(run.files[index].path == path ||
             std::filesystem::equivalent(run.files[index].path, path, ignored))) {
      ++index;
    }
    curve.file = index;
    run.curves.push_back(curve);
    if (index < run.files.size()) continue;

    // Step 3: a curve file not read yet.
    const std::string file_shown = (std::filesystem::path(shown) / name).string();
    std::string bytes;
    if (!companion::read_text_file(path.string(), kRunFileLimits, &bytes, &why)) {
      return refuse(fmt::format("{}: cannot read curve {}: {}", file_shown, j, why));
    }
    EngineFileReader curve_reader(bytes);
    std::string header;
    if (!curve_reader.read_text_field(header).succeeded()) {
      return refuse(fmt::format("{}: the curve file is empty (quelvar stops there)", file_shown));
    }
    // The title is searched in the raw first line rather than the 30-byte field, because it may
    // lie past column 30.
    if (first_line(bytes).find(kErrorColumnTitle) == std::string::npos) {
      return refuse(fmt::format(
          "{}:1: the first line names no \"{}\" column: --samples draws each moment from its "
          "standard error, which the curve files of quelvar-import hold in their fourth column; "
          "make the run with quelvar-import",
          file_shown, kErrorColumnTitle));
    }
    run.files.push_back({path, name, read_points(curve_reader)});
  }
  *result = std::move(run);
  return true;
}

// Files are numbered from 1 with at least two digits: index 0 gives curve01.dat and index 99 gives
// curve100.dat.
std::string copy_curve_name(std::size_t index) { return fmt::format("curve{:02}.dat", index + 1); }

std::string copy_control_text(const RunFolder& run, float divisor) {
  companion::ControlFile control{.divisor = divisor,
                                 .grid_start = run.grid_start,
                                 .grid_step = run.grid_step,
                                 .grid_end = run.grid_end,
                                 .curves = {}};
  for (const CurveEntry& curve : run.curves) {
    control.curves.push_back({curve.field, curve.scale, copy_curve_name(curve.file)});
  }
  return companion::control_file_text(control);
}

// moments must hold at least as many values as file.points, and each replaces the read moment of
// its point.
std::string copy_curve_text(const CurveFileRead& file, std::span<const float> moments) {
  std::string text = fmt::format(
      "copy of {} for quelvar-report; columns: point, 0, temperature, "
      "moment error, 0, 0, moment",
      file.name);
  // A CR or LF in the original name would split the header record, so each becomes ?.
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = '?';
  }
  text += kRecordEnd;
  for (std::size_t i = 0; i < file.points.size(); ++i) {
    const PointRead& p = file.points[i];
    text += fmt::format("{} 0 {} {} 0 0 {}", i + 1, companion::engine_number(p.temperature),
                        p.error ? companion::engine_number(*p.error) : std::string("0"),
                        companion::engine_number(moments[i]));
    text += kRecordEnd;
  }
  return text;
}

}  // namespace quelvar::report
