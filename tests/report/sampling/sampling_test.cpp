// The samples: draws that depend on the seed and the sample only, copies perturbed by the errors,
// the spread of the figures, and the program's --samples on an imported run.
#include "report/sampling/sampling.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "report/analysis/report.h"
#include "report/sampling/normal_draws.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::write_file;
using Clock = std::chrono::steady_clock;

TEST(NormalDraws, DependOnSeedAndSampleOnly) {
  NormalDraws a(1, 5), b(1, 5), c(1, 6), d(2, 5);
  // Sample 5 drawn after others is sample 5 drawn alone.
  for (int i = 0; i < 1000; ++i) c.next();
  const double first = a.next();
  EXPECT_EQ(first, b.next());
  EXPECT_NE(first, NormalDraws(1, 6).next());
  EXPECT_NE(first, d.next());
  // Mean 0 and variance 1 within their standard errors times 5 (N = 400000: 0.0079, 0.011).
  NormalDraws draws(1, 0);
  constexpr int kCount = 400000;
  double sum = 0, squares = 0, beyond_two = 0;
  for (int i = 0; i < kCount; ++i) {
    const double z = draws.next();
    sum += z;
    squares += z * z;
    if (std::abs(z) > 2) ++beyond_two;
  }
  EXPECT_NEAR(sum / kCount, 0, 0.0079);
  EXPECT_NEAR(squares / kCount, 1, 0.011);
  // The normal's tails: P(|z| > 2) = 0.0455, standard error 0.00033.
  EXPECT_NEAR(beyond_two / kCount, 0.0455, 0.0017);
}

RunFolder small_run() {
  RunFolder run;
  run.divisor = 0.0125f;
  run.files.push_back(
      {"a.dat", "a.dat", {{280, 10, 0.5f}, {281, 9, std::nullopt}, {282, 8, 0.0f}}});
  run.files.push_back({"b.dat", "b.dat", {{280, 20, 1.0f}}});
  return run;
}

TEST(PerturbRun, OnlyPointsWithAnErrorMoveAndTheMassDrawLeavesTheMoments) {
  const RunFolder run = small_run();
  SamplingRequest request;
  request.seed = 3;
  PerturbedRun plain, with_mass, again;
  std::string why;
  ASSERT_TRUE(perturb_run(run, request, 4, &plain, &why)) << why;
  ASSERT_TRUE(perturb_run(run, request, 4, &again, &why)) << why;
  request.mass_error = 0.01;
  ASSERT_TRUE(perturb_run(run, request, 4, &with_mass, &why)) << why;
  EXPECT_EQ(plain.divisor, 0.0125f);
  EXPECT_NE(with_mass.divisor, 0.0125f);
  EXPECT_NEAR(with_mass.divisor, 0.0125, 0.0125 * 0.06);
  EXPECT_EQ(plain.moments, again.moments);
  EXPECT_EQ(plain.moments, with_mass.moments);
  EXPECT_NE(plain.moments[0][0], 10.0f);
  EXPECT_NEAR(plain.moments[0][0], 10, 0.5 * 6);
  EXPECT_EQ(plain.moments[0][1], 9.0f);  // no error
  EXPECT_EQ(plain.moments[0][2], 8.0f);  // an error of 0: none
  EXPECT_NE(plain.moments[1][0], 20.0f);
  // The draws are those of NormalDraws(3, 4): the mass, then point after point.
  NormalDraws draws(3, 4);
  const double mass = draws.next();
  EXPECT_EQ(with_mass.divisor,
            static_cast<float>(static_cast<double>(0.0125f) * (1 + 0.01 * mass)));
  EXPECT_EQ(plain.moments[0][0], static_cast<float>(10 + 0.5 * draws.next()));
}

// One field, rows at 0 to 4 K. Samples: peaks 3, 4, 5 (sigma 1); the third sample's right side
// stays above half its peak, so fwhm, rcp and rc have no sigma, with the reason.
TEST(UncertaintyAccumulator, SigmaOverSamplesAndFiguresSomeSamplesLack) {
  const std::vector<double> lifts{2};
  const auto table_of = [](std::vector<double> column) {
    ResultTable table;
    table.fields = {1};
    table.temperatures = {0, 1, 2, 3, 4};
    table.columns = {std::move(column)};
    return table;
  };
  const ResultTable nominal = table_of({0, 1, 4, 1, 0});
  const Report nominal_report = compute_report(nominal, lifts);
  UncertaintyAccumulator accumulator(nominal, nominal_report.fields);
  std::string why;
  for (const auto& column :
       {std::vector<double>{0, 1, 3, 1, 0}, {0, 1, 4, 1, 0}, std::vector<double>{0, 1, 5, 4, 3}}) {
    const ResultTable sample = table_of(column);
    ASSERT_TRUE(accumulator.add(sample, compute_report(sample, lifts).fields, &why)) << why;
  }
  ResultTable other = table_of({0, 1, 4, 1, 0});
  other.temperatures.back() = 5;
  EXPECT_FALSE(accumulator.add(other, nominal_report.fields, &why));

  const Uncertainty u = accumulator.finish(9, 0.005);
  EXPECT_EQ(u.samples, 3u);
  EXPECT_EQ(u.seed, 9u);
  ASSERT_EQ(u.sigma.size(), 5u);
  EXPECT_EQ(u.sigma[0][0], 0);
  EXPECT_DOUBLE_EQ(u.sigma[2][0], 1);
  // Row 3: 1, 1, 4: mean 2, squares 1 + 1 + 4 = 6 over 2; the mean lies 1 above the nominal 1:
  // sqrt(3 + 1).
  EXPECT_DOUBLE_EQ(u.sigma[3][0], 2);
  const FieldSigma& s = u.field_sigmas.at(0);
  EXPECT_DOUBLE_EQ(*s.peak, 1);
  EXPECT_DOUBLE_EQ(*s.shift.peak, 0);
  EXPECT_EQ(*s.t_peak, 0);
  EXPECT_FALSE(s.fwhm);
  EXPECT_FALSE(s.rcp);
  EXPECT_FALSE(s.rc);
  EXPECT_EQ(s.width_reason,
            "the width at half maximum is not available in 1 of the 3 samples: its sigma is not "
            "estimated");
  ASSERT_TRUE(s.tec.at(0));
}

