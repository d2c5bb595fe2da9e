/*
 * Runs the engine on copies of a run and collects the spread of their tables: first an unperturbed
 * copy, whose table must equal the given bytes, then one perturbed copy per sample. Each run goes
 * into a numbered slot folder under a scratch folder. CurvePointSource builds each copy's files
 * from the run through perturb_run and copy_files. sample_runs makes the files of upcoming samples
 * on async threads, starts runs in free slots through the EnginePool, and adds finished tables to
 * the accumulators strictly in sample order, so the result does not depend on which run ends
 * first. Failures become messages through run_failure, and an optional progress bar on standard
 * error is redrawn and then cleared.
 */
#include "report/sampling/sampling.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <optional>
#include <utility>

#include "companion/input_file.h"
#include "companion/output_file.h"
#include "companion/system.h"
#include "report/analysis/report.h"
#include "report/sampling/engine_runs.h"
#include "report/sampling/normal_draws.h"

namespace quelvar::report {
namespace {

// Width of the progress bar in characters. For example, 7 samples done of 20 fills 7 * 30 / 20 =
// 10 places with '#' and leaves 20 with '.'.
constexpr std::size_t kProgressWidth = 30;

// The copy's control file and curve files.
RunCopy copy_files(const RunFolder& run, const PerturbedRun& copy) {
  // The control file comes first, then one curve file per run file. File f takes its name from
  // copy_curve_name(f) and its values from copy.moments[f], so copy.moments needs at least as many
  // entries as run.files.
  RunCopy texts;
  texts.emplace_back(kControlFileName, copy_control_text(run, copy.divisor));
  for (std::size_t f = 0; f < run.files.size(); ++f) {
    texts.emplace_back(copy_curve_name(f), copy_curve_text(run.files[f], copy.moments[f]));
  }
  return texts;
}

// Keeps the run's own divisor and every point's moment as read. unperturbed_copy writes these
// files, and their table must match the run's byte for byte.
PerturbedRun unperturbed(const RunFolder& run) {
  PerturbedRun copy;
  copy.divisor = run.divisor;
  for (const CurveFileRead& file : run.files) {
    std::vector<float> moments;
    for (const PointRead& point : file.points) moments.push_back(point.moment);
    copy.moments.push_back(std::move(moments));
  }
  return copy;
}

// Today's draws: the curve points of the run as the engine reads them.
class CurvePointSource : public SampleSource {
 public:
  CurvePointSource(const RunFolder& run, const SamplingRequest& request)
      : run_(run), request_(request) {}
  RunCopy unperturbed_copy() const override { return copy_files(run_, unperturbed(run_)); }
  // prepare_ahead calls this on several threads at once. It only reads run_ and request_ through
  // const references, and each sample's draws depend on the seed and the sample index alone.
  bool sample_copy(std::size_t sample, RunCopy* files, std::string* err) const override {
    PerturbedRun copy;
    if (!perturb_run(run_, request_, sample, &copy, err)) return false;
    *files = copy_files(run_, copy);
    return true;
  }

