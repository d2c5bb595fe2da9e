// From a generated export of the mean-field ferromagnet to quelvar's table: the entropy change
// between 1 T and 5 T within 15 K of the transition (at least 15 grid temperatures, 2 K apart on
// the sweeps' grid) agrees with the model's exact value within 3 %.
// Differences between two nonzero fields are compared because the first field's rectangle from
// zero field is the integration's own approximation.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

#include "companion/heat_capacity_file.h"
#include "companion/run_binding.h"
#include "import/import_testing.h"

namespace quelvar::importer {
namespace {

using testing::read_file;
using testing::run_program;
using testing::source_path;
using testing::TemporaryFolder;

struct Table {
  std::vector<double> fields;
  std::vector<std::vector<double>> rows;  // temperature, then one value per field
};

Table read_table(const std::string& text) {
  Table table;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::istringstream header(line);
  std::string word;
  header >> word;  // T/B
  for (double field; header >> field;) table.fields.push_back(field);
  while (std::getline(in, line)) {
    std::istringstream values(line);
    std::vector<double> row;
    for (double v; values >> v;) row.push_back(v);
    if (!row.empty()) table.rows.push_back(row);
  }
  return table;
}

// The model's -dS(0 -> 5 T) - -dS(0 -> 1 T) at each temperature, from examples/mean_field.
std::vector<double> model_difference(const std::vector<double>& temperatures,
                                     const TemporaryFolder& folder) {
  std::ostringstream code;
  code << "import sys; sys.path.insert(0, '" << source_path("examples/mean_field")
       << "'); import model\n"
       << "for t in [";
  for (double t : temperatures) code << t << ",";
  code << "]: print(repr(model.minus_entropy_change(t, 5.0) - model.minus_entropy_change(t, "
          "1.0)))\n";
  const auto run = run_program("python3", {"-c", code.str()}, folder.path());
  EXPECT_EQ(run.exit_status, 0) << run.error;
  std::vector<double> values;
  std::istringstream in(run.output);
  for (double v; in >> v;) values.push_back(v);
  return values;
}

// The generator and the model are Python; a Windows without Python (a bare Wine prefix) cannot
// run them, and the tests that need them say so instead of failing.
bool python_runs(const TemporaryFolder& folder) {
  return run_program("python3", {"--version"}, folder.path()).exit_status == 0;
}

// Whether the run folder's `file` is bound to the run beside it (companion/run_binding.h).
bool bound_to_its_run(const std::filesystem::path& run, const std::string& file) {
  std::string digest, why;
  const companion::TextLimits limits = {std::size_t{1} << 22, std::size_t{1} << 22, ""};
  return companion::read_run_digest(run, "Quelvar.inp", limits, &digest, &why) &&
         companion::bound_to_run(read_file(run / file), digest, &why);
}

void check_against_model(const std::string& kind, const std::vector<std::string>& options) {
  TemporaryFolder folder;
  if (!python_runs(folder)) GTEST_SKIP() << "python3 does not run here";
  const auto generated = run_program(
      "python3", {source_path("examples/export/generate.py"), kind, "export.dat"}, folder.path());
  ASSERT_EQ(generated.exit_status, 0) << generated.error;
  std::vector<std::string> arguments = {"export.dat", "-o", "run"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const auto imported = run_program(QUELVAR_IMPORT_BINARY, arguments, folder.path());
  ASSERT_EQ(imported.exit_status, 0) << imported.error;
  const auto computed = run_program(QUELVAR_BINARY, {}, folder.path() / "run");
  ASSERT_EQ(computed.exit_status, 0) << computed.error;

  if (kind == "isotherms") {
    // Every reading of the 46 rising branches (0 to 5 T in 21 steps) kept, bound to the run's
    // content, each moment per mass the export's emu over its 12.5 mg.
    std::istringstream kept(read_file(folder.path() / "run" / "isotherms.dat"));
    std::string line;
    std::size_t rows = 0;
    while (std::getline(kept, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      double t = 0, applied = 0, internal = 0, m = 0;
      ASSERT_TRUE(words >> t >> applied >> internal >> m) << line;
      EXPECT_EQ(applied, internal) << line;
      if (rows == 20) {  // 250 K at 5 T: the model's moment within the export's noise
        EXPECT_NEAR(t, 250.0, 0.02);
        EXPECT_NEAR(applied, 5.0, 1e-4);
        EXPECT_NEAR(m, 148.44, 0.05);
      }
      ++rows;
    }
    EXPECT_EQ(rows, 46u * 21u);
    EXPECT_TRUE(bound_to_its_run(folder.path() / "run", "isotherms.dat"));
  }
  const Table table = read_table(read_file(folder.path() / "run" / "Quelvar.dat"));
  size_t one = 0, five = 0;
  for (size_t i = 0; i < table.fields.size(); ++i) {
    if (table.fields[i] == 1.0) one = i + 1;
    if (table.fields[i] == 5.0) five = i + 1;
  }
  ASSERT_TRUE(one > 0 && five > 0);
  std::vector<double> temperatures, differences;
  for (const auto& row : table.rows) {
    if (std::fabs(row[0] - 293.0) <= 15.0) {  // around the transition at 293 K
      temperatures.push_back(row[0]);
      differences.push_back(row[five] - row[one]);
    }
  }
  ASSERT_GE(temperatures.size(), 15u);
  const std::vector<double> expected = model_difference(temperatures, folder);
  ASSERT_EQ(expected.size(), temperatures.size());
  for (size_t i = 0; i < temperatures.size(); ++i) {
    EXPECT_NEAR(differences[i] / expected[i], 1.0, 0.03)
        << kind << " at " << temperatures[i] << " K: " << differences[i] << " against the model's "
        << expected[i];
  }
  if (kind == "isotherms") {
    // The run imported again from sweeps keeps no isotherms: the old run's isotherms.dat goes
    // with it, rather than stand beside a run it does not describe.
    const auto again =
        run_program(QUELVAR_IMPORT_BINARY,
                    {source_path("examples/export/ferromagnet_sweeps.dat"), "-o", "run", "--force"},
                    folder.path());
    ASSERT_EQ(again.exit_status, 0) << again.error;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "run" / "isotherms.dat"));
  }
}

TEST(EndToEnd, TemperatureSweepsAgreeWithTheModel) { check_against_model("sweeps", {}); }

TEST(EndToEnd, IsothermsAgreeWithTheModel) { check_against_model("isotherms", {"--isotherms"}); }

// Smoothing the M(T) curves made from isotherms (one point per isotherm, 46 of them) keeps them
// on the model: the data are nearly exact, so cross-validation must smooth next to nothing.
TEST(EndToEnd, SmoothedIsothermsAgreeWithTheModel) {
  check_against_model("isotherms", {"--isotherms", "--smooth"});
}

TEST(EndToEnd, BundledHeatCapacityIsTheGeneratorsOutputInBothEncodings) {
  TemporaryFolder folder;
  if (!python_runs(folder)) GTEST_SKIP() << "python3 does not run here";
  const std::string generate = source_path("examples/export/generate.py");
  for (const char* micro : {"latin-1", "utf-8"}) {
    const auto generated = run_program(
        "python3", {generate, "heat-capacity", "hc.dat", "--micro", micro}, folder.path());
    ASSERT_EQ(generated.exit_status, 0) << generated.error;
    const std::string text = read_file(folder.path() / "hc.dat");
    EXPECT_NE(text.find(std::string(micro) == std::string("utf-8") ? "Samp HC (\xC2\xB5J/K)"
                                                                   : "Samp HC (\xB5J/K)"),
              std::string::npos)
        << micro;
    if (std::string(micro) == "latin-1") {
      EXPECT_TRUE(text == read_file(source_path("examples/export/ferromagnet_heat_capacity.dat")));
    }
  }
}

// The heat capacity goes into the run folder beside the run, bound to it as transitions.dat is;
// the options that describe it need it, a second import replaces it with the run, and one
// without a heat capacity removes it (and any other file of the old run's).
TEST(EndToEnd, HeatCapacityIsWrittenBesideTheRun) {
  TemporaryFolder folder;
  const std::vector<std::string> import = {
      source_path("examples/export/ferromagnet_sweeps.dat"), "--heat-capacity",
      source_path("examples/export/ferromagnet_heat_capacity.dat"), "-o", "run"};
  const auto imported = run_program(QUELVAR_IMPORT_BINARY, import, folder.path());
  ASSERT_EQ(imported.exit_status, 0) << imported.error;
  EXPECT_NE(imported.output.find("heat capacity: "), std::string::npos) << imported.output;
  EXPECT_NE(imported.output.find(": 251 points at zero field from 149.961 K to 399.96 K"),
            std::string::npos)
      << imported.output;
  EXPECT_NE(imported.output.find("3 at other fields"), std::string::npos) << imported.output;
  EXPECT_NE(imported.output.find("with heat_capacity.dat in run"), std::string::npos);

  std::vector<companion::HeatCapacityPoint> points;
  std::string err;
  ASSERT_TRUE(companion::parse_heat_capacity_file(
      read_file(folder.path() / "run" / "heat_capacity.dat"), &points, &err))
      << err;
  EXPECT_EQ(points.size(), 251u);
  EXPECT_TRUE(bound_to_its_run(folder.path() / "run", "heat_capacity.dat"));
  EXPECT_TRUE(bound_to_its_run(folder.path() / "run", "transitions.dat"));
  // 2713.52 µJ/K over 12.5 mg at 149.961 K.
  EXPECT_NEAR(points.front().value, 2713.52e-6 / 12.5e-6, 1e-9);

  std::vector<std::string> again = import;
  again.push_back("--force");
  again.push_back("--grid");
  again.push_back("250:1:330");
  ASSERT_EQ(run_program(QUELVAR_IMPORT_BINARY, again, folder.path()).exit_status, 0);
  ASSERT_TRUE(companion::parse_heat_capacity_file(
      read_file(folder.path() / "run" / "heat_capacity.dat"), &points, &err));
  EXPECT_TRUE(bound_to_its_run(folder.path() / "run", "heat_capacity.dat"));
  EXPECT_TRUE(bound_to_its_run(folder.path() / "run", "transitions.dat"));

  // Replaced without a heat capacity: the old run's heat_capacity.dat and samples.json go with it.
  testing::write_file(folder.path() / "run" / "samples.json", "{}");
  ASSERT_EQ(
      run_program(QUELVAR_IMPORT_BINARY,
                  {source_path("examples/export/ferromagnet_sweeps.dat"), "-o", "run", "--force"},
                  folder.path())
          .exit_status,
      0);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "run" / "heat_capacity.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "run" / "samples.json"));
  EXPECT_TRUE(bound_to_its_run(folder.path() / "run", "transitions.dat"));

  const auto stray = run_program(QUELVAR_IMPORT_BINARY,
                                 {source_path("examples/export/ferromagnet_sweeps.dat"),
                                  "--hc-unit", "j/kg/k", "--heat-capacity-mass", "8mg", "-o", "x"},
                                 folder.path());
  EXPECT_EQ(stray.exit_status, 2);
  EXPECT_NE(stray.error.find("--hc-unit, --heat-capacity-mass describe the file of "
                             "--heat-capacity, which is not given: give it too"),
            std::string::npos)
      << stray.error;
}

TEST(EndToEnd, BundledExportIsTheGeneratorsOutput) {
  TemporaryFolder folder;
  if (!python_runs(folder)) GTEST_SKIP() << "python3 does not run here";
  const auto generated =
      run_program("python3", {source_path("examples/export/generate.py"), "sweeps", "export.dat"},
                  folder.path());
  ASSERT_EQ(generated.exit_status, 0) << generated.error;
  EXPECT_TRUE(read_file(folder.path() / "export.dat") ==
              read_file(source_path("examples/export/ferromagnet_sweeps.dat")));
}

// --smooth on sweeps of 800 points with noise of 1 % of the largest moment, ten seeds: the noise's
// RMS error in -dS(0->5 T) - -dS(0->1 T) near the transition at most half of binning's alone, the
// 5 T peak lowered by at most 1.5 %, and exact data unchanged to 1e-6 relative. The script prints
// its figures (examples/noise/validate_smoothing.py measures with more seeds).
TEST(EndToEnd, SmoothingHalvesTheNoiseAndLeavesExactDataAlone) {
  TemporaryFolder folder;
  if (!python_runs(folder)) GTEST_SKIP() << "python3 does not run here";
  const auto checked = run_program(
      "python3",
      {source_path("examples/noise/validate_smoothing.py"), ".", "--seeds", "10", "--check",
       "--import-binary", QUELVAR_IMPORT_BINARY, "--quelvar-binary", QUELVAR_BINARY},
      folder.path());
  EXPECT_EQ(checked.exit_status, 0) << checked.output << checked.error;
  EXPECT_NE(checked.output.find("RMS error of D"), std::string::npos) << checked.output;
}

}  // namespace
}  // namespace quelvar::importer