// A step that lowers every peak by a third of itself (as a smoother flattens one) lowered the run's
// peak of 6 to 4, and each sample's, drawn around the run, by a third again: the samples' mean
// lies 4/3 below the run, and the run corrected by that shift, 16/3, is nearer the step's input;
// sigma counts the shift, and the cells, the engine's, stay the run's. Every column has one shape,
// so the FWHM does not shift, and RCP, RC and TEC shift with the peak.
TEST(UncertaintyAccumulator, FiguresAreCorrectedByTheSamplesShiftWhichSigmaCounts) {
  const std::vector<double> lifts{2};
  const auto column_of = [](double peak) {
    ResultTable table;
    table.fields = {1};
    table.temperatures = {0, 1, 2, 3, 4};
    table.columns = {{0, peak / 4, peak, peak / 4, 0}};
    return table;
  };
  const ResultTable nominal = column_of(4);
  Report report = compute_report(nominal, lifts);
  UncertaintyAccumulator accumulator(nominal, report.fields);
  std::string why;
  std::vector<double> fwhms;
  for (const double peak : {2.0, 8.0 / 3.0, 10.0 / 3.0}) {
    const ResultTable sample = column_of(peak);
    const std::vector<FieldFigures> figures = compute_report(sample, lifts).fields;
    fwhms.push_back(*figures[0].fwhm);
    ASSERT_TRUE(accumulator.add(sample, figures, &why)) << why;
  }
  const Uncertainty u = accumulator.finish(1, std::nullopt);
  const FieldSigma& s = u.field_sigmas.at(0);
  EXPECT_DOUBLE_EQ(*s.shift.peak, 8.0 / 3.0 - 4.0);
  // The peaks' spread is 2/3.
  EXPECT_DOUBLE_EQ(*s.peak, std::hypot(2.0 / 3.0, 4.0 / 3.0));
  // The run's FWHM is each sample's (the column keeps its shape), so it has no shift.
  EXPECT_DOUBLE_EQ(fwhms[0], *report.fields[0].fwhm);
  EXPECT_DOUBLE_EQ(*s.shift.fwhm, 0);
  EXPECT_DOUBLE_EQ(*s.shift.rcp, 8.0 / 3.0 * fwhms[0] - 4.0 * fwhms[0]);
  // The cell at the peak is not corrected: its sigma holds its spread and its shift.
  EXPECT_DOUBLE_EQ(u.sigma[2][0], std::hypot(2.0 / 3.0, 4.0 / 3.0));

  const FieldFigures run = report.fields[0];
  correct_figures_by_shift(u, &report.fields);
  const FieldFigures& corrected = report.fields[0];
  EXPECT_DOUBLE_EQ(corrected.peak, 4.0 + 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(corrected.t_peak, run.t_peak);
  EXPECT_DOUBLE_EQ(*corrected.fwhm, *run.fwhm);
  EXPECT_DOUBLE_EQ(*corrected.rcp, *run.rcp - *s.shift.rcp);
  EXPECT_DOUBLE_EQ(*corrected.rc, *run.rc - *s.shift.rc);
  EXPECT_DOUBLE_EQ(*corrected.tec[0].value, *run.tec[0].value - *s.shift.tec[0]);
  EXPECT_GT(*corrected.tec[0].value, *run.tec[0].value);
}

// The program on the bundled export imported by quelvar-import.
class Sampling : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto import = run_program(
        QUELVAR_IMPORT_BINARY,
        {std::string(QUELVAR_SOURCE_DIR) + "/examples/export/ferromagnet_sweeps.dat", "-o", "run"},
        folder_.path());
    ASSERT_EQ(import.exit_status, 0) << import.error;
    const auto engine = run_program(QUELVAR_ENGINE_BINARY, {}, run_);
    ASSERT_EQ(engine.exit_status, 0) << engine.error;
  }
  testing::ProcessResult report(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--engine", QUELVAR_ENGINE_BINARY});
    return run_program(QUELVAR_REPORT_BINARY, arguments, folder_.path());
  }
  testing::TemporaryFolder folder_;
  fs::path run_ = folder_.path() / "run";
};