 private:
  // Held by reference: the run and the request must outlive the source and every pending future
  // that calls sample_copy.
  const RunFolder& run_;
  const SamplingRequest& request_;
};

// A timeout reports only the outcome. Otherwise every CR is dropped from the error output and
// leading and trailing newlines are trimmed. For example, "\r\nbad\r\n" becomes "bad", which is
// appended after ":\n"; output that is empty after trimming adds nothing.
std::string run_failure(const std::string& which, const EngineRunEnd& end) {
  if (end.timed_out) return fmt::format("{}: quelvar {}", which, end.outcome);
  std::string error_output = end.error_output;
  // The engine's reports begin with CR LF and end with CR LF: shown as plain lines.
  std::string shown;
  for (const char c : error_output) {
    if (c != '\r') shown += c;
  }
  while (!shown.empty() && shown.front() == '\n') shown.erase(shown.begin());
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  return fmt::format("{}: quelvar stopped ({}){}{}", which, end.outcome, shown.empty() ? "" : ":\n",
                     shown);
}

void show_progress(std::size_t done, std::size_t total) {
  // total must be nonzero. Integer division rounds down, so the bar is full only when done equals
  // total.
  const std::size_t filled = done * kProgressWidth / total;
  const std::string bar =
      fmt::format("\rquelvar-report: samples [{}{}] {}/{}", std::string(filled, '#'),
                  std::string(kProgressWidth - filled, '.'), done, total);
  // The leading \r in the bar returns the cursor, so each call overwrites the previous bar on the
  // same line.
  std::fwrite(bar.data(), 1, bar.size(), stderr);
  std::fflush(stderr);
}

void clear_progress() {
  // \r and ESC[K erase the bar's line, so an error message or later output starts on a clean line.
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

}  // namespace

bool perturb_run(const RunFolder& run, const SamplingRequest& request, std::size_t sample,
                 PerturbedRun* copy, std::string* err) {
  // Uses the moments stream. The mass draw is taken first even when no mass error is asked for, so
  // every point's draw stays at the same place in the sequence either way.
  NormalDraws draws(request.seed, sample);
  const double mass_draw = draws.next();
  copy->divisor = run.divisor;
  if (request.mass_error) {
    // The draw is scaled by the relative error: divisor 2.0, mass_error 0.01 and draw 1.5 give 2.0
    // * 1.015 = 2.03, rounded to float.
    copy->divisor = static_cast<float>(static_cast<double>(run.divisor) *
                                       (1 + *request.mass_error * mass_draw));
  }
  copy->moments.assign(run.files.size(), {});
  for (std::size_t f = 0; f < run.files.size(); ++f) {
    for (std::size_t i = 0; i < run.files[f].points.size(); ++i) {
      const PointRead& point = run.files[f].points[i];
      // The draw is taken for every point, even one left unperturbed, so the draws of later points
      // do not shift with which points have errors.
      const double draw = draws.next();
      float moment = point.moment;
      if (point.error && *point.error > 0) {
        moment = static_cast<float>(static_cast<double>(point.moment) +
                                    static_cast<double>(*point.error) * draw);
      }
      // A sum beyond float range rounds to infinity when cast to float. It is rejected here,
      // naming the file and the point counted from 1.
      if (!std::isfinite(moment)) {
        *err = fmt::format(
            "{}: point {}: the moment drawn from its error ({:g}) is beyond single "
            "precision",
            run.files[f].name, i + 1, static_cast<double>(*point.error));
        return false;
      }
      copy->moments[f].push_back(moment);
    }
  }
  return true;
}

bool write_run_copy(const std::filesystem::path& folder, const RunCopy& texts, std::string* err) {
  std::error_code error;
  // Errors from creating the folder or removing the old table are ignored here; write_scratch_file
  // reports a folder it cannot write into. Removing the table means a run that writes none is
  // caught by table_of instead of the previous sample's table being read.
  std::filesystem::create_directories(folder, error);
  std::filesystem::remove(folder / kResultFileName, error);
  for (const auto& [name, text] : texts) {
    if (!companion::write_scratch_file(folder / name, text, err)) return false;
  }
  return true;
}

bool sample_run(const RunFolder& run, std::string_view table_bytes, const std::string& table_name,
                const ResultTable& table, std::span<const double> lifts,
                const SamplingRequest& request, Uncertainty* uncertainty,
                AdiabaticReport* adiabatic, std::string* err) {
  // A mass error alone is enough: it perturbs the divisor of every sample.
  bool any_error = request.mass_error.has_value();
  for (const CurveFileRead& file : run.files) {
    for (const PointRead& point : file.points)
      any_error = any_error || (point.error && *point.error > 0);
  }
  if (!any_error) {
    *err = fmt::format(
        "{}: no point of its run has a moment error, and no --mass-error is "
        "given: every sample would be the run itself",
        table_name);
    return false;
  }
  CurvePointSource source(run, request);
  return sample_runs(source, table_bytes, table_name, table, lifts, request, uncertainty, adiabatic,
                     err);
}

bool sample_runs(SampleSource& source, std::string_view table_bytes, const std::string& table_name,
                 const ResultTable& table, std::span<const double> lifts,
                 const SamplingRequest& request, Uncertainty* uncertainty,
                 AdiabaticReport* adiabatic, std::string* err) {
  std::string why;
  const auto fail = [err](std::string message) {
    *err = std::move(message);
    return false;
  };
  // Declared in this order, they go in the reverse one: the runs are ended, then the scratch
  // folder is removed, then (after an interrupt) the program ends by the signal.
  InterruptGuard interrupts;
  ScratchFolder scratch;
  if (!scratch.make(&why)) return fail(why);
  // parallel_runs of 0 is treated as 1.
  const std::size_t slots = std::max<std::size_t>(1, request.parallel_runs);
  const auto slot_folder = [&](std::size_t slot) {
    return scratch.path() / fmt::format("run-{}", slot);
  };
  EnginePool pool(request.engine, request.time_limit, interrupts);
  // The table of a run that ended with status 0, into `bytes`; false with the reason in `why`.
  const auto table_of = [&](const std::string& which, std::size_t slot, std::string* bytes) {
    // Checked separately from the read so that a missing table gets its own message, which asks
    // whether the engine is the right program.
    const std::filesystem::path path = slot_folder(slot) / kResultFileName;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
      why = fmt::format(
          "{}: {} ended with exit status 0 but wrote no table {}: is it the quelvar program?",
          which, request.engine.string(), kResultFileName);
      return false;
    }
    if (!companion::read_text_file(path.string(), kTableLimits, bytes, &why)) {
      why = fmt::format("{}: cannot read its table: {}", which, why);
      return false;
    }
    return true;
  };

