#include "report/run_report.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <utility>

#include "companion/byte_text.h"
#include "companion/heat_capacity_file.h"
#include "companion/input_file.h"
#include "companion/output_file.h"
#include "import/run/import_record.h"
#include "import/run/isotherms_file.h"
#include "report/analysis/first_order_adiabatic.h"
#include "report/analysis/first_stretch.h"
#include "report/analysis/report.h"
#include "report/analysis/transition_order.h"
#include "report/analysis/uncertainty.h"
#include "report/inputs/isotherms_file.h"
#include "report/inputs/run_copy.h"
#include "report/inputs/run_extra_files.h"
#include "report/inputs/run_origin.h"
#include "report/inputs/table_file.h"
#include "report/outputs/csv_output.h"
#include "report/outputs/json_output.h"
#include "report/outputs/output_check.h"
#include "report/outputs/summary_text.h"
#include "report/plots/drawing.h"
#include "report/sampling/engine_runs.h"
#include "report/sampling/import_samples.h"
#include "report/sampling/isotherm_samples.h"
#include "report/sampling/kept_samples.h"
#include "report/sampling/sampling.h"

namespace quelvar::report {
namespace {

// One output the user asked for: the option that asked, where it goes (checked before any work),
// and how its bytes are made once the report is known.
struct PlannedOutput {
  std::string option;
  companion::OutputTarget target;
  std::function<bool(const ResultTable&, const Report&, std::string* bytes, std::string* err)> make;
};

bool data_failure(std::string message, ReportError* err) {
  *err = {std::move(message), false};
  return false;
}

bool usage_failure(std::string message, ReportError* err) {
  *err = {std::move(message), true};
  return false;
}

// Where the run's heat capacity is: --heat-capacity, else the table's folder's heat_capacity.dat
// (`beside`), which may not be there.
std::filesystem::path heat_capacity_path(const ReportOptions& options, bool* beside) {
  namespace fs = std::filesystem;
  *beside = options.heat_capacity_path.empty();
  if (!*beside) return options.heat_capacity_path;
  return fs::path(options.table_path).parent_path() / companion::kHeatCapacityFileName;
}

// Whether the report will have a heat capacity (one that cannot be read fails the report later).
bool has_heat_capacity(const ReportOptions& options) {
  bool beside = false;
  const std::filesystem::path path = heat_capacity_path(options, &beside);
  std::error_code error;
  return !beside || std::filesystem::is_regular_file(path, error);
}

// Every output is checked before any work (output_check.h): a missing or unwritable folder is
// found now, not after the samples have run.
bool plan_outputs(const ReportOptions& options, std::vector<PlannedOutput>* outputs,
                  ReportError* err) {
  std::vector<CheckedOutput> checked;
  const auto add = [&](const std::string& option, const std::string& path, auto make) {
    if (!check_planned_output(option, path, &checked, err)) return false;
    outputs->push_back({option, checked.back().target, std::move(make)});
    return true;
  };
  const auto text = [](auto format) {
    return [format](const ResultTable&, const Report& report, std::string* bytes, std::string*) {
      *bytes = format(report);
      return true;
    };
  };
  if (!options.json_path.empty() &&
      !add("--json", options.json_path, text([&options](const Report& report) {
             return format_json(report, options.table_path);
           }))) {
    return false;
  }
  if (!options.csv_path.empty() && !add("--csv", options.csv_path, text(format_csv))) return false;
  if (!options.html_path.empty() &&
      !add("--html", options.html_path,
           [&options](const ResultTable& table, const Report& report, std::string* bytes,
                      std::string* why) {
             PageFacts facts = page_facts();
             if (!report_page_figures(table, report, &facts.figures, why)) return false;
             const std::filesystem::path folder =
                 std::filesystem::path(options.table_path).parent_path();
             *bytes = format_html_page(report, options.table_path, read_run_origin(folder), facts);
             return true;
           })) {
    return false;
  }
  if (!options.adiabatic_csv_path.empty() &&
      !add("--adiabatic-csv", options.adiabatic_csv_path,
           [](const ResultTable&, const Report& report, std::string* bytes, std::string* why) {
             if (!report.adiabatic) {
               *why =
                   "--adiabatic-csv: no heat capacity: give --heat-capacity FILE, or import "
                   "the run with quelvar-import --heat-capacity";
               return false;
             }
             *bytes = format_adiabatic_csv(*report.adiabatic);
             return true;
           })) {
    return false;
  }
  if (!options.plot_prefix.empty() && can_draw()) {
    std::error_code error;
    const bool with_isotherms = std::filesystem::is_regular_file(
        std::filesystem::path(options.table_path).parent_path() / importer::kIsothermsFileName,
        error);
    for (const PlotKind kind : report_plot_kinds(has_heat_capacity(options), with_isotherms)) {
      for (const PlotFile& file :
           plot_files(options.plot_prefix, options.plot_formats, {plot_kind_name(kind)})) {
        const auto draw = [kind, file](const ResultTable& table, const Report& report,
                                       std::string* bytes, std::string* why) {
          if (render_plot(kind, file.format, table, report, bytes, why)) return true;
          *why = fmt::format("{}: cannot draw: {}", file.path, *why);
          return false;
        };
        if (!add("--plot", file.path, draw)) return false;
      }
    }
  }
  return true;
}

// The folder of the run behind the table.
std::filesystem::path run_folder_of(const std::string& table_path) {
  const std::filesystem::path parent = std::filesystem::path(table_path).parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// The heat capacity of the run: --heat-capacity, else the table's folder's heat_capacity.dat when
// there is one, which must be bound to the run beside it (inputs/run_extra_files.h).
bool attach_heat_capacity(const ReportOptions& options, const ResultTable& table, Report* report,
                          ReportError* err) {
  namespace fs = std::filesystem;
  const fs::path folder = run_folder_of(options.table_path);
  bool beside = false;
  const fs::path path = heat_capacity_path(options, &beside);
  std::error_code error;
  if (beside && !fs::exists(fs::symlink_status(path, error))) return true;
  std::string why;
  std::vector<companion::HeatCapacityPoint> points;
  if (!read_heat_capacity(path, beside ? &folder : nullptr, &points, &why)) {
    return data_failure(why, err);
  }
  HeatCapacity heat_capacity;
  for (const companion::HeatCapacityPoint& point : points) {
    heat_capacity.temperatures.push_back(point.temperature);
    heat_capacity.values.push_back(point.value);
    heat_capacity.sigmas.push_back(point.sigma);
  }
  if (heat_capacity.temperatures.back() <= table.temperatures.front() ||
      heat_capacity.temperatures.front() >= table.temperatures.back()) {
    return data_failure(
        fmt::format("{}: the heat capacity covers {:g} K to {:g} K and the table {:g} K to {:g} "
                    "K: they do not overlap, so no dT_ad can be given",
                    path.string(), heat_capacity.temperatures.front(),
                    heat_capacity.temperatures.back(), table.temperatures.front(),
                    table.temperatures.back()),
        err);
  }
  report->adiabatic = compute_adiabatic_report(table, std::move(heat_capacity), path.string());
  return true;
}

// The jumps of the moment in the run's transitions.dat (read through inputs/, checked against the
// run), empty when there is none; read before the samples, so that a file that is not the run's
// stops the report before the work.
bool read_transitions(const std::string& table_path,
                      std::optional<std::vector<companion::CurveTransition>>* transitions,
                      std::vector<companion::CurveTransition>* other_direction, ReportError* err) {
  std::vector<companion::CurveTransition> read;
  bool present = false;
  std::string why;
  if (!read_run_transitions(run_folder_of(table_path), &read, &present, &why, other_direction)) {
    return data_failure(why, err);
  }
  if (present) *transitions = std::move(read);
  return true;
}

// The analysis of the run's isotherms when isotherms.dat is beside the table (an import with
// --isotherms writes it), bound to its run as transitions.dat is: read before the samples, so that
// a file that is not the run's stops the report before the work.
bool attach_isotherms(const ReportOptions& options, Report* report, ReportError* err) {
  const std::filesystem::path folder = run_folder_of(options.table_path);
  std::vector<MeasuredIsotherm> isotherms, falling;
  bool present = false, falling_present = false;
  std::string why;
  if (!read_run_isotherms(folder, importer::kIsothermsFileName, &isotherms, &present, &why) ||
      !read_run_isotherms(folder, importer::kIsothermsFallingFileName, &falling, &falling_present,
                          &why)) {
    return data_failure(why, err);
  }
  if (!present) return true;
  report->isotherm_analysis = analyse_isotherms(isotherms, report->exponent, options.molar_mass);
  if (falling_present) {
    report->isotherm_analysis->hysteresis = analyse_hysteresis(isotherms, falling, report->fields);
  }
  return true;
}

}  // namespace

PageFacts page_facts() {
  PageFacts facts;
  facts.program = fmt::format("quelvar-report {}", QUELVAR_VERSION);
  facts.date = fmt::format("{:%Y-%m-%d %H:%M} UTC", fmt::gmtime(std::time(nullptr)));
  if (!can_draw()) {
    facts.no_figures_note =
        "This build of quelvar-report has no cairo to draw with (the Windows build): the page "
        "holds no figures. Everything else is complete; quelvar-report --html on Linux adds them.";
  }
  return facts;
}

bool report_page_figures(const ResultTable& table, const Report& report,
                         std::vector<PageFigure>* figures, std::string* err) {
  figures->clear();
  if (!can_draw()) return true;
  for (const PlotKind kind :
       report_plot_kinds(report.adiabatic.has_value(), report.isotherm_analysis.has_value())) {
    std::string svg;
    if (!render_plot(kind, PlotFormat::svg, table, report, &svg, err)) {
      *err = fmt::format("--html: cannot draw the {} plot: {}", plot_kind_name(kind), *err);
      return false;
    }
    figures->push_back({plot_kind_title(kind), std::move(svg)});
  }
  return true;
}

// The engine and the limits of its runs; the draws themselves are the seed's.
bool plan_sampling(const ReportOptions& options, SamplingRequest* request, ReportError* err) {
  request->samples = options.samples;
  request->seed = options.seed;
  request->mass_error = options.mass_error;
  std::string why;
  if (!options.engine.empty()) {
    if (!resolve_engine(options.engine, &request->engine, &why)) {
      return usage_failure("--engine " + why, err);
    }
  } else if (!find_engine(&request->engine, &why)) {
    return data_failure(why + ": give the engine with --engine PATH", err);
  }
  request->time_limit =
      std::chrono::milliseconds(std::llround(options.engine_timeout_seconds * 1000));
  request->parallel_runs = available_processors();
  request->show_progress = true;
  return true;
}

namespace {

// A smoothed run's figures corrected by the samples' shift, and the peak interval with its peak:
// its ends are found from the same smoothed rows as the peak, so they move by the peak's shift.
// Then the interval is widened by the peak's sigma.
void settle_sampled_figures(Report* report) {
  const Uncertainty& uncertainty = *report->uncertainty;
  if (uncertainty.figures_corrected) correct_figures_by_shift(uncertainty, &report->fields);
  for (std::size_t k = 0; uncertainty.figures_corrected && k < report->first_stretch.size() &&
                          k < uncertainty.field_sigmas.size();
       ++k) {
    std::optional<std::array<double, 2>>& interval = report->first_stretch[k].peak_interval;
    const std::optional<double>& shift = uncertainty.field_sigmas[k].shift.peak;
    if (!interval || !shift) continue;
    (*interval)[0] -= *shift;
    (*interval)[1] -= *shift;
  }
  widen_peak_intervals(uncertainty, &report->first_stretch);
}

// The run behind the table (its folder), sampled.
bool add_uncertainty(const ReportOptions& options, const SamplingRequest& request,
                     const std::string& table_bytes, const ResultTable& table,
                     std::span<const double> lifts, Report* report, std::string* err) {
  const std::filesystem::path shown = std::filesystem::path(options.table_path).parent_path();
  const std::filesystem::path folder = shown.empty() ? "." : shown;
  Uncertainty uncertainty;
  AdiabaticReport* adiabatic = report->adiabatic ? &*report->adiabatic : nullptr;
  // The exports' readings when the run's import can be repeated as it was (import_samples.h),
  // else the curve points, saying why.
  ImportSamples from_import(request);
  std::string not_from_import;
  const bool repeats_import = from_import.load(folder, &not_from_import);
  // The isotherms' figures need no engine: each sample's draw of the readings is analysed as the
  // run's own isotherms are.
  if (report->isotherm_analysis && report->isotherm_analysis->isotherms > 0) {
    IsothermAnalysis& analysis = *report->isotherm_analysis;
    if (repeats_import) {
      IsothermSigmas sigmas;
      if (!sample_isotherm_sigmas(from_import, request.samples, report->exponent,
                                  options.molar_mass, &sigmas, err)) {
        return false;
      }
      analysis.sigma = sigmas;
    } else {
      analysis.sigma_reason = fmt::format(
          "no sigma: the samples cannot draw the isotherms' readings again ({})", not_from_import);
    }
  }
  RunFolder run;
  if ((!repeats_import || options.reuse_samples) &&
      !read_run_folder(folder, shown.string(), &run, err)) {
    return false;
  }
  nlohmann::json key;
  const std::filesystem::path kept = folder / kKeptSamplesFileName;
  if (options.reuse_samples && !check_kept_samples_file(kept, err)) return false;
  if (options.reuse_samples) {
    const std::filesystem::path record = folder / importer::kImportRecordFileName;
    if (!kept_samples_key(run, folder / kControlFileName, repeats_import ? &record : nullptr,
                          table_bytes, request, lifts, adiabatic, &key, err)) {
      return false;
    }
    if (load_kept_samples(kept, key, table, lifts, &uncertainty, adiabatic)) {
      report->uncertainty = std::move(uncertainty);
      settle_sampled_figures(report);
      return true;
    }
  }
  if (repeats_import) {
    if (!sample_runs(from_import, table_bytes, options.table_path, table, lifts, request,
                     &uncertainty, adiabatic, err)) {
      return false;
    }
    uncertainty.scope = kScopeImport;
    uncertainty.noise = from_import.replay().noise_origin();
    // Sweeps smoothed (draws around the run's smoothed readings, import_replay.h), not isotherms.
    uncertainty.figures_corrected =
        !from_import.replay().centre().empty() && !from_import.replay().isotherms();
  } else {
    std::fputs(companion::visible_text(
                   fmt::format("quelvar-report: the samples draw the run's curve points, not the "
                               "exports' readings: {}\n",
                               not_from_import))
                   .c_str(),
               stderr);
    if (!sample_run(run, table_bytes, options.table_path, table, lifts, request, &uncertainty,
                    adiabatic, err)) {
      return false;
    }
    uncertainty.scope = kScopeCurvePoints;
    uncertainty.scope_reason = not_from_import;
  }
  if (options.reuse_samples && !keep_samples(kept, key, uncertainty, adiabatic, err)) return false;
  report->uncertainty = std::move(uncertainty);
  settle_sampled_figures(report);
  return true;
}

// The run's record (import.json) says whether --direction kept one direction of an export that
// holds both; a record of another run (its digest is not the control file's) says nothing.
void label_hysteresis(const std::string& table_path, TransitionAssessment& transition) {
  namespace fs = std::filesystem;
  const fs::path parent = fs::path(table_path).parent_path();
  const fs::path folder = parent.empty() ? fs::path(".") : parent;
  std::string record_text, digest, why;
  importer::ImportRecord record;
  if (!companion::read_text_file((folder / importer::kImportRecordFileName).string(),
                                 kRunFileLimits, &record_text, &why) ||
      !importer::parse_import_record(record_text, &record, &why) ||
      !read_run_digest(folder, &digest, &why) || digest != record.run_digest ||
      !record.other_direction_left_out || !record.options.direction) {
    return;
  }
  label_one_direction(transition, std::string(importer::direction_name(*record.options.direction)));
}

// The run's record (import.json) says whether the import smoothed its curves; a record of another
// run says nothing.
bool run_was_smoothed(const std::string& table_path) {
  namespace fs = std::filesystem;
  const fs::path parent = fs::path(table_path).parent_path();
  const fs::path folder = parent.empty() ? fs::path(".") : parent;
  std::string record_text, digest, why;
  importer::ImportRecord record;
  return companion::read_text_file((folder / importer::kImportRecordFileName).string(),
                                   kRunFileLimits, &record_text, &why) &&
         importer::parse_import_record(record_text, &record, &why) &&
         read_run_digest(folder, &digest, &why) && digest == record.run_digest &&
         record.options.smooth;
}

}  // namespace

bool report_of_table(const ReportOptions& options, const SamplingRequest& request,
                     ResultTable* table, Report* report, ReportError* err) {
  std::string bytes, why;
  if (!companion::read_text_file(options.table_path, kTableLimits, &bytes, &why)) {
    return data_failure(fmt::format("{}: cannot read the table: {}", options.table_path, why), err);
  }
  if (TableError fault; !read_result_table(bytes, table, &fault)) {
    return data_failure(fault.located(options.table_path), err);
  }
  std::vector<double> lifts = options.lifts;
  if (lifts.empty()) lifts.assign(std::begin(kDefaultLifts), std::end(kDefaultLifts));
  *report = compute_report(*table, lifts);
  if (!attach_heat_capacity(options, *table, report, err)) return false;
  std::optional<std::vector<companion::CurveTransition>> transitions;
  std::vector<companion::CurveTransition> other_direction;
  if (!read_transitions(options.table_path, &transitions, &other_direction, err)) return false;
  if (!attach_isotherms(options, report, err)) return false;
  if (options.samples > 0 &&
      !add_uncertainty(options, request, bytes, *table, lifts, report, &why)) {
    return data_failure(why, err);
  }
  // The order of the transition, from the jumps and the exponent (with its samples).
  report->transition = assess_transition(
      *table, *report, transitions,
      transitions ? std::string()
                  : fmt::format("no {} beside the table (a run that quelvar-import made has one): "
                                "the verdict rests on n(T, H) alone",
                                companion::kTransitionsFileName));
  if (report->transition && report->transition->verdict == "first") {
    // The jump counted once needs the run's curves as the engine read them.
    const std::filesystem::path shown = std::filesystem::path(options.table_path).parent_path();
    std::optional<RunFolder> run(std::in_place);
    if (!read_run_folder(shown.empty() ? "." : shown, shown.string(), &*run, &why)) run.reset();
    add_jump_counted_entropy(*report->transition, *table, run, why, lifts);
    // dT_ad across the jump, with the latent heat a calorimeter's C_p misses.
    if (report->adiabatic) {
      apply_first_order_adiabatic(*table, *report->transition, *report->adiabatic);
    }
    withdraw_peak_intervals(&report->first_stretch);
  }
  // A peak the rectangle from 0 T cannot hold has no interval from the first stretch either.
  if (report->transition) {
    for (std::size_t k = 0;
         k < report->first_stretch.size() && k < report->transition->peak_reasons.size(); ++k) {
      if (report->transition->peak_reasons[k].empty()) continue;
      report->first_stretch[k].peak_interval.reset();
      report->first_stretch[k].interval_reason = kSteepFirstStepIntervalReason;
    }
  }
  if (run_was_smoothed(options.table_path))
    withdraw_smoothed_edge_intervals(&report->first_stretch);
  if (report->transition) label_hysteresis(options.table_path, *report->transition);
  // An import of both directions: the run's curves warming, the cooling sweeps' jumps beside.
  if (report->transition && transitions && !transitions->empty() &&
      transitions->front().direction == companion::SweepDirection::warming &&
      !other_direction.empty()) {
    label_both_directions(*report->transition, other_direction);
  }
  // The net refrigerant capacity stands on the field's RC, and falls with it.
  if (report->transition && report->isotherm_analysis && report->isotherm_analysis->hysteresis &&
      report->isotherm_analysis->hysteresis->net) {
    NetRefrigerantCapacity& net = *report->isotherm_analysis->hysteresis->net;
    for (std::size_t f = 0; f < report->fields.size(); ++f) {
      if (report->fields[f].field == net.field && f < report->transition->peak_unreliable.size()) {
        net.rc_no_result = report->transition->peak_unreliable[f];
      }
    }
  }
  return true;
}

bool run_report(const ReportOptions& options, ReportError* err) {
  // Step 1: everything that can be checked before the work.
  std::vector<PlannedOutput> outputs;
  if (!plan_outputs(options, &outputs, err)) return false;
  SamplingRequest request;
  if (options.samples > 0 && !plan_sampling(options, &request, err)) return false;

  // Step 2: the table and its report.
  ResultTable table;
  Report report;
  if (!report_of_table(options, request, &table, &report, err)) return false;
  std::string why;

  // Step 3: every output is made in memory first, then written, so that a failure of one leaves
  // the files already written intact and complete.
  for (const PlannedOutput& output : outputs) {
    std::string content;
    if (!output.make(table, report, &content, &why) ||
        !companion::write_output(output.target, content, &why)) {
      return data_failure(why, err);
    }
  }
  if (std::none_of(outputs.begin(), outputs.end(), [](const PlannedOutput& output) {
        return writes_standard_output(output.target);
      })) {
    // Paths are bytes: shown, never cut (companion/byte_text.h).
    const std::string summary = companion::visible_text(format_summary(report, options.table_path));
    if (std::fwrite(summary.data(), 1, summary.size(), stdout) != summary.size() ||
        std::fflush(stdout) != 0) {
      return data_failure("cannot write the summary to standard output", err);
    }
  }
  return true;
}

}  // namespace quelvar::report
