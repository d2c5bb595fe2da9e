// What the report's command line asks for, and the one shape in which a report fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/run_state.h"

namespace quelvar::report {

// What the command line asks for; an empty path asks for no such output.
struct ReportOptions {
  std::string table_path = kResultFileName;
  std::string json_path;                  // "-" is standard output
  std::string csv_path;                   // "-" is standard output
  std::string html_path;                  // the page (html_page.h); "-" is standard output
  std::string plot_prefix;                // PREFIX-entropy.png and so on
  std::vector<std::string> plot_formats;  // of "png", "svg", "pdf"; empty: all three
  std::vector<double> lifts;              // K, each finite and positive; empty: kDefaultLifts
  // Sampling, when `samples` is not 0 (at least 2 then).
  std::size_t samples = 0;
  std::uint64_t seed = 1;
  std::optional<double> mass_error;  // relative, as a fraction
  bool reuse_samples = false;  // keep the spread in the run's folder, and reuse it (kept_samples.h)
  std::string engine;          // as given by the user; empty: found beside this program
  double engine_timeout_seconds = 60;
  // The zero-field heat capacity (heat_capacity.dat's format) for the adiabatic temperature
  // change; empty: the table's folder's heat_capacity.dat when there is one.
  std::string heat_capacity_path;
  std::string adiabatic_csv_path;  // dT_ad, T and one column per field; "-" is standard output
  // g/mol: gives the Curie-Weiss mu_eff of the isotherm analysis (isotherms.dat beside the table).
  std::optional<double> molar_mass;
  // --compare: the tables of several runs, each reported as `table_path` would be, and one
  // comparison of them instead of a report (run_comparison.h); `table_path` is then not read.
  std::vector<std::string> compare_tables;
  std::vector<std::string> labels;      // one per compared table; empty: the run folders' names
  std::optional<double> compare_field;  // T; empty: the highest field common to all tables
};

// Why no report was made: the message (without the program's name), and whether the command line
// asked for what cannot be done (a usage error, exit status 2) rather than the data or the system
// failing (exit status 1).
struct ReportError {
  std::string message;
  bool usage = false;
};

}  // namespace quelvar::report