namespace quelvar::importer {
namespace {

// The table's column at `field` (T).
std::vector<double> column(const Table& table, double field) {
  std::vector<double> values;
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    if (std::fabs(table.fields[i] - field) > 1e-6) continue;
    for (const auto& row : table.rows) values.push_back(row[i + 1]);
  }
  return values;
}

// A sphere of the mean-field magnet (N = 1/3, 7.9 g/cm3) measured in applied fields up to 2 T:
// corrected by its shape, its run is that of the same magnet measured without a demagnetising
// field, within 1 % near the transition; --demag 0.3333333 gives the sphere's within 0.1 %;
// --shape without --density is refused, naming it.
TEST(EndToEnd, DemagnetisedSphereIsTheMagnetWithoutItsDemagnetisingField) {
  TemporaryFolder folder;
  if (!python_runs(folder)) GTEST_SKIP() << "python3 does not run here";
  const std::vector<std::string> common = {"--noise",      "0",    "--field-max", "2",
                                           "--field-step", "0.05", "--step",      "1"};
  const auto generate = [&](const std::string& file, std::vector<std::string> extra) {
    std::vector<std::string> arguments = {source_path("examples/export/generate.py"), "isotherms",
                                          file};
    arguments.insert(arguments.end(), common.begin(), common.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto generated = run_program("python3", arguments, folder.path());
    ASSERT_EQ(generated.exit_status, 0) << generated.error;
  };
  generate("sphere.dat", {"--demag", "0.3333333333333333", "--density", "7900"});
  generate("bare.dat", {});
  const auto table_of = [&](const std::string& file, const std::string& run,
                            std::vector<std::string> extra) {
    std::vector<std::string> arguments = {file, "--isotherms", "--fields", "0.5,1", "-o", run};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto imported = run_program(QUELVAR_IMPORT_BINARY, arguments, folder.path());
    EXPECT_EQ(imported.exit_status, 0) << imported.error;
    if (run == "sphere") {
      EXPECT_NE(imported.output.find("demagnetising correction: N = 0.333333 (--shape sphere), "
                                     "density 7900 kg/m3, largest correction 0.35"),
                std::string::npos)
          << imported.output;
    }
    const auto computed = run_program(QUELVAR_BINARY, {}, folder.path() / run);
    EXPECT_EQ(computed.exit_status, 0) << computed.error;
    return read_table(read_file(folder.path() / run / "Quelvar.dat"));
  };
  const Table bare = table_of("bare.dat", "bare", {});
  const Table sphere =
      table_of("sphere.dat", "sphere", {"--shape", "sphere", "--density", "7.9g/cm3"});
  const Table factor =
      table_of("sphere.dat", "factor", {"--demag", "0.3333333", "--density", "7900kg/m3"});
  const Table uncorrected = table_of("sphere.dat", "uncorrected", {});
  ASSERT_EQ(bare.rows.size(), sphere.rows.size());
  double worst_uncorrected = 0.0;
  for (const double field : {0.5, 1.0}) {
    const std::vector<double> want = column(bare, field), got = column(sphere, field),
                              by_factor = column(factor, field), raw = column(uncorrected, field);
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t r = 0; r < want.size(); ++r) {
      if (std::fabs(bare.rows[r][0] - 293.0) > 10.0) continue;
      EXPECT_NEAR(got[r] / want[r], 1.0, 0.01) << field << " T, " << bare.rows[r][0] << " K";
      EXPECT_NEAR(by_factor[r] / got[r], 1.0, 0.001) << field << " T, " << bare.rows[r][0] << " K";
      worst_uncorrected = std::max(worst_uncorrected, std::fabs(raw[r] / want[r] - 1.0));
    }
  }
  // Without the correction the sphere is far off: the test can tell.
  EXPECT_GT(worst_uncorrected, 0.05);

  // The internal fields of isotherms.dat: the model's moment at each is the reading's.
  std::istringstream kept(read_file(folder.path() / "sphere" / "isotherms.dat"));
  std::ostringstream code;
  code << std::setprecision(17) << "import sys; sys.path.insert(0, '"
       << source_path("examples/mean_field") << "'); import model\nworst = 0\nfor t, h, m in [";
  std::string line;
  std::size_t checked = 0;
  while (std::getline(kept, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    double t = 0, applied = 0, internal = 0, m = 0;
    words >> t >> applied >> internal >> m;
    if (internal > 0.05 && ++checked % 7 == 0)
      code << "(" << t << "," << internal << "," << m << "),";
  }
  // The field at which the model has the reading's moment, by the model's slope dM/dH: within
  // 2e-4 T of the internal field written.
  code << "]:\n  dm = (model.moment_per_mass(t, h + 1e-4) - model.moment_per_mass(t, h - 1e-4)) / "
          "2e-4\n"
       << "  worst = max(worst, abs(model.moment_per_mass(t, h) - m) / dm)\nprint(worst)\n";
  const auto checked_run = run_program("python3", {"-c", code.str()}, folder.path());
  ASSERT_EQ(checked_run.exit_status, 0) << checked_run.error;
  EXPECT_LT(std::stod(checked_run.output), 2e-4) << checked_run.output;

  const auto refused =
      run_program(QUELVAR_IMPORT_BINARY,
                  {"sphere.dat", "--isotherms", "--shape", "sphere", "-o", "x"}, folder.path());
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_NE(refused.error.find("--shape needs --density"), std::string::npos) << refused.error;
}

}  // namespace
}  // namespace quelvar::importer

