/*
 * Reads the three optional files a run may carry beside its control and curve files, and refuses
 * any that does not belong to the run. Each reader follows the same path: it checks that the file
 * is a regular file of the folder, reads the text within its limits, checks the text against the
 * run's digest, then parses it. The transitions reader also reads the run folder again, to check
 * each named curve against the control file's list and each jump against that curve's
 * temperatures. Every refusal names the path first.
 */
#include "report/inputs/run_extra_files.h"

#include <fmt/format.h>

#include <algorithm>

#include "companion/run_binding.h"
#include "model/run_state.h"
#include "report/inputs/run_copy.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;

// Whether `text`, read from `path`, belongs to the run in `folder`; else why, with the way out.
bool check_binding(const fs::path& path, std::string_view text, const fs::path& folder,
                   std::string_view other_way_out, std::string* err) {
  // The digest is computed from the folder on each call, so the file is compared with the run as
  // it stands now.
  std::string run, why;
  if (!read_run_digest(folder, &run, &why)) {
    *err = fmt::format("{}: cannot be checked against the run beside it: {}", path.string(), why);
    return false;
  }
  if (companion::bound_to_run(text, run, &why)) return true;
  *err = fmt::format("{}: {}; {}{}", path.string(), why, companion::kImportAgain, other_way_out);
  return false;
}

// A file of the run's folder is read only when it is a regular file there: a FIFO would hang the
// report, a link would bring in a file from elsewhere.
bool regular_in_folder(const fs::path& path, std::string* err) {
  std::error_code error;
  // symlink_status does not follow a link, so a symbolic link is refused even when it points at a
  // regular file. A status that cannot be read is not a regular file either, and is refused the
  // same way.
  if (fs::is_regular_file(fs::symlink_status(path, error))) return true;
  *err = fmt::format(
      "{}: is not a regular file (a symbolic link, a FIFO or a device): a run's files are read "
      "only as regular files of its folder; {}",
      path.string(), companion::kImportAgain);
  return false;
}

}  // namespace

bool read_run_digest(const fs::path& folder, std::string* digest, std::string* err) {
  // The digest is read within kRunFileLimits, the same limits read_run_folder applies to the
  // control file.
  return companion::read_run_digest(folder, kControlFileName, kRunFileLimits, digest, err);
}

bool read_run_transitions(const fs::path& folder,
                          std::vector<companion::CurveTransition>* transitions, bool* present,
                          std::string* err,
                          std::vector<companion::CurveTransition>* other_direction) {
  const fs::path path = folder / companion::kTransitionsFileName;
  std::error_code error;
  *present = fs::exists(fs::symlink_status(path, error));
  if (!*present) return true;
  if (!regular_in_folder(path, err)) return false;
  std::string text;
  if (!companion::read_text_file(path.string(), kRunFileLimits, &text, err)) {
    *err = fmt::format("{}: {}", path.string(), *err);
    return false;
  }
  // Binding is checked before parsing, so a file from another run is refused with the way out
  // rather than with a parse error.
  if (!check_binding(path, text, folder, "", err)) return false;
  if (!companion::parse_transitions_file(text, transitions, err, other_direction)) {
    *err = fmt::format("{}: {}", path.string(), *err);
    return false;
  }
  // Each jump lies within its curve's temperatures: the search found it between two of them.
  RunFolder run;
  // The folder's own path stands as its shown name here, and any refusal of the run folder is
  // passed up unchanged.
  if (!read_run_folder(folder, folder.string(), &run, err)) return false;
  for (const companion::CurveTransition& curve : *transitions) {
    // Names are compared as the control file gives them, without blanks. The first listed file of
    // that name is taken.
    const auto file = std::find_if(run.files.begin(), run.files.end(),
                                   [&](const CurveFileRead& f) { return f.name == curve.curve; });
    if (file == run.files.end()) {
      *err = fmt::format("{}: names {}, which {} does not list; {}", path.string(), curve.curve,
                         (folder / kControlFileName).string(), companion::kImportAgain);
      return false;
    }
    // A curve with no jump, or whose file has no points, still had to be listed, but it has no
    // range to check.
    if (!curve.jump || file->points.empty()) continue;
    // Points need not be sorted, so both ends are searched. For temperatures 10, 5 and 20, lowest
    // is 5 and highest is 20, and a T_t of 4 is refused.
    const auto [lowest, highest] = std::minmax_element(
        file->points.begin(), file->points.end(),
        [](const PointRead& a, const PointRead& b) { return a.temperature < b.temperature; });
    const double t = curve.jump->temperature;
    // The test is negated, so a NaN T_t, for which both comparisons are false, is refused too.
    if (!(t >= static_cast<double>(lowest->temperature) &&
          t <= static_cast<double>(highest->temperature))) {
      *err = fmt::format(
          "{}: T_t {:g} K of {} lies outside its temperatures ({:g} K to {:g} K): no jump was "
          "found there; {}",
          path.string(), t, curve.curve, lowest->temperature, highest->temperature,
          companion::kImportAgain);
      return false;
    }
  }
  return true;
}

bool read_heat_capacity(const fs::path& path, const fs::path* run_folder,
                        std::vector<companion::HeatCapacityPoint>* points, std::string* err) {
  std::string bytes, why;
  // A file the user named, with no run folder, is neither checked for being regular nor bound to
  // any run.
  if (run_folder != nullptr && !regular_in_folder(path, err)) return false;
  // Heat capacity has its own, larger limits (16 MiB, lines of 4096 bytes) rather than
  // kRunFileLimits.
  if (!companion::read_text_file(path.string(), kHeatCapacityLimits, &bytes, &why)) {
    *err = fmt::format("{}: cannot read the heat capacity: {}", path.string(), why);
    return false;
  }
  if (run_folder != nullptr &&
      !check_binding(path, bytes, *run_folder, ", or give --heat-capacity FILE", err)) {
    return false;
  }
  if (!companion::parse_heat_capacity_file(bytes, points, &why)) {
    *err = fmt::format("{}: {}", path.string(), why);
    return false;
  }
  return true;
}

bool read_run_isotherms(const fs::path& folder, std::string_view name,
                        std::vector<MeasuredIsotherm>* isotherms, bool* present, std::string* err) {
  const fs::path path = folder / name;
  std::error_code error;
  *present = fs::exists(fs::symlink_status(path, error));
  if (!*present) return true;
  if (!regular_in_folder(path, err)) return false;
  std::string text, why;
  // The isotherms are read within kIsothermsLimits, and a refusal adds " with --isotherms" after
  // the way out.
  if (!companion::read_text_file(path.string(), kIsothermsLimits, &text, &why)) {
    *err = fmt::format("{}: cannot read the isotherms: {}", path.string(), why);
    return false;
  }
  if (!check_binding(path, text, folder, " with --isotherms", err)) return false;
  if (!parse_isotherms_file(text, isotherms, &why)) {
    *err = fmt::format("{}: {}", path.string(), why);
    return false;
  }
  return true;
}

}  // namespace quelvar::report
