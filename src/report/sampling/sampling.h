// The samples of a run: the engine run again and again on copies of the run whose moments (and,
// if asked, divisor) are drawn from their errors, and the spread of the results.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/analysis/adiabatic.h"
#include "report/analysis/uncertainty.h"
#include "report/inputs/run_copy.h"
#include "report/inputs/table_file.h"
#include "report/sampling/adiabatic_samples.h"

namespace quelvar::report {

struct SamplingRequest {
  std::size_t samples = 0;  // at least 2
  std::uint64_t seed = 1;
  std::optional<double> mass_error;             // relative, as a fraction
  std::filesystem::path engine;                 // absolute (the runs start in other folders)
  std::chrono::milliseconds time_limit{60000};  // of one run, beyond which it is stopped
  std::size_t parallel_runs = 1;
  bool show_progress = false;  // a bar on standard error, when it is a terminal
};

// The moments and divisor of one copy. Sample `sample` (from 0) draws, in this order, one normal
// for the divisor (drawn even without a mass error, so that asking for one leaves the moments'
// draws as they were), then one per point of each file in the order of `run.files`; a point
// without a positive error keeps its moment. Values are rounded to single precision, as the
// engine stores them. False (with `err`) when a drawn value is beyond single precision.
struct PerturbedRun {
  float divisor = 0;
  std::vector<std::vector<float>> moments;  // per file, per point
};
bool perturb_run(const RunFolder& run, const SamplingRequest& request, std::size_t sample,
                 PerturbedRun* copy, std::string* err);

// The files of one run of the engine: (name, bytes).
using RunCopy = std::vector<std::pair<std::string, std::string>>;

// How the files of each run are made: the unperturbed copy, whose table must be the run's, and
// each sample's draw. The draws of sample `sample` depend on the seed and `sample` alone, and
// `sample_copy` is called on several threads at once (the samples after the next are prepared
// while the engine runs).
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual RunCopy unperturbed_copy() const = 0;
  virtual bool sample_copy(std::size_t sample, RunCopy* copy, std::string* err) const = 0;
};

// Writes `copy` into `folder` (made when missing) for a run of the engine, and removes an older
// table there.
bool write_run_copy(const std::filesystem::path& folder, const RunCopy& copy, std::string* err);

// The samples of `source`, as sample_run below describes, but for the refusal of a run without
// errors (the source's own business).
bool sample_runs(SampleSource& source, std::string_view table_bytes, const std::string& table_name,
                 const ResultTable& table, std::span<const double> lifts,
                 const SamplingRequest& request, Uncertainty* uncertainty,
                 AdiabaticReport* adiabatic, std::string* err);

// The curve points drawn: refuses a run none of whose points has an error when no mass error is
// asked for. Runs the
// engine first on an unperturbed copy of the run, whose table must be `table_bytes` byte
// for byte (so the table is this run's as it stands, and the copies are read as the run is), then
// on the `request.samples` perturbed copies, `request.parallel_runs` at a time, each in its own
// folder under a temporary folder that is removed at the end. A run that fails (or passes the time
// limit) stops everything with its error output; the runs still going are ended. An interrupt or
// termination ends the runs, removes the temporary folder and ends the program by that signal. The
// figures of each sample are computed for `lifts`; the result does not depend on the order in which
// the runs end. With `adiabatic` (the nominal report's, or null when there is no heat capacity),
// each sample's dT_ad is computed from its table and its own draw of the heat capacity
// (draw_heat_capacity) as the samples are added in the order of their index, and its sigma set.
// False, with `err` naming the place (the run, the sample and its seed), when a run fails.
bool sample_run(const RunFolder& run, std::string_view table_bytes, const std::string& table_name,
                const ResultTable& table, std::span<const double> lifts,
                const SamplingRequest& request, Uncertainty* uncertainty,
                AdiabaticReport* adiabatic, std::string* err);

}  // namespace quelvar::report