  // Step 1: the unperturbed copy must give the table itself.
  {
    const std::string which = "the unperturbed copy of the run";
    // Slot 0 is used here and reused by the samples afterwards; write_run_copy removes this table
    // before any sample runs there.
    if (!write_run_copy(slot_folder(0), source.unperturbed_copy(), &why)) return fail(why);
    if (!pool.start(0, slot_folder(0), &why)) return fail(why);
    EngineRunEnd end;
    if (!pool.wait_for_one(&end)) return fail("interrupted");
    if (!end.completed) return fail(run_failure(which, end));
    std::string bytes;
    if (!table_of(which, 0, &bytes)) return fail(why);
    // Compared byte for byte: any difference means the folder's files no longer produce this
    // table.
    if (bytes != table_bytes) {
      return fail(fmt::format(
          "{}: is not the table quelvar makes of its folder's {} and curve files as they are now "
          "(they changed since, or the table is not from them): run quelvar there again",
          table_name, kControlFileName));
    }
  }

  // Step 2: the samples, at most `slots` at a time; results are taken in the order of their
  // index, those that end early waiting in `finished`. The first failure stops the runs still
  // going (the pool's end).
  const Report nominal = compute_report(table, lifts);
  // Each sample's fields are accumulated against the nominal report's fields.
  UncertaintyAccumulator accumulator(table, nominal.fields);
  std::optional<AdiabaticAccumulator> adiabatic_accumulator;
  if (adiabatic != nullptr) adiabatic_accumulator.emplace(*adiabatic, request.seed);
  std::vector<std::size_t> free_slots;
  // Slots are pushed in descending order, so back() hands out slot 0 first. With 3 slots the
  // vector is [2, 1, 0].
  for (std::size_t slot = slots; slot-- > 0;) free_slots.push_back(slot);
  std::map<std::size_t, std::size_t> slot_of;  // sample -> slot
  // Tables of samples that ended ahead of next_to_add, kept until every earlier sample is in.
  std::map<std::size_t, std::pair<ResultTable, std::vector<FieldFigures>>> finished;
  std::size_t next_to_start = 0, next_to_add = 0, done = 0;
  // The copies of the samples next to start, made on threads of their own while the engine runs
  // (a repeated import takes longer than the engine): as many as the runs at once, plus one.
  struct PreparedCopy {
    bool made = false;
    RunCopy files;
    std::string why;
  };
  // If the function returns early, destroying these std::async futures waits for their threads to
  // finish before source goes out of scope.
  std::map<std::size_t, std::future<PreparedCopy>> prepared;
  std::size_t next_to_prepare = 0;
  const auto prepare_ahead = [&] {
    // Prepares through sample next_to_start + slots. Because next_to_start has already been
    // advanced past the sample about to start, that sample's future always exists when it is
    // looked up. For example, with 2 slots, starting sample 0 prepares samples 0 through 3.
    while (next_to_prepare < request.samples && next_to_prepare <= next_to_start + slots) {
      const std::size_t sample = next_to_prepare++;
      prepared.emplace(sample, std::async(std::launch::async, [&source, sample] {
                         PreparedCopy copy;
                         copy.made = source.sample_copy(sample, &copy.files, &copy.why);
                         return copy;
                       }));
    }
  };
  const bool progress = request.show_progress && companion::standard_error_is_a_terminal();
  const auto stop = [&](std::string message) {
    if (progress) clear_progress();
    return fail(std::move(message));
  };

