// quelvar-report: figures of merit, plots, JSON and CSV from a result table.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/system.h"
#include "report/plots/drawing.h"
#include "report/run_comparison.h"
#include "report/run_report.h"

namespace {

using quelvar::report::ReportError;
using quelvar::report::ReportOptions;

// The name that begins every error message and the --version line.
constexpr const char* kProgram = "quelvar-report";

// The help text of --plot. In a build where can_draw() is false, kNoPlotsHelp is appended to it.
constexpr const char* kPlotHelp =
    "Draw PREFIX-entropy, -entropy-map, -exponent, -peak and -cooling-power; with --compare "
    "PREFIX-compare-peak, -compare-rcp and -compare-entropy";
// What --help adds to kPlotHelp in a build that draws nothing.
constexpr const char* kNoPlotsHelp = " (not in the Windows build)";

// An output path must name something: an empty one is a usage error. A plot prefix names three
// to nine files, which standard output cannot hold.
CLI::Validator output_path(bool prefix) {
  // The validator returns an empty string to accept the text, and otherwise the message that CLI11
  // reports as a parse error. The value's name shows as PREFIX for --plot and as FILE for the
  // other outputs.
  return CLI::Validator(
      [prefix](std::string& text) {
        if (text.empty()) return std::string("an empty path names no output");
        // Only a prefix refuses "-": for --json, --csv, --html and --adiabatic-csv, "-" means
        // standard output.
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
  // Worked: "0.5%" loses its percent sign, parses as 0.5 and is scaled by 0.01 to 0.005. "0.005"
  // parses as it is with scale 1.
  std::string_view digits = text;
  double scale = 1;
  if (!digits.empty() && digits.back() == '%') {
    digits.remove_suffix(1);
    scale = 0.01;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Text left over after the number, as in "0.5x" or "5%%", leaves `end` short of the view's end
  // and is refused. An empty view, such as "%" alone, is refused too. A negative value parses here
  // and is refused by the validator of --mass-error.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value * scale;
}

// The command line into `options`; -1 when the report is to be made, else the exit status.
int parse_command_line(int argc, char** argv, ReportOptions* options) {
  CLI::App app{"Figures of merit and plots of a magnetocaloric result table (-dS_M per field).",
               kProgram};
  // --version prints the program's name and QUELVAR_VERSION, and exits through app.exit.
  app.set_version_flag("--version", fmt::format("{} {}", kProgram, QUELVAR_VERSION));
  // When TABLE is not given, the positional keeps ReportOptions' default (kResultFileName), which
  // --help shows. The pointer lets --compare exclude it.
  auto* table = app.add_option("TABLE", options->table_path, "The result table to read")
                    ->capture_default_str();
  app.add_option("--json", options->json_path,
                 "Write the figures and the exponent table as JSON to FILE (- for standard "
                 "output)")
      ->check(output_path(false))
      ->option_text("FILE");
  app.add_option("--csv", options->csv_path,
                 "Write the figures as CSV, one row per field, to FILE (- for standard output)")
      ->check(output_path(false))
      ->option_text("FILE");
  app.add_option("--html", options->html_path,
                 "Write the report as one self-contained HTML page to FILE (- for standard "
                 "output): the run's origin, the verdict, the figures of merit, every plot inline "
                 "and every note; with --compare the comparison's page")
      ->check(output_path(false))
      ->option_text("FILE");
  // expected(1, -1) takes one or more tables. excludes(table) makes a positional TABLE given with
  // --compare a usage error.
  auto* compare =
      app.add_option("--compare", options->compare_tables,
                     "Compare the runs of these result tables (each a run's Quelvar.dat), each "
                     "reported as alone: one summary, --csv with a sample column, --json with one "
                     "object per sample, --plot PREFIX-compare-peak, -compare-rcp and "
                     "-compare-entropy")
          ->excludes(table)
          ->expected(1, -1)
          ->option_text("TABLE...");
  // Each --label takes one value, so several labels are given as --label a --label b. They are
  // matched to the tables in order.
  app.add_option("--label", options->labels,
                 "The name of a sample of --compare, once per table in the same order (default: "
                 "the name of each table's run folder)")
      ->needs(compare)
      ->allow_extra_args(false)
      ->option_text("NAME");
  app.add_option("--compare-field", options->compare_field,
                 "The field of the summary's columns and of PREFIX-compare-entropy (default: the "
                 "highest field common to all tables)")
      ->needs(compare)
      ->check(CLI::Validator(
          [](std::string& text) {
            double field = 0;
            // Both `!std::isfinite` and `!(field > 0)` are true for NaN, so "nan" is refused; "0",
            // negative values and infinities are refused as well.
            if (!CLI::detail::lexical_cast(text, field) || !std::isfinite(field) || !(field > 0)) {
              return fmt::format("{} is not a positive field in tesla", text);
            }
            return std::string();
          },
          "B > 0", "positive finite field"))
      ->option_text("B");
  // The pointer is kept so that --compare can exclude --heat-capacity.
  auto* heat_capacity =
      app.add_option("--heat-capacity", options->heat_capacity_path,
                     "The zero-field heat capacity (heat_capacity.dat of quelvar-import) for the "
                     "adiabatic temperature change (default: heat_capacity.dat beside TABLE)")
          ->check(CLI::ExistingFile)
          ->option_text("FILE");
  // The pointer is kept so that --compare can exclude --adiabatic-csv.
  auto* adiabatic_csv =
      app.add_option("--adiabatic-csv", options->adiabatic_csv_path,
                     "Write dT_ad at every temperature as CSV, T and one column per field, to FILE "
                     "(- for standard output)")
          ->check(output_path(false))
          ->option_text("FILE");
  // A comparison reads each run's own heat_capacity.dat: one file cannot be every sample's.
  compare->excludes(heat_capacity)->excludes(adiabatic_csv);
  app.add_option("--molar-mass", options->molar_mass,
                 "Molar mass in g/mol of the formula unit, for the effective moment of the "
                 "Curie-Weiss fit (isotherm analysis, isotherms.dat beside TABLE)")
      ->check(CLI::Validator(
          [](std::string& text) {
            double grams = 0;
            // The same test as for --compare-field: a finite, strictly positive number, so "nan",
            // "inf" and 0 are refused.
            if (!CLI::detail::lexical_cast(text, grams) || !std::isfinite(grams) || !(grams > 0)) {
              return fmt::format("{} is not a positive molar mass in g/mol", text);
            }
            return std::string();
          },
          "G > 0", "positive molar mass"))
      ->option_text("G");
  // --plot is still parsed in a build that cannot draw. It is refused after parsing, so the user
  // gets the reason rather than an unknown option.
  auto* plot = app.add_option("--plot", options->plot_prefix,
                              quelvar::report::can_draw() ? std::string(kPlotHelp)
                                                          : std::string(kPlotHelp) + kNoPlotsHelp)
                   ->check(output_path(true))
                   ->option_text("PREFIX");
  // needs(plot) makes --format without --plot a parse error. CLI::IsMember refuses any value but
  // png, svg and pdf.
  app.add_option("--format", options->plot_formats,
                 "Plot format, repeatable: png, svg, pdf (default: all three)")
      ->check(CLI::IsMember({"png", "svg", "pdf"}))
      ->needs(plot)
      ->allow_extra_args(false)  // one value per --format, so a table named after it stays a table
      ->option_text("png|svg|pdf");
  app.add_option("--lift", options->lifts,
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
  // --mass-error is read into text first because ReportOptions holds a fraction. The validator
  // checks the text, and the text is converted once parsing has succeeded.
  std::string mass_error_text;
  // CLI::Range keeps N between 2 and kMostSamples. The pointer lets --seed, --mass-error,
  // --reuse-samples, --engine and --engine-timeout require --samples.
  auto* sampling =
      app.add_option("--samples", options->samples,
                     "Repeat the table's run N times on draws of its noise and give the standard "
                     "deviation of -dS and of every figure: each sample draws the export's "
                     "readings and repeats the import (import.json beside the table, its exports "
                     "unchanged), else draws the moments of the curve files, and runs quelvar")
          ->check(CLI::Range(std::size_t{2}, kMostSamples))
          ->option_text("N");
  app.add_option("--seed", options->seed,
                 "Seed of the draws (default 1): the same seed, the same result")
      ->needs(sampling)
      ->option_text("S");
  app.add_option("--mass-error", mass_error_text,
                 "Relative standard error of the sample mass, such as 0.5% or 0.005: the divisor "
                 "is drawn from it too, once per sample")
      ->needs(sampling)
      ->check(CLI::Validator(
          [](std::string& text) {
            const auto value = relative_error(text);
            // Worked: "0.5%" gives 0.005, which is accepted. "20%" gives 0.2, above
            // kLargestMassError, and is refused. "0" and "-1%" fail the test `> 0`.
            if (!value || !(*value > 0) || !(*value <= kLargestMassError)) {
              return fmt::format("{} is not a relative error above 0 and at most 10%", text);
            }
            return std::string();
          },
          "REL", "relative error"))
      ->option_text("REL");
  app.add_flag("--reuse-samples", options->reuse_samples,
               "Keep the spread of the samples in the run's folder (samples.json) and take it from "
               "there, without running quelvar again, while the run, the table, the heat capacity, "
               "the lifts and N, --seed and --mass-error are the same")
      ->needs(sampling);
  app.add_option("--engine", options->engine,
                 "The quelvar program to run: a path, or a name looked up on PATH (default: "
                 "quelvar beside quelvar-report, then on PATH)")
      ->needs(sampling)
      ->option_text("PATH");
  app.add_option("--engine-timeout", options->engine_timeout_seconds,
                 "Stop a run of quelvar that goes on longer than SECONDS, and the report with it "
                 "(default 60)")
      ->needs(sampling)
      ->check(CLI::Validator(
          [](std::string& text) {
            double seconds = 0;
            // The limit must lie in (0, 86400] seconds: NaN, 0 and anything longer than a day are
            // refused.
            if (!CLI::detail::lexical_cast(text, seconds) || !std::isfinite(seconds) ||
                !(seconds > 0) || seconds > kLongestEngineTimeout) {
              return fmt::format("{} is not a number of seconds above 0 and at most a day", text);
            }
            return std::string();
          },
          "SECONDS > 0", "time limit"))
      ->option_text("SECONDS");
  // Help and version exit through app.exit, which prints them and returns its status. Any other
  // parse error is printed to standard error with exit status 2.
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
  // This is checked after parsing, so the message names the build as the cause, with exit status 2
  // as for a usage error.
  if (!options->plot_prefix.empty() && !quelvar::report::can_draw()) {
    std::fprintf(stderr,
                 "%s: --plot is not available in the Windows build, which has no cairo to draw "
                 "with; use --json or --csv and plot those, or run --plot on Linux\n",
                 kProgram);
    return 2;
  }
  // The validator already accepted this text, so relative_error yields a value here. When the
  // option is absent, mass_error stays empty.
  if (!mass_error_text.empty()) options->mass_error = relative_error(mass_error_text);
  // -1 tells main to go on and make the report.
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  quelvar::companion::use_binary_standard_streams();
  ReportOptions options;
  int status = parse_command_line(argc, argv, &options);
  // status is negative only when parsing asked for a report. Help, version and usage errors go
  // straight to the release of plot resources with their own status.
  if (status < 0) {
    ReportError err;
    status = 0;
    // A non-empty compare_tables chooses the comparison; otherwise the single report of table_path
    // is made.
    const bool made = options.compare_tables.empty()
                          ? quelvar::report::run_report(options, &err)
                          : quelvar::report::run_comparison(options, &err);
    if (!made) {
      std::fprintf(stderr,
                   err.usage ? "%s: %s\nRun with --help for more information.\n" : "%s: %s\n",
                   kProgram, err.message.c_str());
      // Exit status 1 is for a failure of the data or the system, and 2 for a usage error, as
      // ReportError's `usage` says.
      status = err.usage ? 2 : 1;
    }
  }
  // The font caches live for the whole process: freed once, after the last plot.
  quelvar::report::release_plot_resources();
  return status;
}
