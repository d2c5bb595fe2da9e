// The isotherm analysis from end to end on the exact models of examples/mean_field: isotherms
// written by examples/export/generate.py (T_C +- 20 K every 0.5 K, 0 to 1 T every 0.02 T), imported
// with quelvar-import --isotherms, run with quelvar and reported with quelvar-report. The
// mean-field magnet's answers are known (T_C = 293 K, beta 1/2, gamma 1, delta 3, theta = T_C,
// mu_eff = g sqrt(J (J + 1)) = 7.937 mu_B); the Bean-Rodbell magnet is first order for eta = 2 and
// second order for eta = 0.5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/test_files.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;

// The report's JSON of the model's isotherms (examples/export/generate.py's, with `generate`
// added to its options, imported at `fields` with `import_options`); null when python3 does not
// run here.
nlohmann::json report_of(const testing::TemporaryFolder& folder, const std::string& coupling,
                         const std::vector<std::string>& report_options = {},
                         const std::vector<std::string>& generate_options = {},
                         const std::string& fields = "0.2,0.4,0.6,0.8,1",
                         const std::vector<std::string>& import_options = {}) {
  if (testing::run_program("python3", {"--version"}, folder.path()).exit_status != 0) {
    return nullptr;
  }
  std::vector<std::string> generate = {testing::source_path("examples/export/generate.py"),
                                       "isotherms", "mh.dat", "--noise", "0"};
  if (!coupling.empty()) generate.insert(generate.end(), {"--coupling", coupling});
  generate.insert(generate.end(), generate_options.begin(), generate_options.end());
  const auto generated = testing::run_program("python3", generate, folder.path());
  EXPECT_EQ(generated.exit_status, 0) << generated.error;
  std::vector<std::string> import = {"mh.dat", "--isotherms", "--fields", fields, "-o", "run"};
  import.insert(import.end(), import_options.begin(), import_options.end());
  const auto imported = testing::run_program(QUELVAR_IMPORT_BINARY, import, folder.path());
  EXPECT_EQ(imported.exit_status, 0) << imported.error;
  const auto computed = testing::run_program(QUELVAR_ENGINE_BINARY, {}, folder.path() / "run");
  EXPECT_EQ(computed.exit_status, 0) << computed.error;
  std::vector<std::string> report = {"run/Quelvar.dat", "--json", "report.json"};
  report.insert(report.end(), report_options.begin(), report_options.end());
  const auto reported = testing::run_program(QUELVAR_REPORT_BINARY, report, folder.path());
  EXPECT_EQ(reported.exit_status, 0) << reported.error;
  return nlohmann::json::parse(testing::read_file(folder.path() / "report.json"));
}

// The isotherm analysis of report_of's report.
nlohmann::json analysed(const testing::TemporaryFolder& folder, const std::string& coupling,
                        const std::vector<std::string>& report_options = {},
                        const std::vector<std::string>& generate_options = {},
                        const std::string& fields = "0.2,0.4,0.6,0.8,1") {
  const nlohmann::json report =
      report_of(folder, coupling, report_options, generate_options, fields);
  return report.is_null() ? report : report.at("isotherm_analysis");
}

TEST(IsothermModel, MeanFieldMagnetWithinItsTargets) {
  testing::TemporaryFolder folder;
  std::vector<std::string> options = {"--molar-mass", "157.25"};
#if !defined(QUELVAR_REPORT_WITHOUT_PLOTS)
  options.insert(options.end(), {"--plot", "fig", "--format", "png"});
#endif
  const nlohmann::json a = analysed(folder, "", options);
  if (a.is_null()) GTEST_SKIP() << "python3 does not run here";
  EXPECT_EQ(a.at("isotherms").get<int>(), 81);
  const auto& arrott = a.at("arrott");
  EXPECT_NEAR(arrott.at("tc").get<double>(), 293.0, 0.5);
  EXPECT_EQ(arrott.at("banerjee").get<std::string>(), "second");
  const auto& cw = a.at("curie_weiss");
  EXPECT_NEAR(cw.at("theta").get<double>(), 293.0, 1.0);
  EXPECT_NEAR(cw.at("mu_eff").get<double>(), 2.0 * std::sqrt(3.5 * 4.5), 0.01);
  const auto& critical = a.at("critical");
  EXPECT_NEAR(critical.at("tc").get<double>(), 293.0, 0.5);
  EXPECT_NEAR(critical.at("beta").get<double>(), 0.5, 0.05);
  EXPECT_NEAR(critical.at("gamma").get<double>(), 1.0, 0.1);
  EXPECT_NEAR(critical.at("delta").get<double>(), 3.0, 0.3);
  EXPECT_NEAR(critical.at("widom_delta").get<double>(), 3.0, 0.3);
  EXPECT_NEAR(critical.at("n_tc").get<double>(), 2.0 / 3.0, 0.03);
  EXPECT_TRUE(critical.at("converged").get<bool>());
  EXPECT_LE(a.at("universal_curve").at("collapse_spread").get<double>(), 0.05);
#if !defined(QUELVAR_REPORT_WITHOUT_PLOTS)
  for (const char* plot : {"fig-arrott.png", "fig-modified-arrott.png", "fig-universal.png"}) {
    EXPECT_GT(fs::file_size(folder.path() / plot), 10000u) << plot;
  }
#endif
}