TEST_F(Sampling, SameSeedSameBytesAndEveryOutputCarriesSigma) {
  const auto first = report(
      {"run/Quelvar.dat", "--samples", "20", "--seed", "7", "--json", "a.json", "--csv", "a.csv"});
  ASSERT_EQ(first.exit_status, 0) << first.error;
  EXPECT_EQ(first.error, "");  // no progress bar: standard error is not a terminal
  const auto second = report(
      {"run/Quelvar.dat", "--samples", "20", "--seed", "7", "--json", "b.json", "--csv", "b.csv"});
  ASSERT_EQ(second.exit_status, 0) << second.error;
  const auto third = report({"run/Quelvar.dat", "--samples", "20", "--seed", "8", "--json",
                             "c.json", "--mass-error", "0.5%"});
  ASSERT_EQ(third.exit_status, 0) << third.error;
  EXPECT_EQ(read_file(folder_.path() / "a.json"), read_file(folder_.path() / "b.json"));
  EXPECT_EQ(read_file(folder_.path() / "a.csv"), read_file(folder_.path() / "b.csv"));
  EXPECT_NE(read_file(folder_.path() / "a.json"), read_file(folder_.path() / "c.json"));

  const auto json = nlohmann::json::parse(read_file(folder_.path() / "a.json"));
  const auto& u = json["uncertainty"];
  EXPECT_EQ(u["samples"], 20);
  EXPECT_EQ(u["seed"], 7);
  EXPECT_TRUE(u["mass_error"].is_null());
  EXPECT_EQ(u["scope"], "noise");
  EXPECT_NE(u["note"].get<std::string>().find("not the temperature readings, nor the method"),
            std::string::npos);
  ASSERT_EQ(u["temperatures"].size(), 64u);
  ASSERT_EQ(u["fields"].size(), 6u);
  ASSERT_EQ(u["sigma"].size(), 64u);
  for (const auto& row : u["sigma"]) {
    ASSERT_EQ(row.size(), 6u);
    for (const auto& sigma : row) EXPECT_GT(sigma.get<double>(), 0);
  }
  // The order of the transition: the bundled ferromagnet's is second, and the sigma of n at
  // n_max comes from the samples (the moment error of 2e-5 leaves it small, but not zero).
  const auto& transition = json["transition"];
  EXPECT_EQ(transition["verdict"], "second");
  ASSERT_TRUE(transition["sigma"].is_number());
  EXPECT_GT(transition["sigma"].get<double>(), 0);
  EXPECT_LT(transition["sigma"].get<double>(), 0.05);
  for (const auto& field : json["fields"]) {
    const auto& sigma = field["sigma"];
    EXPECT_GT(sigma["peak"].get<double>(), 0);
    // A moment error of 2e-5 of the moment: the peak's sigma is a small fraction of the peak.
    EXPECT_LT(sigma["peak"].get<double>(), 1e-3 * field["peak"].get<double>());
    EXPECT_TRUE(sigma["t_peak"].is_number());
    ASSERT_EQ(sigma["tec"].size(), 2u);
    EXPECT_EQ(sigma["tec"][0]["lift"], 3.0);
    EXPECT_GT(sigma["tec"][0]["value"].get<double>(), 0);
    // The bundled sweeps hold both half maxima of every field: each width, with its sigma.
    for (const char* width_figure : {"fwhm", "rcp", "rc"}) {
      ASSERT_TRUE(field[width_figure].is_number() && sigma[width_figure].is_number())
          << width_figure << " at " << field["field"] << " T";
      EXPECT_GT(field[width_figure].get<double>(), 0);
      EXPECT_GT(sigma[width_figure].get<double>(), 0);
    }
  }
  EXPECT_EQ(
      nlohmann::json::parse(read_file(folder_.path() / "c.json"))["uncertainty"]["mass_error"],
      0.005);
  const std::string csv = read_file(folder_.path() / "a.csv");
  EXPECT_NE(csv.find(",peak sigma (J/kg/K),t_peak sigma (K),fwhm sigma (K),rcp sigma (J/kg),"
                     "rc sigma (J/kg),tec 3 K sigma (J/kg/K),tec 10 K sigma (J/kg/K),cc "
                     "t_transition (K),cc dm (A m2/kg),cc db_dt (T/K),cc ds (J/kg/K),cc ds "
                     "sigma (J/kg/K),reasons\n"),
            std::string::npos)
      << csv.substr(0, 400);

  const auto summary = report({"run/Quelvar.dat", "--samples", "5"});
  ASSERT_EQ(summary.exit_status, 0) << summary.error;
  EXPECT_NE(summary.output.find("peak         \u00b1"), std::string::npos) << summary.output;
  EXPECT_NE(
      summary.output.find("\nUncertainty: sigma is the spread about the run's own value (the "
                          "standard deviation and the shift of the mean) over 5 repetitions of "
                          "the import and of quelvar on the export's readings"),
      std::string::npos)
      << summary.output;
}

