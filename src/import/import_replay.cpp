#include "import/import_replay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>

#include "companion/heat_capacity_file.h"
#include "companion/run_binding.h"
#include "import/curves/isotherm_curves.h"
#include "import/curves/jump_search.h"
#include "import/curves/smoother.h"
#include "import/curves/sweep_grouping.h"
#include "import/exports/quantities.h"
#include "import/failure.h"
#include "import/run/run_texts.h"
#include "model/run_state.h"

namespace quelvar::importer {
namespace {

namespace fs = std::filesystem;

// An input read from bytes held in memory.
ImportInput memory_input(const std::string& name, const std::string& bytes) {
  return {name, [&bytes]() -> std::unique_ptr<std::istream> {
            return std::make_unique<std::istringstream>(bytes, std::ios::binary);
          }};
}

// Where a recorded file is now: its path from the run folder, else its absolute path; nothing
// when neither is a file.
std::optional<fs::path> locate(const RecordedFile& file, const fs::path& run_folder) {
  std::error_code error;
  for (const fs::path& candidate : {run_folder / file.path, fs::path(file.absolute_path)}) {
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

// The bytes of a recorded file as it was when imported, or why not (one line).
std::optional<std::string> unchanged_bytes(const RecordedFile& file, const fs::path& run_folder,
                                           std::string* why) {
  const std::optional<fs::path> path = locate(file, run_folder);
  if (!path) {
    *why = fmt::format("the export {} is gone (neither {} nor {} is there)", file.name,
                       (run_folder / file.path).string(), file.absolute_path);
    return std::nullopt;
  }
  std::error_code error;
  const std::uintmax_t size = fs::file_size(*path, error);
  if (error || size != file.size) {
    *why = fmt::format("the export {} changed since the import: {} bytes, {} when imported",
                       path->string(), error ? 0 : size, file.size);
    return std::nullopt;
  }
  std::optional<std::string> bytes = read_whole_file(*path);
  if (!bytes) {
    *why = fmt::format("the export {} cannot be read", path->string());
    return std::nullopt;
  }
  if (companion::content_digest(*bytes) != file.checksum) {
    *why = fmt::format(
        "the export {} changed since the import: the same size, but other bytes (checksum {}, "
        "{} when imported)",
        path->string(), companion::content_digest(*bytes), file.checksum);
    return std::nullopt;
  }
  return bytes;
}

// The bytes of a file of the run folder, read only when it is at most `most` bytes long: a record
// or control file larger than any import writes is not the run's, and is not read whole.
std::optional<std::string> read_at_most(const fs::path& path, std::uintmax_t most) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > most) return std::nullopt;
  return read_whole_file(path);
}

// An import.json or a control file of an import is far smaller.
constexpr std::uintmax_t kLargestRecord = std::uintmax_t{1} << 22;
// The run's control and curve files as their digest reads them.
constexpr companion::TextLimits kRunFileLimits = {
    kLargestRecord, kLargestRecord,
    "a control or curve file of an import takes a few kilobytes; 4 MiB are read"};

double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The readings' groups as the import forms them: sweeps, or isotherms (whose abscissa is the
// field).
struct Group {
  std::uint32_t file = 0;
  std::size_t begin = 0, end = 0;
};

std::vector<Group> reading_groups(const std::vector<Reading>& readings, bool isotherms) {
  std::vector<Group> groups;
  if (isotherms) {
    for (const Isotherm& isotherm : split_into_isotherms(readings)) {
      groups.push_back({isotherm.file, isotherm.begin, isotherm.end});
    }
  } else {
    for (const Sweep& sweep : split_into_sweeps(readings)) {
      groups.push_back({sweep.file, sweep.begin, sweep.end});
    }
  }
  return groups;
}

// The readings at each field every isotherm shares, one per isotherm, smoothed along ln T across
// the isotherms as the run smooths its M(T) curves (smooth_curve): the run's curve at such a field
// is those readings (at the applied field; a demagnetised run's curves lie at internal fields
// between them), so its samples draw around what the run's smoothing made of them. Smoothed
// along the field alone, the centres were nearly free of noise along T, not the run's curves:
// the samples' smoothing then started from curves other than the run's.
void smooth_isotherms_across(const std::vector<Reading>& readings, std::vector<double>* centre) {
  std::vector<Isotherm> isotherms = split_into_isotherms(readings);
  const std::vector<double> fields = measured_isotherm_fields(readings, isotherms);
  // In the order smooth_curve sorts its points in, so that its k-th value is the k-th reading's.
  std::stable_sort(isotherms.begin(), isotherms.end(), [](const Isotherm& a, const Isotherm& b) {
    return a.temperature < b.temperature;
  });
  for (const double field : fields) {
    std::vector<std::size_t> taken;
    std::vector<CurvePoint> points;
    for (const Isotherm& isotherm : isotherms) {
      // The branch's reading nearest the field, within its tolerance.
      std::optional<std::size_t> nearest;
      for (const std::size_t i : isotherm.branch) {
        const double distance = std::fabs(readings[i].field - field);
        if (distance <= field_tolerance(field) &&
            (!nearest || distance < std::fabs(readings[*nearest].field - field))) {
          nearest = i;
        }
      }
      if (!nearest) continue;
      const Reading& reading = readings[*nearest];
      taken.push_back(*nearest);
      points.push_back({isotherm.temperature, reading.moment,
                        reading.moment_error > 0.0 ? reading.moment_error
                                                   : std::numeric_limits<double>::quiet_NaN(),
                        field, 1});
    }
    if (points.size() < 3) continue;  // too few isotherms to smooth across: along the field
    // As the run's import does: each side of a jump found in the points smoothed apart.
    const std::optional<companion::MomentJump> jump = find_moment_jump(points);
    smooth_curve(points, std::nullopt, jump ? std::optional(jump->temperature) : std::nullopt);
    for (std::size_t k = 0; k < taken.size(); ++k) (*centre)[taken[k]] = points[k].moment;
  }
}

}  // namespace

std::vector<double> smoothed_readings(const std::vector<Reading>& readings, bool isotherms) {
  std::vector<double> centre(readings.size());
  for (std::size_t i = 0; i < readings.size(); ++i) centre[i] = readings[i].moment;
  for (const Group& group : reading_groups(readings, isotherms)) {
    const auto abscissa = [&](std::size_t i) {
      return isotherms ? readings[i].field : readings[i].temperature;
    };
    std::vector<std::size_t> order;
    for (std::size_t i = group.begin; i < group.end; ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return abscissa(a) < abscissa(b); });
    std::vector<double> x, y, w(order.size(), 1.0);
    for (const std::size_t i : order) {
      x.push_back(abscissa(i));
      y.push_back(readings[i].moment);
    }
    // A sweep as the import smooths its curves; an isotherm's readings along the field, those at
    // the fields every isotherm shares then across the isotherms (smooth_isotherms_across).
    Smoothing fit;
    if (isotherms) {
      fit = smooth_by_cross_validation(x, y, w);
      smooth_residuals_again(x, y, w, &fit);
    } else {
      // As the run's import does: the jump searched in the readings as read, each side of it
      // smoothed apart.
      std::vector<CurvePoint> points;
      for (const std::size_t i : order) {
        points.push_back({readings[i].temperature, readings[i].moment,
                          std::numeric_limits<double>::quiet_NaN(), readings[i].field, 1});
      }
      const std::optional<companion::MomentJump> jump = find_moment_jump(points);
      fit = smooth_sweep(x, y, w, std::nullopt,
                         jump ? std::optional(jump->temperature) : std::nullopt);
    }
    for (std::size_t k = 0; k < order.size(); ++k) centre[order[k]] = fit.values[k];
  }
  if (isotherms) smooth_isotherms_across(readings, &centre);
  return centre;
}