// Smoothed isotherms keep their own figures with --samples: their samples' shift is not taken
// off, as a smoothed sweeps' is (uncertainty.h).
TEST(IsothermModel, SmoothedIsothermsFiguresAreNotCorrectedByTheSamplesShift) {
  testing::TemporaryFolder folder;
  const nlohmann::json sampled =
      report_of(folder, "", {"--samples", "4", "--engine", QUELVAR_ENGINE_BINARY},
                {"--noise", "1e-3", "--seed", "2"}, "0.2,0.4,0.6,0.8,1", {"--smooth"});
  if (sampled.is_null()) GTEST_SKIP() << "python3 does not run here";
  const auto own = testing::run_program(QUELVAR_REPORT_BINARY,
                                        {"run/Quelvar.dat", "--json", "own.json"}, folder.path());
  ASSERT_EQ(own.exit_status, 0) << own.error;
  const nlohmann::json own_fields =
      nlohmann::json::parse(testing::read_file(folder.path() / "own.json")).at("fields");
  const nlohmann::json& fields = sampled.at("fields");
  ASSERT_EQ(fields.size(), own_fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    EXPECT_FALSE(fields[k].contains("sample_shift"));
    EXPECT_EQ(fields[k].at("peak"), own_fields[k].at("peak"));
    EXPECT_TRUE(fields[k].at("sigma").at("peak").is_number());
  }
}

TEST(IsothermModel, BeanRodbellOrderByBanerjee) {
  for (const auto& [coupling, order] :
       std::vector<std::pair<std::string, std::string>>{{"2", "first"}, {"0.5", "second"}}) {
    testing::TemporaryFolder folder;
    const nlohmann::json a = analysed(folder, coupling);
    if (a.is_null()) GTEST_SKIP() << "python3 does not run here";
    EXPECT_EQ(a.at("arrott").at("banerjee").get<std::string>(), order) << "eta " << coupling;
  }
}

// The sigmas that --samples gives the isotherm figures are the spread the noise of the readings
// causes: on noisy mean-field isotherms (noise 1e-4 of the largest moment, in the export's error
// column), each sigma from 24 samples of one export lies within a factor 2 of the spread of the
// figure over 12 exports of independent noise (the two estimates' own scatter, with 23 and 11
// degrees of freedom, stays within it; a sigma of the mean over the samples, 5 times too small,
// or none, does not).
TEST(IsothermModel, SamplesGiveEachFigureTheSpreadOfTheNoise) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> figures = {
      {"arrott_tc", {"arrott", "tc"}},  {"tc", {"critical", "tc"}},
      {"beta", {"critical", "beta"}},   {"gamma", {"critical", "gamma"}},
      {"delta", {"critical", "delta"}}, {"theta", {"curie_weiss", "theta"}}};
  std::vector<std::vector<double>> realised(figures.size());
  for (int seed = 1; seed <= 12; ++seed) {
    testing::TemporaryFolder folder;
    // A later --noise overrides analysed()'s exact isotherms.
    const nlohmann::json a =
        analysed(folder, "", {}, {"--noise", "1e-4", "--seed", std::to_string(seed)});
    if (a.is_null()) GTEST_SKIP() << "python3 does not run here";
    EXPECT_TRUE(a.at("sigma").is_null());  // no samples asked for
    for (std::size_t f = 0; f < figures.size(); ++f) {
      const nlohmann::json& value = a.at(figures[f].second[0]).at(figures[f].second[1]);
      ASSERT_TRUE(value.is_number()) << figures[f].first << " of seed " << seed;
      realised[f].push_back(value.get<double>());
    }
  }
  testing::TemporaryFolder folder;
  const nlohmann::json sampled =
      analysed(folder, "", {"--samples", "24"}, {"--noise", "1e-4", "--seed", "13"});
  const nlohmann::json& sigma = sampled.at("sigma");
  ASSERT_FALSE(sigma.is_null()) << sampled.at("reasons");
  EXPECT_EQ(sigma.at("samples").get<int>(), 24);
  for (std::size_t f = 0; f < figures.size(); ++f) {
    const std::vector<double>& values = realised[f];
    double mean = 0.0, squares = 0.0;
    for (const double v : values) mean += v / static_cast<double>(values.size());
    for (const double v : values) squares += (v - mean) * (v - mean);
    const double spread = std::sqrt(squares / static_cast<double>(values.size() - 1));
    ASSERT_TRUE(sigma.at(figures[f].first).is_number()) << figures[f].first;
    const double given = sigma.at(figures[f].first).get<double>();
    EXPECT_GT(given, 0.0) << figures[f].first;
    EXPECT_GT(given, spread / 2) << figures[f].first << ": " << given << " against " << spread;
    EXPECT_LT(given, spread * 2) << figures[f].first << ": " << given << " against " << spread;
  }
}