// A smoothed run's figures are its own less the samples' shift, which JSON gives, and its peak
// interval moves with its peak; a run imported without --smooth keeps its own figures.
TEST_F(Sampling, OnlyASmoothedRunsFiguresAreCorrectedByTheSamplesShift) {
  const auto import =
      run_program(QUELVAR_IMPORT_BINARY,
                  {std::string(QUELVAR_SOURCE_DIR) + "/examples/export/ferromagnet_sweeps.dat",
                   "-o", "smoothed", "--smooth"},
                  folder_.path());
  ASSERT_EQ(import.exit_status, 0) << import.error;
  ASSERT_EQ(run_program(QUELVAR_ENGINE_BINARY, {}, folder_.path() / "smoothed").exit_status, 0);
  for (const bool smoothed : {false, true}) {
    SCOPED_TRACE(smoothed ? "--smooth" : "without --smooth");
    const std::string table = smoothed ? "smoothed/Quelvar.dat" : "run/Quelvar.dat";
    ASSERT_EQ(run_program(QUELVAR_REPORT_BINARY, {table, "--json", "own.json"}, folder_.path())
                  .exit_status,
              0);
    const auto sampled = report({table, "--samples", "6", "--json", "sampled.json"});
    ASSERT_EQ(sampled.exit_status, 0) << sampled.error;
    const auto own = nlohmann::json::parse(read_file(folder_.path() / "own.json"))["fields"];
    const auto json = nlohmann::json::parse(read_file(folder_.path() / "sampled.json"));
    const auto& fields = json["fields"];
    ASSERT_EQ(fields.size(), own.size());
    EXPECT_EQ(json["uncertainty"]["note"].get<std::string>().find("less the samples' shift") !=
                  std::string::npos,
              smoothed);
    double largest_shift = 0;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const auto& field = fields[k];
      EXPECT_EQ(field.contains("sample_shift"), smoothed);
      EXPECT_EQ(field["t_peak"], own[k]["t_peak"]);
      if (!smoothed) {
        EXPECT_EQ(field["peak"], own[k]["peak"]);
        EXPECT_EQ(field["fwhm"], own[k]["fwhm"]);
        continue;
      }
      const auto& shift = field["sample_shift"];
      const double peak_shift = shift["peak"].get<double>();
      largest_shift = std::max(largest_shift, std::abs(peak_shift));
      EXPECT_NEAR(field["peak"].get<double>() + peak_shift, own[k]["peak"].get<double>(), 1e-9);
      EXPECT_NEAR(field["rcp"].get<double>() + shift["rcp"].get<double>(),
                  own[k]["rcp"].get<double>(), 1e-9);
      // sigma counts the shift, and the interval holds the corrected peak.
      EXPECT_GE(field["sigma"]["peak"].get<double>(), std::abs(peak_shift));
      ASSERT_TRUE(field["peak_interval"].is_array());
      EXPECT_LE(field["peak_interval"][0].get<double>(), field["peak"].get<double>());
      EXPECT_GE(field["peak_interval"][1].get<double>(), field["peak"].get<double>());
    }
    if (smoothed) {
      EXPECT_GT(largest_shift, 0);
      // A kept spread corrects the figures as the samples did.
      for (const char* output : {"kept.json", "reused.json"}) {
        const auto kept = report({table, "--samples", "6", "--reuse-samples", "--json", output});
        ASSERT_EQ(kept.exit_status, 0) << kept.error;
      }
      EXPECT_EQ(read_file(folder_.path() / "reused.json"),
                read_file(folder_.path() / "sampled.json"));
    }
  }
}

// The run's import.json is there and its export unchanged: the samples draw the export's readings
// (by their measured errors) and repeat the import, and every output says so.
TEST_F(Sampling, DrawsTheExportsReadingsWhenTheImportCanBeRepeated) {
  const auto result = report({"run/Quelvar.dat", "--samples", "4", "--json", "a.json"});
  ASSERT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.error, "");
  const auto u = nlohmann::json::parse(read_file(folder_.path() / "a.json"))["uncertainty"];
  EXPECT_EQ(u["drawn"], "import");
  EXPECT_TRUE(u["drawn_reason"].is_null());
  EXPECT_EQ(u["noise"], "measured");
  EXPECT_NE(u["note"].get<std::string>().find("the grouping, smoothing, binning and the bins' "
                                              "errors are made anew for each"),
            std::string::npos);
  // The copies are made on threads, as many ahead as runs go at once: one processor gives the
  // same bytes.
  if (!fs::exists("/usr/bin/taskset")) GTEST_SKIP() << "no taskset to run on one processor";
  const auto one = run_program("/usr/bin/taskset",
                               {"-c", "0", QUELVAR_REPORT_BINARY, "--engine", QUELVAR_ENGINE_BINARY,
                                "run/Quelvar.dat", "--samples", "4", "--json", "b.json"},
                               folder_.path());
  ASSERT_EQ(one.exit_status, 0) << one.error;
  EXPECT_EQ(read_file(folder_.path() / "a.json"), read_file(folder_.path() / "b.json"));
}

