// quelvar-report: figures of merit, plots, JSON and CSV from a result table.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "companion/input_file.h"
#include "companion/output_file.h"
#include "report/csv_output.h"
#include "report/engine_runs.h"
#include "report/json_output.h"
#include "report/plot.h"
#include "report/report.h"
#include "report/result_table.h"
#include "report/run_folder.h"
#include "report/sampling.h"
#include "report/summary_text.h"

namespace {

using namespace quelvar::report;
namespace companion = quelvar::companion;

constexpr const char* kProgram = "quelvar-report";

#if defined(QUELVAR_REPORT_WITHOUT_PLOTS)
constexpr const char* kPlotHelp =
    "Draw PREFIX-entropy, PREFIX-exponent and PREFIX-peak (not in the Windows build)";
#else
constexpr const char* kPlotHelp = "Draw PREFIX-entropy, PREFIX-exponent and PREFIX-peak";
#endif

int data_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kProgram,
               message.c_str());
  return 2;
}

// An output path must name something: an empty one is a usage error. A plot prefix names three
// to nine files, which standard output cannot hold.
CLI::Validator output_path(bool prefix) {
  return CLI::Validator(
      [prefix](std::string& text) {
        if (text.empty()) return std::string("an empty path names no output");
        if (prefix && text == "-") {
          return std::string(
              "plots are files named after PREFIX: standard output (-) cannot hold them");
        }
        return std::string();
      },
      prefix ? "PREFIX" : "FILE", "output path");
}

// The longest time limit of a run of quelvar: a day.
constexpr double kLongestEngineTimeout = 86400;

// The most samples asked for at once, and the largest relative mass error: beyond 10 % a Gaussian
// draw of the mass is no longer a sound model of a weighing.
constexpr std::size_t kMostSamples = 100000;
constexpr double kLargestMassError = 0.10;

// "0.5%" (percent) or "0.005" (a fraction) as a fraction; empty if it is neither.
std::optional<double> relative_error(const std::string& text) {
  std::string_view digits = text;
  double scale = 1;
  if (!digits.empty() && digits.back() == '%') {
    digits.remove_suffix(1);
    scale = 0.01;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value * scale;
}

// The run behind the table (its folder), sampled; the uncertainty, or exit status 1 with a message.
int add_uncertainty(Report& report, const std::string& table_path, const std::string& table_bytes,
                    const ResultTable& table, const std::vector<double>& lifts,
                    const SamplingRequest& request) {
  const std::filesystem::path shown = std::filesystem::path(table_path).parent_path();
  const RunFolderRead folder = read_run_folder(shown.empty() ? "." : shown, shown.string());
  if (!folder.run) return data_error(folder.error);
  SamplingOutcome outcome = sample_run(*folder.run, table_bytes, table_path, table, lifts, request);
  if (!outcome.uncertainty) return data_error(outcome.error);
  report.uncertainty = std::move(outcome.uncertainty);
  return 0;
}

bool standard_error_is_a_terminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) == 1;
#endif
}

// Where each output goes, checked before any work (companion/output_file.h says how).
struct PlannedOutputs {
  std::optional<companion::OutputTarget> json, csv;
  struct Plot {
    PlotKind kind;
    PlotFormat format;
    companion::OutputTarget target;
  };
  std::vector<Plot> plots;
};

