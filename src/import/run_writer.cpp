/*
 * Builds the text of a run's control file and curve files from grouped curves, then writes them
 * into an output folder so that an import either puts every file in place or removes what it made.
 * curve_file_name, control_file_text and curve_file_text produce records ending in CR LF, with
 * every number printed through format_number at single precision. write_run checks the folder with
 * check_folder and creates it when absent. It writes each file to a hidden temporary named with
 * the process id, then renames the temporaries in the order given. A failure removes the
 * temporaries made so far, and the folder if this call created it, then reports through fail_data.
 */
#include "import/run_writer.h"

#include <fmt/format.h>
#include <unistd.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

#include "import/bin_mean.h"
#include "import/failure.h"
#include "import/sweep_grouping.h"

namespace quelvar::importer {
namespace {

// Every record of both the control file and the curve files ends in CR LF.
constexpr std::string_view kRecordEnd = "\r\n";

// A header line is one record: control characters of file names are shown as '?'.
std::string one_line(std::string text) {
  for (char& c : text) {
    // Bytes below 0x20 and DEL are replaced, so a file name holding a line break cannot split the
    // header record: "a\nb" becomes "a?b".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

// Opens a new file for writing in binary mode, never one that exists already.
std::FILE* create_new_file(const std::filesystem::path& path) {
#if defined(_WIN32)
  // Windows' C library has no "x" mode: the exclusive create is asked of the descriptor.
  const int fd =
      ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  // A negative descriptor means the open failed, for example because the file exists under
  // _O_EXCL; errno then holds the reason the caller reads.
  return fd < 0 ? nullptr : ::_fdopen(fd, "wb");
#else
  // The "x" mode makes fopen fail when the path exists, so an existing file is never truncated.
  return std::fopen(path.c_str(), "wbx");
#endif
}

// Writes `text` to a new file at `path` (never over an existing one). `created` tells
// whether the file is there now and must be removed when the import is undone.
bool write_whole_file(const std::filesystem::path& path, const std::string& text, bool& created,
                      std::string& error) {
  created = false;
  std::FILE* file = create_new_file(path);
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  // Set as soon as the file exists, so a later write failure still reports it and the caller
  // removes the partial file.
  created = true;
  // No fsync: the rename makes a complete file appear at once, which is what a failed import
  // needs; forcing 50 small files to the disk cost more than reading 100 MB of export.
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
  if (!written) error = std::strerror(errno);
  // A close failure replaces the error only when the writes succeeded, so the first error met is
  // the one reported.
  if (std::fclose(file) != 0 && written) {
    error = std::strerror(errno);
    return false;
  }
  return written;
}

}  // namespace

// For example, a field of 1000.4 Oe on a warming curve gives "M_vs_T_1000Oe_w.dat", and isotherm
// curves get 'i'; llround rounds halves away from zero, so -2.5 Oe gives -3.
std::string curve_file_name(const Curve& curve) {
  const char letter = curve.direction == Direction::warming   ? 'w'
                      : curve.direction == Direction::cooling ? 'c'
                                                              : 'i';
  return fmt::format("M_vs_T_{}Oe_{}.dat", static_cast<long long>(std::llround(curve.field)),
                     letter);
}

// Prints the shortest text that reads back to the same float; -0.0 compares equal to 0.0, so it is
// printed as "0", not "-0".
std::string format_number(float value) { return fmt::format("{}", value == 0.0f ? 0.0f : value); }

// The double is narrowed to float first, so 0.1 prints as "0.1" rather than with all the digits of
// its double value.
std::string format_number(double value) { return format_number(static_cast<float>(value)); }

// Layout: the divisor, then "start step end" of the grid, then two records per curve: its field in
// tesla followed by " 1", then its file name; 10000 Oe gives "1 1".
std::string control_file_text(double divisor, const Grid& grid, const std::vector<Curve>& curves) {
  std::string text;
  text += format_number(divisor);
  text += kRecordEnd;
  text += fmt::format("{} {} {}", format_number(grid.start), format_number(grid.step),
                      format_number(grid.end));
  text += kRecordEnd;
  for (const Curve& curve : curves) {
    text += fmt::format("{} 1", format_number(curve.field * 1e-4));
    text += kRecordEnd;
    text += curve.file_name;
    text += kRecordEnd;
  }
  return text;
}

// Counts written points by error origin; the "(none for N points)" note appears only when some but
// not all points lack an error, so a curve with no errors at all reads just "none".
std::string error_origin(const Curve& curve) {
  std::size_t measured = 0, estimated = 0, none = 0;
  for (const CurvePoint& p : curve.written) {
    if (!error_known(p)) {
      ++none;
    } else if (p.error_kind == ErrorKind::measured) {
      ++measured;
    } else {
      ++estimated;
    }
  }
  std::string text = measured > 0 && estimated > 0 ? "measured and estimated"
                     : measured > 0                ? "measured"
                     : estimated > 0               ? "estimated"
                                                   : "none";
  if (none > 0 && none < curve.written.size()) {
    text += fmt::format(" (none for {} point{})", none, none == 1 ? "" : "s");
  }
  return text;
}

std::string smoothing_text(const Curve& curve) {
  // An unsmoothed curve gives an empty string.
  if (!curve.smoothing) return {};
  return fmt::format("smoothed (lambda {:.3g}, {:.1f} degrees of freedom)", curve.smoothing->lambda,
                     curve.smoothing->degrees_of_freedom);
}

// One header record, passed through one_line, then one record per written point.
std::string curve_file_text(const Curve& curve, const std::vector<std::string>& file_names,
                            std::string_view moment_unit) {
  std::string origin;
  // Isotherm curves name each file once: the set removes duplicate indices and orders them by
  // number. The count is of sources, not of files. file_names is indexed directly, so every
  // source's file must be below its size.
  if (curve.direction == Direction::isotherms) {
    std::set<std::uint32_t> files;
    for (const CurveSource& s : curve.sources) files.insert(s.file);
    std::vector<std::string> names;
    for (std::uint32_t f : files) names.push_back(file_names[f]);
    origin = fmt::format("{} isotherms in {}", curve.sources.size(), fmt::join(names, ", "));
  } else {
    std::vector<std::string> places;
    // Warming and cooling curves list every source as "file:first-last" through place_of, which
    // prints "?" for an unknown file.
    for (const CurveSource& s : curve.sources) places.push_back(place_of(s, file_names));
    origin = fmt::format("{}", fmt::join(places, ", "));
  }
  const std::string binning =
      curve.binned
          ? fmt::format("{} points averaged into {} bins {}", curve.points.size(),
                        curve.written.size(),
                        curve.bin_rule == BinRule::arc_length ? "by arc length around the grid"
                                                              : "of equal width")
          : fmt::format("{} points read, {} written", curve.points.size(), curve.written.size());
  std::string text = one_line(fmt::format(
      "{} Oe ({} T) {} from {}; {}; errors {}{}; columns: point, field (Oe), temperature (K), "
      "moment error ({}), points averaged, 0, moment ({})",
      format_number(curve.field), format_number(curve.field * 1e-4),
      direction_name(curve.direction), origin, binning, error_origin(curve),
      curve.smoothing ? "; " + smoothing_text(curve) : std::string(), moment_unit, moment_unit));
  text += kRecordEnd;
  for (size_t i = 0; i < curve.written.size(); ++i) {
    const CurvePoint& p = curve.written[i];
    // Columns: 1-based point number, field, temperature, moment error (a NaN error is written as
    // 0), number of raw points, a literal 0, moment.
    text += fmt::format("{} {} {} {} {} 0 {}", i + 1, format_number(p.field),
                        format_number(p.temperature),
                        format_number(std::isnan(p.moment_error) ? 0.0 : p.moment_error),
                        p.raw_points, format_number(p.moment));
    text += kRecordEnd;
  }
  return text;
}

void check_folder(const std::filesystem::path& folder, const std::vector<std::string>& names,
                  bool force) {
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  // A path that does not exist, or whose status cannot be read, passes; write_run creates it.
  if (!std::filesystem::exists(status)) return;
  // An existing path that is not a folder fails even with force.
  if (!std::filesystem::is_directory(status)) {
    fail_data(fmt::format("{}: exists and is not a folder; give another -o", folder.string()));
  }
  if (force) return;
  for (const std::string& name : names) {
    // Without force, any one name already present stops the import before anything is written; an
    // existence check that errors counts as absent.
    if (std::filesystem::exists(folder / name, error)) {
      fail_data(fmt::format("{}: already exists; give --force to replace it, or another -o",
                            (folder / name).string()));
    }
  }
}

void write_run(const std::filesystem::path& folder,
               const std::vector<std::pair<std::string, std::string>>& files, bool force) {
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.first);
  check_folder(folder, names, force);

  std::error_code error;
  bool created = false;
  // created is true only when this call made the folder, so undo never removes a folder that was
  // there before; remove deletes a folder only when it is empty.
  if (!std::filesystem::exists(folder, error)) {
    created = std::filesystem::create_directories(folder, error);
    if (error) {
      fail_data(fmt::format("{}: cannot create the folder: {}", folder.string(), error.message()));
    }
  }
  // The process id keeps temporaries of different processes apart, and the leading "." hides them.
  // With exclusive create, a leftover of the same name makes the write fail instead of being
  // overwritten.
  const std::string suffix = fmt::format(".quelvar-import-{}.tmp", ::getpid());
  std::vector<std::filesystem::path> temporaries;
  // Removes every temporary recorded so far, and the folder when this call created it, then
  // reports the message.
  const auto undo = [&](const std::string& message) {
    std::error_code ignored;
    for (const auto& path : temporaries) std::filesystem::remove(path, ignored);
    if (created) std::filesystem::remove(folder, ignored);
    fail_data(message);
  };
  for (const auto& [name, text] : files) {
    const std::filesystem::path temporary = folder / ("." + name + suffix);
    std::string why;
    bool created_file = false;
    const bool written = write_whole_file(temporary, text, created_file, why);
    // A file that was created is recorded even when its write then failed, so undo removes partial
    // files too.
    if (created_file) temporaries.push_back(temporary);
    if (!written) {
      undo(fmt::format("{}: cannot write: {}; nothing was changed in {}", temporary.string(), why,
                       folder.string()));
    }
  }
  // The control file is renamed last: until then a run in the folder still sees the old one.
  for (size_t i = 0; i < files.size(); ++i) {
    // With force, rename replaces an existing file of that name. Files already renamed are no
    // longer at their temporary paths, so undo leaves them in place.
    std::filesystem::rename(temporaries[i], folder / files[i].first, error);
    if (error) {
      undo(fmt::format("{}: cannot rename to {}: {}", temporaries[i].string(),
                       (folder / files[i].first).string(), error.message()));
    }
  }
}

}  // namespace quelvar::importer