// Where the import cannot be repeated as it was, the samples draw the curve points: one line on
// standard error says why, and so do the JSON and the summary. Each cause, on a run imported from
// a copy of the bundled export.
TEST_F(Sampling, FallsBackToTheCurvePointsAndSaysWhy) {
  const fs::path bundled =
      fs::path(QUELVAR_SOURCE_DIR) / "examples" / "export" / "ferromagnet_sweeps.dat";
  const fs::path copy = folder_.path() / "sweeps.dat";
  const fs::path own = folder_.path() / "own";
  const auto import_into = [&](const fs::path& output, std::vector<std::string> more) {
    std::vector<std::string> arguments = {copy.string(), "-o", output.string(), "--force"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const auto import = run_program(QUELVAR_IMPORT_BINARY, arguments, folder_.path());
    ASSERT_EQ(import.exit_status, 0) << import.error;
    ASSERT_EQ(run_program(QUELVAR_ENGINE_BINARY, {}, output).exit_status, 0);
  };
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"no import.json", [&] { fs::remove(own / "import.json"); },
       "no import.json in the run's folder"},
      {"an unreadable import.json", [&] { write_file(own / "import.json", "{\"format\""); },
       "not a readable record of an import"},
      {"another run's import.json",
       [&] {
         import_into(folder_.path() / "other", {"--fields", "1,2"});
         fs::copy_file(folder_.path() / "other" / "import.json", own / "import.json",
                       fs::copy_options::overwrite_existing);
       },
       "belongs to another run"},
      {"the export gone", [&] { fs::remove(copy); }, "is gone"},
      {"the export longer", [&] { write_file(copy, read_file(copy) + "\r\n"); },
       "changed since the import: "},
      {"the export's bytes changed",
       [&] {
         std::string bytes = read_file(copy);
         const std::size_t digit = bytes.rfind("E-");
         bytes[digit - 1] = bytes[digit - 1] == '1' ? '2' : '1';
         write_file(copy, bytes);
       },
       "the same size, but other bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(bundled, copy, fs::copy_options::overwrite_existing);
    import_into(own, {});
    c.spoil();
    const auto result = report({"own/Quelvar.dat", "--samples", "3", "--json", "f.json"});
    ASSERT_EQ(result.exit_status, 0) << result.error;
    EXPECT_EQ(result.error.rfind("quelvar-report: the samples draw the run's curve points, not "
                                 "the exports' readings: ",
                                 0),
              0u)
        << result.error;
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
    EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
    const auto u = nlohmann::json::parse(read_file(folder_.path() / "f.json"))["uncertainty"];
    EXPECT_EQ(u["drawn"], "curve points");
    EXPECT_NE(u["drawn_reason"].get<std::string>().find(c.reason), std::string::npos);
    EXPECT_NE(u["note"].get<std::string>().find("The curve points were drawn, not the exports' "
                                                "readings"),
              std::string::npos);
    const auto summary = report({"own/Quelvar.dat", "--samples", "3"});
    ASSERT_EQ(summary.exit_status, 0) << summary.error;
    EXPECT_NE(summary.output.find("so smoothing and binning are the one import's: "),
              std::string::npos)
        << summary.output;
  }
}

// The same run imported with its heat capacity: dT_ad gets a sigma from the moments and C_p
// drawn together, the same for the same seed; the heat capacity's draws leave every other sigma
// as the run without one has it, and a report without one has no dT_ad at all.
TEST_F(Sampling, TheHeatCapacityGivesDtAdASigmaAndLeavesTheRestAsItWas) {
  const auto import = run_program(
      QUELVAR_IMPORT_BINARY,
      {std::string(QUELVAR_SOURCE_DIR) + "/examples/export/ferromagnet_sweeps.dat",
       "--heat-capacity",
       std::string(QUELVAR_SOURCE_DIR) + "/examples/export/ferromagnet_heat_capacity.dat", "-o",
       "with-cp"},
      folder_.path());
  ASSERT_EQ(import.exit_status, 0) << import.error;
  ASSERT_EQ(run_program(QUELVAR_ENGINE_BINARY, {}, folder_.path() / "with-cp").exit_status, 0);
  for (const char* name : {"plain.json", "a.json", "b.json"}) {
    const std::string table = name == std::string("plain.json") ? "run" : "with-cp";
    const auto result =
        report({table + "/Quelvar.dat", "--samples", "20", "--seed", "7", "--json", name});
    ASSERT_EQ(result.exit_status, 0) << result.error;
  }
  EXPECT_EQ(read_file(folder_.path() / "a.json"), read_file(folder_.path() / "b.json"));
  const auto plain = nlohmann::json::parse(read_file(folder_.path() / "plain.json"));
  auto json = nlohmann::json::parse(read_file(folder_.path() / "a.json"));
  EXPECT_FALSE(plain.contains("adiabatic"));
  EXPECT_EQ(json["uncertainty"], plain["uncertainty"]);

  const auto& adiabatic = json["adiabatic"];
  ASSERT_EQ(adiabatic["sigma"].size(), adiabatic["dt_ad"].size());
  std::size_t with_sigma = 0, known = 0;
  for (std::size_t r = 0; r < adiabatic["dt_ad"].size(); ++r) {
    for (std::size_t f = 0; f < adiabatic["dt_ad"][r].size(); ++f) {
      const auto& sigma = adiabatic["sigma"][r][f];
      if (adiabatic["dt_ad"][r][f].is_number()) ++known;
      if (sigma.is_null()) continue;
      ++with_sigma;
      EXPECT_TRUE(adiabatic["dt_ad"][r][f].is_number()) << r << ", " << f;
      EXPECT_GT(sigma.get<double>(), 0) << r << ", " << f;
    }
  }
  // Every known cell but a few at the edges of the table, where T' leaves it in some samples.
  EXPECT_GT(with_sigma, known * 9 / 10);
  EXPECT_NE(adiabatic["sigma_note"].get<std::string>().find("heat capacity"), std::string::npos);
  for (std::size_t k = 0; k < json["fields"].size(); ++k) {
    auto& sigma = json["fields"][k]["sigma"];
    // C_p's errors are 0.3 % of it: the peak's sigma is a small fraction of the peak.
    const double peak = json["fields"][k]["dt_ad_peak"].get<double>();
    EXPECT_GT(sigma["dt_ad_peak"].get<double>(), 0) << k;
    EXPECT_LT(sigma["dt_ad_peak"].get<double>(), 0.05 * peak) << k;
    sigma.erase("dt_ad_peak");
    EXPECT_EQ(sigma, plain["fields"][k]["sigma"]) << k;
  }
  const auto summary = report({"with-cp/Quelvar.dat", "--samples", "5"});
  ASSERT_EQ(summary.exit_status, 0) << summary.error;
  EXPECT_NE(summary.output.find(std::string("  ") + kAdiabaticSigmaNote + ".\n"), std::string::npos)
      << summary.output;
}