int run(int argc, char** argv) {
  CLI::App app{"Figures of merit and plots of a magnetocaloric result table (-dS_M per field).",
               kProgram};
  app.set_version_flag("--version", fmt::format("{} {}", kProgram, QUELVAR_VERSION));
  std::string table_path = "Quelvar.dat";
  std::string json_path, csv_path, plot_prefix;
  std::vector<std::string> formats;
  std::vector<double> lifts;
  app.add_option("TABLE", table_path, "The result table to read")->capture_default_str();
  app.add_option("--json", json_path,
                 "Write the figures and the exponent table as JSON to FILE (- for standard "
                 "output)")
      ->check(output_path(false))
      ->option_text("FILE");
  app.add_option("--csv", csv_path,
                 "Write the figures as CSV, one row per field, to FILE (- for standard output)")
      ->check(output_path(false))
      ->option_text("FILE");
  auto* plot = app.add_option("--plot", plot_prefix, kPlotHelp)
                   ->check(output_path(true))
                   ->option_text("PREFIX");
  app.add_option("--format", formats, "Plot format, repeatable: png, svg, pdf (default: all three)")
      ->check(CLI::IsMember({"png", "svg", "pdf"}))
      ->needs(plot)
      ->allow_extra_args(false)  // one value per --format, so a table named after it stays a table
      ->option_text("png|svg|pdf");
  app.add_option("--lift", lifts,
                 "Temperature lift in K for the temperature-averaged entropy change, repeatable "
                 "(default: 3 and 10)")
      ->check(CLI::Validator(
          [](std::string& text) {
            double lift = 0;
            // CLI11's number checks let "nan" through; a lift must be a finite positive number.
            if (!CLI::detail::lexical_cast(text, lift) || !std::isfinite(lift) || !(lift > 0)) {
              return fmt::format("{} is not a positive number of kelvin", text);
            }
            return std::string();
          },
          "K > 0", "positive finite lift"))
      ->allow_extra_args(false)
      ->option_text("K");
  std::size_t samples = 0;
  std::uint64_t seed = 1;
  std::string mass_error_text, engine_path;
  auto* sampling =
      app.add_option("--samples", samples,
                     "Run quelvar N times on copies of the table's run (its folder's Quelvar.inp "
                     "and curve files) whose moments are drawn from their standard errors, and "
                     "give the standard deviation of -dS and of every figure")
          ->check(CLI::Range(std::size_t{2}, kMostSamples))
          ->option_text("N");
  app.add_option("--seed", seed, "Seed of the draws (default 1): the same seed, the same result")
      ->needs(sampling)
      ->option_text("S");
  app.add_option("--mass-error", mass_error_text,
                 "Relative standard error of the sample mass, such as 0.5% or 0.005: the divisor "
                 "is drawn from it too, once per sample")
      ->needs(sampling)
      ->check(CLI::Validator(
          [](std::string& text) {
            const auto value = relative_error(text);
            if (!value || !(*value > 0) || !(*value <= kLargestMassError)) {
              return fmt::format("{} is not a relative error above 0 and at most 10%", text);
            }
            return std::string();
          },
          "REL", "relative error"))
      ->option_text("REL");
  app.add_option("--engine", engine_path,
                 "The quelvar program to run: a path, or a name looked up on PATH (default: "
                 "quelvar beside quelvar-report, then on PATH)")
      ->needs(sampling)
      ->option_text("PATH");
  double engine_timeout = 60;
  app.add_option("--engine-timeout", engine_timeout,
                 "Stop a run of quelvar that goes on longer than SECONDS, and the report with it "
                 "(default 60)")
      ->needs(sampling)
      ->check(CLI::Validator(
          [](std::string& text) {
            double seconds = 0;
            if (!CLI::detail::lexical_cast(text, seconds) || !std::isfinite(seconds) ||
                !(seconds > 0) || seconds > kLongestEngineTimeout) {
              return fmt::format("{} is not a number of seconds above 0 and at most a day", text);
            }
            return std::string();
          },
          "SECONDS > 0", "time limit"))
      ->option_text("SECONDS");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kProgram, e.what());
    return 2;
  }
#if defined(QUELVAR_REPORT_WITHOUT_PLOTS)
  if (!plot_prefix.empty()) {
    std::fprintf(stderr,
                 "%s: --plot is not available in the Windows build, which has no cairo to draw "
                 "with; use --json or --csv and plot those, or run --plot on Linux\n",
                 kProgram);
    return 2;
  }
#endif
  if (lifts.empty()) lifts.assign(std::begin(kDefaultLifts), std::end(kDefaultLifts));

  // Every output is checked before any work: a missing or unwritable folder is found now, not
  // after the samples have run.
  std::string error;
  PlannedOutputs outputs;
  std::vector<std::pair<std::string, int>> descriptors;  // option, descriptor written
  const auto plan = [&](const std::string& option, const std::string& path,
                        std::optional<companion::OutputTarget>& target) {
    target.emplace();
    if (!companion::check_output(path, &*target, &error)) return false;
    if (target->kind == companion::OutputKind::descriptor) {
      descriptors.emplace_back(option, target->descriptor);
    }
    return true;
  };
  if (!json_path.empty() && !plan("--json", json_path, outputs.json)) return data_error(error);
  if (!csv_path.empty() && !plan("--csv", csv_path, outputs.csv)) return data_error(error);
  if (descriptors.size() == 2 && descriptors[0].second == descriptors[1].second) {
    return usage_error(fmt::format(
        "--json and --csv both write to descriptor {} ({}): one stream cannot hold both; give "
        "one of them a file",
        descriptors[0].second, descriptors[0].second == 1 ? "standard output" : "the same stream"));
  }