namespace quelvar::importer {
namespace {

// The same sphere measured in warming sweeps at twelve applied fields, 0.25 T to 3 T: corrected,
// each temperature's moments interpolated across the fields at the internal fields 1 T and 2 T,
// its run is that of the magnet swept at 1 T and 2 T without a demagnetising field, within 1 %
// near the transition (0.05 % measured); --demag 0.3333333 gives the sphere's within 0.1 %, and
// uncorrected the sphere is 8 % off. Three fields are too few to interpolate across, and an
// internal field that the highest sweep does not reach at every temperature is not extrapolated.
TEST(EndToEnd, DemagnetisedSphereSweptAtFixedFieldsIsTheMagnetWithout) {
  TemporaryFolder folder;
  if (!python_runs(folder)) GTEST_SKIP() << "python3 does not run here";
  const auto generate = [&](const std::string& file, std::vector<std::string> extra) {
    std::vector<std::string> arguments = {source_path("examples/export/generate.py"), "sweeps",
                                          file, "--noise", "0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto generated = run_program("python3", arguments, folder.path());
    ASSERT_EQ(generated.exit_status, 0) << generated.error;
  };
  generate("sphere.dat", {"--fields", "0.25,0.5,0.75,1,1.25,1.5,1.75,2,2.25,2.5,2.75,3", "--demag",
                          "0.3333333333333333", "--density", "7900"});
  generate("bare.dat", {"--fields", "1,2"});
  generate("three.dat",
           {"--fields", "1,2,3", "--demag", "0.3333333333333333", "--density", "7900"});
  const auto table_of = [&](const std::string& file, const std::string& run,
                            std::vector<std::string> extra) {
    std::vector<std::string> arguments = {file, "-o", run};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto imported = run_program(QUELVAR_IMPORT_BINARY, arguments, folder.path());
    EXPECT_EQ(imported.exit_status, 0) << imported.error;
    const auto computed = run_program(QUELVAR_BINARY, {}, folder.path() / run);
    EXPECT_EQ(computed.exit_status, 0) << computed.error;
    return read_table(read_file(folder.path() / run / "Quelvar.dat"));
  };
  const Table bare = table_of("bare.dat", "bare", {});
  const Table sphere = table_of("sphere.dat", "sphere",
                                {"--shape", "sphere", "--density", "7.9g/cm3", "--fields", "1,2"});
  const Table factor =
      table_of("sphere.dat", "factor",
               {"--demag", "0.3333333", "--density", "7900kg/m3", "--fields", "1,2"});
  const Table uncorrected = table_of("sphere.dat", "uncorrected", {"--fields", "1,2"});
  ASSERT_EQ(bare.rows.size(), sphere.rows.size());
  double worst_uncorrected = 0.0;
  std::size_t compared = 0;
  for (const double field : {1.0, 2.0}) {
    const std::vector<double> want = column(bare, field), got = column(sphere, field),
                              by_factor = column(factor, field), raw = column(uncorrected, field);
    ASSERT_EQ(want.size(), got.size());
    ASSERT_EQ(want.size(), by_factor.size());
    for (std::size_t r = 0; r < want.size(); ++r) {
      ASSERT_EQ(bare.rows[r][0], sphere.rows[r][0]);
      if (std::fabs(bare.rows[r][0] - 293.0) > 10.0) continue;
      EXPECT_NEAR(got[r] / want[r], 1.0, 0.01) << field << " T, " << bare.rows[r][0] << " K";
      EXPECT_NEAR(by_factor[r] / got[r], 1.0, 0.001) << field << " T, " << bare.rows[r][0] << " K";
      worst_uncorrected = std::max(worst_uncorrected, std::fabs(raw[r] / want[r] - 1.0));
      ++compared;
    }
  }
  EXPECT_GE(compared, 2u * 15u);
  EXPECT_GT(worst_uncorrected, 0.05);  // without the correction the test tells the difference

  const auto few = run_program(
      QUELVAR_IMPORT_BINARY, {"three.dat", "--shape", "sphere", "--density", "7.9g/cm3", "-o", "x"},
      folder.path());
  EXPECT_EQ(few.exit_status, 2);
  EXPECT_NE(few.error.find("needs at least 4 fields; the export has 3"), std::string::npos)
      << few.error;
  // At 250 K the 3 T sweep's internal field is 3 T less about 0.47 T.
  const auto beyond = run_program(
      QUELVAR_IMPORT_BINARY,
      {"sphere.dat", "--shape", "sphere", "--density", "7.9g/cm3", "--fields", "1,2.9", "-o", "y"},
      folder.path());
  EXPECT_EQ(beyond.exit_status, 1);
  EXPECT_NE(beyond.error.find("the internal field 2.9 T lies beyond the sweeps' internal fields"),
            std::string::npos)
      << beyond.error;
}

}  // namespace
}  // namespace quelvar::importer