std::vector<double> reading_noise(const std::vector<Reading>& readings, bool isotherms) {
  std::vector<double> noise(readings.size(), 0.0);
  const std::vector<Group> groups = reading_groups(readings, isotherms);
  std::vector<double> scatter(groups.size(), 0.0);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<CurvePoint> points;
    for (std::size_t i = groups[g].begin; i < groups[g].end; ++i) {
      CurvePoint point;
      point.temperature = isotherms ? readings[i].field : readings[i].temperature;
      point.moment = readings[i].moment;
      points.push_back(point);
    }
    scatter[g] = point_scatter(points);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    double sigma = scatter[g];
    if (!(sigma > 0.0)) {
      std::vector<double> others;
      for (std::size_t h = 0; h < groups.size(); ++h) {
        if (groups[h].file == groups[g].file && scatter[h] > 0.0) others.push_back(scatter[h]);
      }
      sigma = others.empty() ? 0.0 : median(std::move(others));
    }
    for (std::size_t i = groups[g].begin; i < groups[g].end; ++i) noise[i] = sigma;
  }
  // A measured error wins.
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (readings[i].moment_error > 0.0) noise[i] = readings[i].moment_error;
  }
  return noise;
}

RunTexts ImportReplay::make(ImportOptions options, const ReadingsAdjustment& adjust,
                            bool with_heat_capacity, ImportResult* result) const {
  // Onto the run's grid and files, whatever the draws.
  options.grid = record_.grid;
  options.curve_file_names = record_.curve_files;
  std::vector<ImportInput> inputs;
  for (std::size_t f = 0; f < exports_.size(); ++f) {
    inputs.push_back(memory_input(record_.exports[f].name, exports_[f]));
  }
  std::optional<ImportInput> heat_capacity;
  if (with_heat_capacity && heat_capacity_) {
    heat_capacity = memory_input(record_.heat_capacity->name, *heat_capacity_);
  }
  RunTexts texts;
  *result =
      plan_import(options, inputs, texts, {}, heat_capacity ? &*heat_capacity : nullptr, adjust);
  return texts;
}