#if !defined(QUELVAR_REPORT_WITHOUT_PLOTS)
  if (!plot_prefix.empty()) {
    if (formats.empty()) formats = {"png", "svg", "pdf"};
    for (const PlotKind kind : {PlotKind::entropy, PlotKind::exponent, PlotKind::peak}) {
      for (const PlotFormat format : {PlotFormat::png, PlotFormat::svg, PlotFormat::pdf}) {
        if (std::find(formats.begin(), formats.end(), plot_format_name(format)) == formats.end()) {
          continue;
        }
        const std::string path =
            fmt::format("{}-{}.{}", plot_prefix, plot_kind_name(kind), plot_format_name(format));
        std::optional<companion::OutputTarget> target;
        if (!plan("--plot", path, target)) return data_error(error);
        outputs.plots.push_back({kind, format, *target});
      }
    }
  }
#endif
  SamplingRequest request;
  if (samples > 0) {
    request.samples = samples;
    request.seed = seed;
    if (!mass_error_text.empty()) request.mass_error = relative_error(mass_error_text);
    if (!engine_path.empty()) {
      if (!resolve_engine(engine_path, &request.engine, &error)) {
        return usage_error("--engine " + error);
      }
    } else if (!find_engine(&request.engine, &error)) {
      return data_error(error + ": give the engine with --engine PATH");
    }
    request.time_limit = std::chrono::milliseconds(std::llround(engine_timeout * 1000));
    request.parallel_runs = available_processors();
    request.show_progress = standard_error_is_a_terminal();
  }

  std::string bytes;
  if (!companion::read_text_file(table_path, kTableLimits, &bytes, &error)) {
    return data_error(fmt::format("{}: cannot read the table: {}", table_path, error));
  }
  const TableReadResult read = read_result_table(bytes);
  if (!read.table) {
    const TableError& fault = read.error;
    const std::string place = fault.column > 0
                                  ? fmt::format("{}:{}:{}", table_path, fault.line, fault.column)
                                  : fmt::format("{}:{}", table_path, fault.line);
    return data_error(fmt::format("{}: {}", place, fault.message));
  }
  const ResultTable& table = *read.table;
  Report report = compute_report(table, lifts);
  if (samples > 0) {
    if (const int status = add_uncertainty(report, table_path, bytes, table, lifts, request);
        status != 0) {
      return status;
    }
  }

  assess_run_transition(report, table, table_path);

  // Every output is made in memory first, then written, so that a failure of one leaves the
  // files already written intact and complete.
  const auto write = [&](const companion::OutputTarget& target, const std::string& content) {
    if (companion::write_output(target, content, &error)) return true;
    data_error(error);
    return false;
  };
  if (outputs.json && !write(*outputs.json, format_json(report, table_path))) return 1;
  if (outputs.csv && !write(*outputs.csv, format_csv(report))) return 1;
#if !defined(QUELVAR_REPORT_WITHOUT_PLOTS)
  for (const PlannedOutputs::Plot& plot_file : outputs.plots) {
    const std::string image = render_plot(plot_file.kind, plot_file.format, table, report, error);
    if (image.empty()) {
      return data_error(fmt::format("{}: cannot draw: {}", plot_file.target.path, error));
    }
    if (!write(plot_file.target, image)) return 1;
  }
#endif
  if (json_path.empty() && csv_path.empty() && plot_prefix.empty()) {
    const std::string summary = format_summary(report, table_path);
    if (std::fwrite(summary.data(), 1, summary.size(), stdout) != summary.size() ||
        std::fflush(stdout) != 0) {
      return data_error("cannot write the summary to standard output");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Text goes out as it does on Linux, lines ended by LF alone, where Windows' C library would
  // make every line end CR LF: the output is the same on both systems.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const int status = run(argc, argv);
#if !defined(QUELVAR_REPORT_WITHOUT_PLOTS)
  release_plot_resources();
#endif
  return status;
}