TEST_F(Sampling, ATableThatIsNotTheRunsIsRefused) {
  std::string table = read_file(run_ / "Quelvar.dat");
  table[table.find('.', 100) + 1] ^= 1;  // one digit of the table
  write_file(run_ / "Quelvar.dat", table);
  const auto result = report({"run/Quelvar.dat", "--samples", "10"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error.rfind("quelvar-report: run/Quelvar.dat: is not the table quelvar makes "
                               "of its folder's Quelvar.inp and curve files",
                               0),
            0u)
      << result.error;
}

// Curve files whose errors are all 0 (unknown): nothing to draw, unless the mass is.
TEST_F(Sampling, ARunWithoutErrorsNeedsAMassError) {
  for (const auto& entry : fs::directory_iterator(run_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("M_vs_T_", 0) != 0) continue;
    std::string text = read_file(entry.path());
    std::string zeroed = text.substr(0, text.find('\n') + 1);
    for (std::size_t at = zeroed.size(); at < text.size();) {
      const std::size_t end = text.find('\n', at) + 1;
      std::string line = text.substr(at, end - at);
      // "index field temperature error ...": the fourth value becomes 0.
      std::size_t start = 0;
      for (int blank = 0; blank < 3; ++blank) start = line.find(' ', start) + 1;
      line.replace(start, line.find(' ', start) - start, "0");
      zeroed += line;
      at = end;
    }
    write_file(entry.path(), zeroed);
  }
  // The run changed by hand: the import's jumps no longer describe it (and would be refused).
  fs::remove(run_ / "transitions.dat");
  const auto refused = report({"run/Quelvar.dat", "--samples", "5"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.error.find("no point of its run has a moment error"), std::string::npos)
      << refused.error;
  const auto with_mass =
      report({"run/Quelvar.dat", "--samples", "40", "--mass-error", "1%", "--json", "m.json"});
  ASSERT_EQ(with_mass.exit_status, 0) << with_mass.error;
  // The divisor scales every value alike: sigma of -dS is 1 % of the value (within its spread
  // over 40 draws, 11 %, five times over).
  const auto json = nlohmann::json::parse(read_file(folder_.path() / "m.json"));
  const double value = json["fields"][5]["peak"].get<double>();
  const double sigma = json["fields"][5]["sigma"]["peak"].get<double>();
  EXPECT_GT(sigma, 0.0045 * value);
  EXPECT_LT(sigma, 0.0155 * value);
}

// An engine that runs the real one twice (the unperturbed copy, the first sample) and then
// fails as the engine fails: the report stops with that run's error.
TEST_F(Sampling, AFailingRunStopsTheReportWithItsError) {
  const fs::path script = folder_.path() / "engine.sh";
  // Each run leaves a file of its own and counts them (runs go two at a time: a shared counter
  // file could be read while another run rewrites it).
  const fs::path runs = folder_.path() / "runs";
  fs::create_directory(runs);
  write_file(script,
             fmt::format("#!/bin/sh\n"
                         "mktemp '{0}/run.XXXXXX' >/dev/null; n=$(ls '{0}' | wc -l)\n"
                         "if [ \"$n\" -le 2 ]; then exec '{1}'; fi\n"
                         "printf '\\r\\nrun-time error F6501: READ(curve02.dat)\\r\\n- end of "
                         "file\\r\\n' >&2\nexit 1\n",
                         runs.string(), QUELVAR_ENGINE_BINARY));
  chmod(script.c_str(), 0755);
  const auto result = run_program(
      QUELVAR_REPORT_BINARY, {"run/Quelvar.dat", "--samples", "10", "--engine", script.string()},
      folder_.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.error.find("quelvar-report: sample "), std::string::npos) << result.error;
  EXPECT_NE(result.error.find("quelvar stopped (exit status 1):\nrun-time error F6501: "
                              "READ(curve02.dat)\n- end of file\n"),
            std::string::npos)
      << result.error;
  EXPECT_EQ(result.output, "");
}

TEST_F(Sampling, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--seed", "3"},
      {"--mass-error", "1%"},
      {"--samples", "1"},
      {"--samples", "x"},
      {"--samples", "9", "--mass-error", "20%"},
      {"--samples", "9", "--mass-error", "-1%"},
      {"--samples", "9", "--mass-error", "x"},
      {"--engine", "nothing-here"},
      {"--samples", "9", "--engine", "nothing-here"},
      {"--samples", "9", "--engine", "./nothing"},
      {"--engine-timeout", "5"},
      {"--samples", "9", "--engine-timeout", "0"},
      {"--samples", "9", "--engine-timeout", "-1"},
      {"--samples", "9", "--engine-timeout", "x"},
      {"--samples", "9", "--engine-timeout", "inf"}};
  for (const auto& arguments : cases) {
    const auto result = run_program(QUELVAR_REPORT_BINARY, arguments, run_);
    EXPECT_EQ(result.exit_status, 2) << arguments[0] << " " << arguments[1];
    EXPECT_NE(result.error.find("Run with --help for more information."), std::string::npos);
  }
}

// A stand-in for the engine: a shell script in the test's folder; its runs note their process ids
// (that of the `exec`ed program) in the file "pids" of the test's folder.
class EngineStandIn : public Sampling {
 protected:
  fs::path script(const std::string& body) {
    const fs::path path = folder_.path() / "engine.sh";
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  // The first run (the unperturbed copy) is the real engine; the later ones sleep.
  fs::path real_then_asleep() {
    return script(
        fmt::format("if [ ! -e '{0}/first' ]; then : > '{0}/first'; exec '{1}'; fi\n"
                    "echo $$ >> '{0}/pids'\nexec sleep 60\n",
                    folder_.path().string(), QUELVAR_ENGINE_BINARY));
  }
  fs::path asleep() {
    return script(fmt::format("echo $$ >> '{}/pids'\nexec sleep 60\n", folder_.path().string()));
  }
  std::vector<pid_t> pids() {
    std::vector<pid_t> noted;
    std::ifstream in(folder_.path() / "pids");
    for (pid_t pid = 0; in >> pid;) noted.push_back(pid);
    return noted;
  }
  // Waits (10 s at most) until `count` runs have noted their process ids.
  bool wait_for_runs(std::size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (pids().size() < count && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pids().size() >= count;
  }
  static bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }
  // A run in the test's folder with `environment` (NAME=VALUE) on top of this process's.
  testing::ProcessOptions in_folder(std::vector<std::string> arguments, std::string environment) {
    testing::ProcessOptions options;
    options.arguments = std::move(arguments);
    options.folder = folder_.path();
    options.environment = {std::move(environment)};
    return options;
  }
};

// `--samples 400 --json /no/such/dir/x.json` fails before the first run of the engine, and so does
// a plot prefix in a missing folder.
TEST_F(EngineStandIn, OutputsAreCheckedBeforeAnyRun) {
  const fs::path engine = asleep();
  for (const auto& output : std::vector<std::vector<std::string>>{
           {"--json", "/no/such/dir/x.json"}, {"--csv", "no/such/dir/x.csv"}, {"--plot", "no/p"}}) {
    std::vector<std::string> arguments = {"run/Quelvar.dat", "--samples", "400", "--engine",
                                          engine.string()};
    arguments.insert(arguments.end(), output.begin(), output.end());
    const auto started = Clock::now();
    const auto result = run_program(QUELVAR_REPORT_BINARY, arguments, folder_.path());
    EXPECT_EQ(result.exit_status, 1) << output[0];
    EXPECT_NE(result.error.find("cannot write there: the folder "), std::string::npos)
        << result.error;
    EXPECT_NE(result.error.find(" does not exist\n"), std::string::npos) << result.error;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(pids().empty()) << "the engine ran";
  }
}

// --engine as a shell takes a command: a path against the caller's folder (the runs start in
// other folders), a bare name on PATH.
TEST_F(EngineStandIn, TheEngineIsResolvedFromTheCallersFolderAndPath) {
  fs::create_directories(folder_.path() / "bin");
  fs::copy_file(QUELVAR_ENGINE_BINARY, folder_.path() / "bin" / "my-quelvar");
  const auto relative = run_program(
      QUELVAR_REPORT_BINARY,
      {"run/Quelvar.dat", "--samples", "3", "--engine", "bin/my-quelvar", "--json", "a.json"},
      folder_.path());
  EXPECT_EQ(relative.exit_status, 0) << relative.error;
  const auto dotted = run_program(
      QUELVAR_REPORT_BINARY,
      {"Quelvar.dat", "--samples", "3", "--engine", "../bin/my-quelvar", "--json", "b.json"}, run_);
  EXPECT_EQ(dotted.exit_status, 0) << dotted.error;

  const std::string path = "PATH=" + (folder_.path() / "bin").string() + ":/usr/bin:/bin";
  const auto on_path = run_program(
      QUELVAR_REPORT_BINARY,
      in_folder({"run/Quelvar.dat", "--samples", "3", "--engine", "my-quelvar", "--json", "c.json"},
                path));
  EXPECT_EQ(on_path.exit_status, 0) << on_path.error;
  EXPECT_EQ(read_file(folder_.path() / "a.json"), read_file(folder_.path() / "c.json"));

  // A bare name is not looked up in the current folder (as a shell does not).
  fs::copy_file(QUELVAR_ENGINE_BINARY, folder_.path() / "here-quelvar");
  const auto bare = run_program(QUELVAR_REPORT_BINARY,
                                {"run/Quelvar.dat", "--samples", "3", "--engine", "here-quelvar"},
                                folder_.path());
  EXPECT_EQ(bare.exit_status, 2);
  EXPECT_NE(bare.error.find("--engine here-quelvar: no executable of that name on PATH"),
            std::string::npos)
      << bare.error;
}

// SIGINT or SIGTERM while the unperturbed copy runs, or while the samples run: every run ends,
// the scratch folder goes, and the report ends by the same signal.
TEST_F(EngineStandIn, AnInterruptEndsEveryRunTheScratchFolderAndTheReport) {
  const fs::path temporary = folder_.path() / "tmp";
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const bool first_run : {true, false}) {
      SCOPED_TRACE(fmt::format("signal {}, {}", signal, first_run ? "first run" : "samples"));
      fs::remove_all(temporary);
      fs::create_directories(temporary);
      fs::remove(folder_.path() / "pids");
      fs::remove(folder_.path() / "first");
      const fs::path engine = first_run ? asleep() : real_then_asleep();
      // Killed after 20 s should the signal not end it, so that a fault fails here at once.
      testing::ProcessOptions options = in_folder(
          {"run/Quelvar.dat", "--samples", "50", "--engine", engine.string(), "--json", "x.json"},
          "TMPDIR=" + temporary.string());
      options.time_limit = std::chrono::seconds(20);
      testing::Process report(QUELVAR_REPORT_BINARY, options);
      ASSERT_GT(report.id(), 0);
      ASSERT_TRUE(wait_for_runs(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the others start too
      const auto sent = Clock::now();
      kill(static_cast<pid_t>(report.id()), signal);
      const auto result = report.wait();
      EXPECT_LT(Clock::now() - sent, std::chrono::seconds(3));
      EXPECT_EQ(result.signal, signal) << result.exit_status << " " << result.error;
      EXPECT_EQ(result.error, "");
      for (const pid_t run : pids()) EXPECT_TRUE(gone(run)) << run;
      EXPECT_TRUE(fs::is_empty(temporary));
      EXPECT_FALSE(fs::exists(folder_.path() / "x.json"));
    }
  }
}

TEST_F(EngineStandIn, ARunBeyondTheTimeLimitIsStoppedAndReported) {
  const fs::path temporary = folder_.path() / "tmp";
  fs::create_directories(temporary);
  for (const bool first_run : {true, false}) {
    fs::remove(folder_.path() / "pids");
    fs::remove(folder_.path() / "first");
    const fs::path engine = first_run ? asleep() : real_then_asleep();
    const auto started = Clock::now();
    const auto result = run_program(QUELVAR_REPORT_BINARY,
                                    in_folder({"run/Quelvar.dat", "--samples", "20", "--engine",
                                               engine.string(), "--engine-timeout", "0.4"},
                                              "TMPDIR=" + temporary.string()));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(8));
    EXPECT_EQ(result.exit_status, 1);
    const std::string which = first_run ? "the unperturbed copy of the run" : "sample ";
    EXPECT_EQ(result.error.rfind("quelvar-report: " + which, 0), 0u) << result.error;
    EXPECT_NE(result.error.find("quelvar was stopped: it ran longer than 0.4 s (--engine-timeout)"),
              std::string::npos)
        << result.error;
    ASSERT_FALSE(pids().empty());
    for (const pid_t run : pids()) EXPECT_TRUE(gone(run)) << run;
    EXPECT_TRUE(fs::is_empty(temporary));
  }
}

TEST_F(EngineStandIn, AnEngineThatWritesNoTableIsSaidToDoSo) {
  const fs::path engine = script("exit 0\n");
  const auto result = run_program(
      QUELVAR_REPORT_BINARY, {"run/Quelvar.dat", "--samples", "5", "--engine", engine.string()},
      folder_.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error, fmt::format("quelvar-report: the unperturbed copy of the run: {} ended "
                                      "with exit status 0 but wrote no table Quelvar.dat: is it "
                                      "the quelvar program?\n",
                                      engine.string()));
}

// A curve file far larger than any run's is refused by its size, before it is read.
TEST_F(Sampling, ACurveFileLargerThanAnyRunsIsRefused) {
  fs::path curve;
  for (const auto& entry : fs::directory_iterator(run_)) {
    if (entry.path().filename().string().rfind("M_vs_T_", 0) == 0) curve = entry.path();
  }
  ASSERT_FALSE(curve.empty());
  fs::resize_file(curve, std::uintmax_t{2} << 30);  // sparse: 2 GiB of zeros
  const auto started = Clock::now();
  const auto result = report({"run/Quelvar.dat", "--samples", "5"});
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.error.find(": more than 1048576 bytes (a run's control and curve files"),
            std::string::npos)
      << result.error;
}

}  // namespace
}  // namespace quelvar::report