// The Bean-Rodbell magnet (eta = 1.5, first order, T_t = 299 K at zero field) measured up to 2 T
// and back every 0.01 T, on the metastable branches of the cycle: each loop's loss is the model's
// loop area, computed along the solutions in x (model.hysteresis_loss), not on the field axis the
// report integrates over. The report's branches are straight between readings, so each of the two
// jumps of the moment (under 150 A m^2 kg^-1) is smeared over one 0.01 T step: at most
// 0.005 T x 150 A m^2 kg^-1 = 0.75 J/kg each, 1.5 J/kg for the loop.
TEST(IsothermModel, BeanRodbellLoopLossIsTheModelsLoopArea) {
  testing::TemporaryFolder folder;
  const nlohmann::json a = analysed(
      folder, "1.5", {},
      {"--loop", "--range", "290:320", "--step", "1", "--field-max", "2", "--field-step", "0.01"},
      "0.4,0.8,1.2,1.6,2");
  if (a.is_null()) GTEST_SKIP() << "python3 does not run here";
  const nlohmann::json& loops = a.at("hysteresis_loss");
  ASSERT_EQ(loops.size(), 31u);
  std::string code = "import sys; sys.path.insert(0, '" +
                     testing::source_path("examples/mean_field") +
                     "'); import model\nfor t in range(290, 321): "
                     "print(repr(model.hysteresis_loss(float(t), 2.0, 1.5)))\n";
  const auto exact = testing::run_program("python3", {"-c", code}, folder.path());
  ASSERT_EQ(exact.exit_status, 0) << exact.error;
  std::istringstream in(exact.output);
  std::vector<double> losses;
  for (double v; in >> v;) losses.push_back(v);
  ASSERT_EQ(losses.size(), 31u);
  double largest = 0.0;
  for (std::size_t k = 0; k < 31; ++k) {
    EXPECT_EQ(loops[k].at("temperature").get<double>(), 290.0 + static_cast<double>(k));
    EXPECT_NEAR(loops[k].at("loss").get<double>(), losses[k], 1.5) << 290 + k << " K";
    largest = std::max(largest, losses[k]);
  }
  EXPECT_GT(largest, 40.0);  // the loops are wide: the tolerance is a few per cent of them
  // The net refrigerant capacity at 2 T, the loops' top: RC less the mean of the losses straight
  // between the isotherms over the full width.
  const nlohmann::json& net = a.at("net_refrigerant_capacity");
  ASSERT_FALSE(net.is_null()) << a.at("reasons");
  EXPECT_EQ(net.at("field").get<double>(), 2.0);
  const double t_left = net.at("t_left").get<double>(), t_right = net.at("t_right").get<double>();
  double area = 0.0;
  constexpr int kSteps = 20000;
  for (int i = 0; i < kSteps; ++i) {
    const double t = t_left + (t_right - t_left) * (i + 0.5) / kSteps;
    const std::size_t k = static_cast<std::size_t>(t - 290.0);
    area += losses[k] + (losses[k + 1] - losses[k]) * (t - 290.0 - static_cast<double>(k));
  }
  EXPECT_NEAR(net.at("mean_loss").get<double>(), area / kSteps, 1.5);
  EXPECT_NEAR(net.at("net").get<double>(),
              net.at("rc").get<double>() - net.at("mean_loss").get<double>(), 1e-9);
}

}  // namespace
}  // namespace quelvar::report