bool ImportReplay::load(const fs::path& run_folder, std::string* why) {
  const fs::path record_path = run_folder / kImportRecordFileName;
  std::error_code error;
  if (!fs::exists(record_path, error)) {
    *why = fmt::format(
        "no {} in the run's folder {} (an import by an older quelvar-import, or a "
        "run made by hand)",
        kImportRecordFileName, run_folder.string());
    return false;
  }
  const std::optional<std::string> record_text = read_at_most(record_path, kLargestRecord);
  if (!record_text) {
    *why =
        fmt::format("{} cannot be read, or is larger than any import writes", record_path.string());
    return false;
  }
  if (!parse_import_record(*record_text, &record_, why)) {
    *why = fmt::format("{}: {}", record_path.string(), *why);
    return false;
  }
  std::string run_digest;
  if (!companion::read_run_digest(run_folder, kControlFileName, kRunFileLimits, &run_digest, why)) {
    *why = fmt::format("{} cannot be checked against its run: {}", record_path.string(), *why);
    return false;
  }
  if (run_digest != record_.run_digest) {
    *why = fmt::format(
        "{} belongs to another run: its digest is not that of {} and the curve files it lists (an "
        "import into the folder was stopped, or the run was changed since); {}",
        record_path.string(), (run_folder / kControlFileName).string(), companion::kImportAgain);
    return false;
  }
  exports_.clear();
  for (const RecordedFile& file : record_.exports) {
    std::optional<std::string> bytes = unchanged_bytes(file, run_folder, why);
    if (!bytes) return false;
    exports_.push_back(std::move(*bytes));
  }
  heat_capacity_.reset();
  if (record_.heat_capacity) {
    std::string ignored;
    heat_capacity_ = unchanged_bytes(*record_.heat_capacity, run_folder, &ignored);
  }
  ImportResult result;
  std::vector<Reading> as_read;
  try {
    nominal_ = make(
        record_.options, [&](std::vector<Reading>& readings) { as_read = readings; }, true,
        &result);
  } catch (const ImportFailure& failure) {
    *why =
        fmt::format("repeating the import of {} fails: {}", record_path.string(), failure.what());
    return false;
  }
  for (const auto& [name, text] : nominal_) {
    if (name == companion::kHeatCapacityFileName && !heat_capacity_) continue;
    const std::optional<std::string> written = read_at_most(run_folder / name, text.size());
    if (!written || *written != text) {
      *why = fmt::format(
          "repeating the import of {} does not give the run's {} as it is (it was changed since)",
          record_path.string(), (run_folder / name).string());
      return false;
    }
  }
  noise_ = reading_noise(as_read, record_.options.isotherms);
  centre_ = record_.options.smooth ? smoothed_readings(as_read, record_.options.isotherms)
                                   : std::vector<double>();
  fit_lambdas_.clear();
  for (const Curve& curve : result.curves) {
    if (curve.smoothing) fit_lambdas_.push_back(curve.smoothing->fit_lambda);
  }
  std::size_t measured = 0, estimated = 0;
  for (std::size_t i = 0; i < as_read.size(); ++i) {
    if (as_read[i].moment_error > 0.0) {
      ++measured;
    } else if (noise_[i] > 0.0) {
      ++estimated;
    }
  }
  noise_origin_ = measured > 0 && estimated > 0 ? "measured and estimated"
                  : measured > 0                ? "measured"
                  : estimated > 0               ? "estimated"
                                                : "none";
  return true;
}

RunTexts ImportReplay::drawn_texts(const std::function<double()>& next_normal,
                                   std::optional<double> divisor) const {
  const auto draw = [&](std::vector<Reading>& readings) {
    if (readings.size() != noise_.size()) {
      fail_data(fmt::format("the exports gave {} readings, {} when the run was loaded",
                            readings.size(), noise_.size()));
    }
    for (std::size_t i = 0; i < readings.size(); ++i) {
      const double normal = next_normal();
      if (!centre_.empty()) readings[i].moment = centre_[i];
      if (noise_[i] > 0.0) readings[i].moment += noise_[i] * normal;
    }
  };
  ImportResult result;
  ImportOptions sample_options = record_.options;
  sample_options.smoothing_near_lambdas = fit_lambdas_;
  RunTexts texts = make(sample_options, draw, false, &result);
  if (divisor) {
    for (auto& [name, text] : texts) {
      if (name == kControlFileName) text = control_file_text(*divisor, result.grid, result.curves);
    }
  }
  return texts;
}

}  // namespace quelvar::importer
