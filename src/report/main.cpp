// quelvar-report: figures of merit, plots, JSON and CSV from a result table.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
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

#include "report/csv_output.h"
#include "report/json_output.h"
#include "report/output_file.h"
#include "report/plot.h"
#include "report/report.h"
#include "report/result_table.h"
#if !defined(QUELVAR_REPORT_WITHOUT_SAMPLES)
#include "report/engine_runs.h"
#include "report/run_folder.h"
#include "report/sampling.h"
#endif
#include "report/summary_text.h"

namespace {

using namespace quelvar::report;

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

#if !defined(QUELVAR_REPORT_WITHOUT_SAMPLES)
// The run behind the table (its folder), sampled; the uncertainty, or exit status 1 with a message.
int add_uncertainty(Report& report, const std::string& table_path, const std::string& table_bytes,
                    const ResultTable& table, const std::vector<double>& lifts,
                    SamplingRequest request, const std::string& engine_path) {
  const std::filesystem::path shown = std::filesystem::path(table_path).parent_path();
  const RunFolderRead folder = read_run_folder(shown.empty() ? "." : shown, shown.string());
  if (!folder.run) return data_error(folder.error);
  if (!engine_path.empty()) {
    request.engine = engine_path;
  } else {
    std::string why;
    const auto engine = find_engine(why);
    if (!engine) return data_error(why + ": give the engine with --engine PATH");
    request.engine = *engine;
  }
  request.parallel_runs = available_processors();
  request.show_progress = isatty(STDERR_FILENO) == 1;
  SamplingOutcome outcome = sample_run(*folder.run, table_bytes, table_path, table, lifts, request);
  if (!outcome.uncertainty) return data_error(outcome.error);
  report.uncertainty = std::move(outcome.uncertainty);
  return 0;
}
#endif

int run(int argc, char** argv) {
  CLI::App app{"Figures of merit and plots of a magnetocaloric result table (-dS_M per field).",
               kProgram};
  app.set_version_flag("--version", fmt::format("{} {}", kProgram, QUELVAR_VERSION));
  std::string table_path = "Quelvar.dat";
  std::string json_path, csv_path, plot_prefix;
  std::vector<std::string> formats;
  std::vector<double> lifts;
  app.add_option("TABLE", table_path, "The result table to read")->capture_default_str();
  app.add_option("--json", json_path, "Write the figures and the exponent table as JSON to FILE")
      ->option_text("FILE");
  app.add_option("--csv", csv_path, "Write the figures as CSV, one row per field, to FILE")
      ->option_text("FILE");
  auto* plot = app.add_option("--plot", plot_prefix, kPlotHelp)->option_text("PREFIX");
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
                 "The quelvar program to run (default: quelvar beside quelvar-report, then on "
                 "PATH)")
      ->needs(sampling)
      ->check(CLI::ExistingFile)
      ->option_text("PATH");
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
#if defined(QUELVAR_REPORT_WITHOUT_SAMPLES)
  if (samples > 0) {
    std::fprintf(stderr,
                 "%s: --samples is not available in the Windows build, which does not run "
                 "quelvar from the report; run --samples on Linux\n",
                 kProgram);
    return 2;
  }
#endif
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

  std::string bytes, error;
  if (!read_whole_file(table_path, bytes, error)) {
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
#if !defined(QUELVAR_REPORT_WITHOUT_SAMPLES)
  if (samples > 0) {
    SamplingRequest request;
    request.samples = samples;
    request.seed = seed;
    if (!mass_error_text.empty()) request.mass_error = relative_error(mass_error_text);
    if (const int status =
            add_uncertainty(report, table_path, bytes, table, lifts, request, engine_path);
        status != 0) {
      return status;
    }
  }
#endif

  // Every output is made in memory first, then written, so that a failure of one leaves the
  // files already written intact and complete.
  const auto write = [&](const std::string& path, const std::string& content) {
    const std::string failure = write_file_atomically(path, content);
    if (failure.empty()) return true;
    data_error(fmt::format("{}: cannot write: {}", path, failure));
    return false;
  };
  if (!json_path.empty() && !write(json_path, format_json(report, table_path))) return 1;
  if (!csv_path.empty() && !write(csv_path, format_csv(report))) return 1;
#if !defined(QUELVAR_REPORT_WITHOUT_PLOTS)
  if (!plot_prefix.empty()) {
    std::vector<PlotFormat> chosen;
    if (formats.empty()) formats = {"png", "svg", "pdf"};
    for (const PlotFormat format : {PlotFormat::png, PlotFormat::svg, PlotFormat::pdf}) {
      if (std::find(formats.begin(), formats.end(), plot_format_name(format)) != formats.end()) {
        chosen.push_back(format);
      }
    }
    for (const PlotKind kind : {PlotKind::entropy, PlotKind::exponent, PlotKind::peak}) {
      for (const PlotFormat format : chosen) {
        const std::string path =
            fmt::format("{}-{}.{}", plot_prefix, plot_kind_name(kind), plot_format_name(format));
        const std::string image = render_plot(kind, format, table, report, error);
        if (image.empty()) return data_error(fmt::format("{}: cannot draw: {}", path, error));
        if (!write(path, image)) return 1;
      }
    }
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
