// quelvar-import: magnetometer exports in, a run folder for quelvar out.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/system.h"
#include "import/failure.h"
#include "import/importer.h"
#include "import/run/import_summary.h"

namespace {

using namespace quelvar::importer;

// Prefix of every error line, and the name handed to CLI11 and to the version text, so that
// errors, --help and --version all name the program the same way.
constexpr std::string_view kProgram = "quelvar-import";

// CLI11 names only the positionals on the usage line; the required options belong there too, or
// the first line of --help hides that -o DIR must be given.
class UsageWithRequiredOptions : public CLI::Formatter {
 public:
  // Takes CLI11's own usage text and splices the required non-positional options into its first
  // line, where that line ends. With -o being the only required option, the first line gains " -o
  // DIR" after the positionals.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    // With no newline in the usage text, find gives npos and the insert below appends at the very
    // end instead.
    const std::size_t line_end = usage.find('\n');
    std::string required;
    for (const CLI::Option* option : app->get_options([](const CLI::Option* candidate) {
           return candidate->nonpositional() && candidate->get_required();
         })) {
      // The short name with one dash is preferred; an option with only long names is written with
      // two dashes. The type name follows it, which is DIR for -o because of the type_name set
      // where -o is added.
      required += option->get_snames().empty() ? " --" + option->get_lnames().front()
                                               : " -" + option->get_snames().front();
      required += " " + option->get_type_name();
    }
    return usage.insert(line_end == std::string::npos ? usage.size() : line_end, required);
  }
};

// Writes the prefixed message and the --help hint to stderr and returns 2. main returns this for
// every usage refusal, whether it comes from CLI11's parse, from the checks after it, or from an
// ImportFailure of usage kind.
int usage_error(const std::string& message) {
  std::fputs(
      fmt::format("{}: {}\nRun with --help for more information.\n", kProgram, message).c_str(),
      stderr);
  return 2;
}

}  // namespace