  // Ends when every sample has been added, not merely started. Runs still going are drained by the
  // waits below.
  while (next_to_add < request.samples) {
    while (next_to_start < request.samples && !free_slots.empty()) {
      const std::size_t sample = next_to_start++;
      const std::size_t slot = free_slots.back();
      prepare_ahead();
      const auto ready = prepared.find(sample);
      // Blocks until that sample's copy has been made on its thread.
      PreparedCopy copy = ready->second.get();
      prepared.erase(ready);
      prepare_ahead();
      if (!copy.made) why = copy.why;
      if (!copy.made || !write_run_copy(slot_folder(slot), copy.files, &why) ||
          !pool.start(sample, slot_folder(slot), &why)) {
        return stop(fmt::format("sample {}: {}", sample + 1, why));
      }
      // The slot is taken only after the run has started, so a failure above leaves free_slots
      // unchanged.
      free_slots.pop_back();
      slot_of[sample] = slot;
    }
    EngineRunEnd end;
    if (!pool.wait_for_one(&end)) return stop("interrupted");
    // The tag is the sample index passed to pool.start, which maps back to its slot.
    const std::size_t sample = end.tag;
    const std::size_t slot = slot_of[sample];
    slot_of.erase(sample);
    free_slots.push_back(slot);
    const std::string which = fmt::format("sample {} (seed {})", sample + 1, request.seed);
    if (!end.completed) return stop(run_failure(which, end));
    std::string bytes;
    if (!table_of(which, slot, &bytes)) return stop(why);
    ResultTable sample_table;
    if (TableError fault; !read_result_table(bytes, &sample_table, &fault)) {
      return stop(fmt::format("{}: its table cannot be read: line {}: {}", which, fault.line,
                              fault.message));
    }
    // Each sample's figures are computed for the same lifts as the nominal report, with the
    // nominal fields passed along.
    Report report = compute_report(sample_table, lifts, &nominal.fields);
    finished.emplace(sample, std::make_pair(std::move(sample_table), std::move(report.fields)));
    // Adds every consecutive sample that is ready. For example, if samples 2 and 1 ended before 0,
    // the end of sample 0 adds 0, 1 and 2 in turn.
    for (auto it = finished.find(next_to_add); it != finished.end();
         it = finished.find(next_to_add)) {
      if (!accumulator.add(it->second.first, it->second.second, &why)) {
        return stop(fmt::format("sample {}: {}", next_to_add + 1, why));
      }
      if (adiabatic_accumulator) adiabatic_accumulator->add(next_to_add, it->second.first);
      finished.erase(it);
      ++next_to_add;
    }
    // done counts runs that have ended, which can run ahead of next_to_add.
    ++done;
    if (progress) show_progress(done, request.samples);
  }
  if (progress) clear_progress();
  *uncertainty = accumulator.finish(request.seed, request.mass_error);
  if (adiabatic_accumulator) adiabatic_accumulator->finish(adiabatic);
  return true;
}

}  // namespace quelvar::report