// Parses in two stages: CLI11 fills strings and flags, then the second try block converts and
// cross-checks them into ImportOptions. Only when every check passes does run_import run and its
// summary go to stdout. The exit status is 0 on success, help or version, 2 on usage, and
// otherwise the failure's own status.
int main(int argc, char** argv) {
  quelvar::companion::use_binary_standard_streams();
  CLI::App app{
      "Reads magnetometer exports (or plain delimited text) and writes a run folder for quelvar: "
      "Quelvar.inp and one curve file per field, so that quelvar run there writes minus the "
      "isothermal entropy change in J kg^-1 K^-1.",
      std::string(kProgram)};
  app.formatter(std::make_shared<UsageWithRequiredOptions>());
  app.set_version_flag("--version", fmt::format("{} {}", kProgram, QUELVAR_VERSION));
  // Options are written -o and --output on every system; on Windows /data/run1.dat is a file.
  app.allow_windows_style_options(false);

  ImportOptions options;
  // Options that need conversion or validation are read as raw strings first. An empty string
  // means the option was not given, and each check below uses that to decide whether to act at
  // all.
  std::string output, mass, field_unit, moment_unit, direction, fields, grid, bins;
  app.add_option("FILE", options.files, "export or text files to read")->required();
  app.add_option("-o,--output", output, "folder to write the run into (created when missing)")
      ->type_name("DIR")
      ->required();
  app.add_option("--mass", mass,
                 "sample mass with its unit, 12.5mg or 0.0125g (overrides the file's)");
  app.add_option("--moment-column", options.columns.moment,
                 "moment column: title or number from 1");
  app.add_option("--temperature-column", options.columns.temperature,
                 "temperature column (kelvin): title or number from 1");
  app.add_option("--field-column", options.columns.field, "field column: title or number from 1");
  app.add_option("--field-unit", field_unit, "unit of the field column: oe, koe, t or a/m");
  app.add_option("--moment-unit", moment_unit,
                 "unit of the moment column: emu, am2, emu/g, am2/kg, or per volume a/m or "
                 "emu/cm3 (with --density)");
  std::string density, rows;
  app.add_option("--density", density,
                 "the sample's density, 7.6g/cm3 or 7600kg/m3: for a moment per volume, and for "
                 "--demag or --shape");
  bool matrix = false;
  auto* matrix_flag =
      app.add_flag("--matrix", matrix,
                   "the files are grid tables: one axis along the first row, the other down the "
                   "first column (--rows), the moment in the cells");
  auto* rows_option = app.add_option(
      "--rows", rows, "what the first column of a --matrix table holds: temperature or field");
  // Together the two needs() calls make --matrix and --rows require each other, so CLI11 refuses
  // either one alone as a parse error.
  matrix_flag->needs(rows_option);
  rows_option->needs(matrix_flag);
  // A grid table has no columns to name, so any of the three column choices given with --matrix is
  // refused during parsing.
  for (const char* column : {"--temperature-column", "--field-column", "--moment-column"}) {
    matrix_flag->excludes(app.get_option(column));
  }
  app.add_option("--direction", direction,
                 "warming or cooling: which sweeps to use where a field has both; both: the run "
                 "of the warming sweeps, the cooling sweeps' jumps beside it (every field swept "
                 "both ways)");
  app.add_flag("--isotherms", options.isotherms,
               "the files hold M(H) isotherms: make M(T) curves at --fields from them");
  app.add_option("--fields", fields, "fields in tesla, comma-separated (0.5,1,2)");
  app.add_option("--grid", grid,
                 "temperature grid START:STEP:END in kelvin, or focus (at the data's spacing, "
                 "on the transition)");
  app.add_option("--bins", bins,
                 "how sweeps of more than 50 points are averaged: arc-length (default: narrow "
                 "bins where the curve bends, over the grid) or uniform (equal widths)");
  app.add_flag("--smooth", options.smooth,
               "smooth each raw curve before binning (penalised fit, weight by cross-validation)");
  app.add_flag("--force", options.force, "replace an existing Quelvar.inp in the output folder");
  std::string hc_unit, molar_mass, hc_mass;
  app.add_option("--heat-capacity", options.heat_capacity_file,
                 "the sample's zero-field heat capacity: a calorimeter export or plain text; "
                 "written as heat_capacity.dat for the adiabatic temperature change")
      ->type_name("FILE");
  app.add_option("--hc-temperature-column", options.heat_capacity.temperature_column,
                 "temperature column of a plain heat-capacity file (kelvin): title or number");
  app.add_option("--hc-column", options.heat_capacity.value_column,
                 "heat-capacity column of a plain heat-capacity file: title or number");
  app.add_option("--hc-unit", hc_unit, "unit of that column: j/kg/k, j/mol/k or uj/k");
  app.add_option("--molar-mass", molar_mass, "molar mass in g/mol, for a heat capacity in j/mol/k");
  app.add_option("--heat-capacity-mass", hc_mass,
                 "mass of the piece in the calorimeter, 8.1mg (default: the run's mass)");

  std::string demag, shape;
  app.add_option("--demag", demag,
                 "demagnetising factor N (SI, 0 to 1) of the sample, with --density: the "
                 "isotherms, or sweeps at 4 fields or more, stand at mu0 H_int = mu0 H - mu0 N "
                 "rho M");
  app.add_option("--shape", shape,
                 "the sample's shape for N instead of --demag: sphere, box:A,B,C (mm, field along "
                 "A) or cylinder:D,L (mm, field along the axis)");

  // CLI11 signals --help and --version by throwing. Both print to stdout and exit 0 without
  // running the import.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::fputs(fmt::format("{}\n", version.what()).c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());
  }

  // Conversions come before the checks that rely on them: the demagnetising block further down
  // dereferences the density parsed here. Converters that refuse by throwing ImportFailure land in
  // the catch at the end.
  try {
    options.output = output;
    if (!mass.empty()) options.mass_grams = mass_option_grams(mass);
    if (!field_unit.empty()) {
      options.columns.field_unit = parse_field_unit(field_unit);
      if (!options.columns.field_unit) {
        return usage_error(
            fmt::format("--field-unit {}: choose {}", field_unit, kFieldUnitChoices));
      }
    }
    if (!moment_unit.empty()) {
      options.columns.moment_unit = parse_moment_unit(moment_unit);
      if (!options.columns.moment_unit) {
        return usage_error(
            fmt::format("--moment-unit {}: choose {}", moment_unit, kMomentUnitChoices));
      }
    }
    if (!density.empty()) options.columns.density_g_per_cm3 = density_option_g_per_cm3(density);
    if (matrix) {
      if (rows == "temperature") {
        options.columns.grid_rows = GridRows::temperature;
        if (options.isotherms) {
          return usage_error(
              "--isotherms with --matrix --rows temperature: the columns of such a table are "
              "M(T) curves; a table of isotherms has its fields down the first column (--rows "
              "field)");
        }
      } else if (rows == "field") {
        // Each column is an isotherm, M(H) at one temperature.
        options.columns.grid_rows = GridRows::field;
        // --matrix --rows field turns isotherms on even without --isotherms, whereas --rows
        // temperature refuses --isotherms outright.
        options.isotherms = true;
      } else {
        return usage_error(fmt::format("--rows {}: choose temperature or field", rows));
      }
    }
    if (!direction.empty()) {
      if (direction == "warming") {
        options.direction = Direction::warming;
      } else if (direction == "cooling") {
        options.direction = Direction::cooling;
      } else if (direction == "both") {
        // "both" still gives the run a single direction, warming. both_directions asks for the
        // cooling curves as well, but only for their jumps.
        options.direction = Direction::warming;
        options.both_directions = true;
      } else {
        return usage_error(
            fmt::format("--direction {}: choose warming, cooling or both", direction));
      }
    }
    if (!bins.empty()) {
      if (bins == "arc-length") {
        options.bins = BinRule::arc_length;
      } else if (bins == "uniform") {
        options.bins = BinRule::uniform;
      } else {
        return usage_error(fmt::format("--bins {}: choose arc-length or uniform", bins));
      }
    }
    if (!fields.empty()) {
      options.fields_tesla = parse_field_list(fields);
    }
    if (!hc_unit.empty()) {
      options.heat_capacity.unit = parse_heat_capacity_unit(hc_unit);
      if (!options.heat_capacity.unit) {
        return usage_error(fmt::format("--hc-unit {}: choose j/kg/k, j/mol/k or uj/k", hc_unit));
      }
    }
    if (!molar_mass.empty()) {
      const std::optional<double> grams_per_mole = parse_number(molar_mass);
      // The negated comparison also refuses NaN, because NaN > 0 is false, and isfinite refuses
      // infinity. For example, "0" and "-3" are refused while "157.25" is accepted.
      if (!grams_per_mole || !(*grams_per_mole > 0.0) || !std::isfinite(*grams_per_mole)) {
        return usage_error(
            fmt::format("--molar-mass {}: give the molar mass in g/mol, as in 157.25", molar_mass));
      }
      options.heat_capacity.molar_mass = grams_per_mole;
    }
    if (!hc_mass.empty()) options.heat_capacity.mass_grams = mass_option_grams(hc_mass);
    // The heat-capacity sub-options only describe that file. Without --heat-capacity, every one of
    // them that was given is named in a single refusal, with verb and pronoun agreeing. One gives
    // "--hc-unit describes … leave it out"; two give "--hc-unit, --molar-mass describe … leave
    // them out".
    if (options.heat_capacity_file.empty()) {
      std::vector<std::string_view> given;
      for (const auto& [option, value] :
           {std::pair<std::string_view, const std::string*>{
                "--hc-temperature-column", &options.heat_capacity.temperature_column},
            {"--hc-column", &options.heat_capacity.value_column},
            {"--hc-unit", &hc_unit},
            {"--molar-mass", &molar_mass},
            {"--heat-capacity-mass", &hc_mass}}) {
        if (!value->empty()) given.push_back(option);
      }
      if (!given.empty()) {
        return usage_error(fmt::format(
            "{} describe{} the file of --heat-capacity, which is not given: give it too, or "
            "leave {} out",
            fmt::join(given, ", "), given.size() == 1 ? "s" : "",
            given.size() == 1 ? "it" : "them"));
      }
    }
    // "focus" is matched as a keyword first, so it never reaches parse_grid. Any other non-empty
    // text must parse as START:STEP:END, or it is refused.
    if (grid == "focus") {
      options.grid_focus = true;
    } else if (!grid.empty()) {
      options.grid = parse_grid(grid);
      if (!options.grid) {
        return usage_error(
            fmt::format("--grid {}: give START:STEP:END in kelvin, as in "
                        "250:1:320, or focus",
                        grid));
      }
    }
    if (!demag.empty() && !shape.empty()) {
      return usage_error("--demag and --shape both give N: give one of them");
    }
    // This guarantees that density_g_per_cm3 has been set by the time the block below dereferences
    // it.
    if ((!demag.empty() || !shape.empty()) && density.empty()) {
      return usage_error(fmt::format(
          "{} needs --density, the sample's density (as 7.9g/cm3): the correction is mu0 N rho M",
          demag.empty() ? "--shape" : "--demag"));
    }
    if (!demag.empty() || !shape.empty()) {
      DemagnetisingRequest request;
      // One density for both its uses: g/cm3 here, kg/m3 in the correction.
      request.density = *options.columns.density_g_per_cm3 * 1000.0;
      options.columns.density_also_for_correction = true;
      if (!demag.empty()) {
        const std::optional<double> factor = parse_number(demag);
        // Written as a negated range test so that NaN is refused too. Both ends, 0 and 1, are
        // accepted.
        if (!factor || !(*factor >= 0.0 && *factor <= 1.0)) {
          return usage_error(
              fmt::format("--demag {}: give the demagnetising factor N, from 0 to 1 (SI)", demag));
        }
        request.factor = factor;
      } else {
        request.shape = shape;
        // The returned factor is discarded here; the call serves only to surface an unknown or
        // malformed shape.
        shape_factor(shape);  // refused now, before any reading
      }
      options.demagnetising = request;
    }
    // run_import writes the folder. The summary is given the output text as typed, not the
    // converted path.
    const ImportResult result = run_import(options);
    std::fputs(summary_text(result, output).c_str(), stdout);
    return 0;
  } catch (const ImportFailure& failure) {
    // A usage-kind failure from the converters or from run_import gets the same hint and status 2
    // as CLI11's own errors. Any other failure prints only the prefixed message and exits with
    // that failure's status.
    if (failure.kind() == FailureKind::usage) return usage_error(failure.what());
    std::fputs(fmt::format("{}: {}\n", kProgram, failure.what()).c_str(), stderr);
    return failure.exit_status();
  }
}
