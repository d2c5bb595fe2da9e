// The isotherm analysis from end to end on the exact models of examples/mean_field: isotherms
// written by examples/export/generate.py (T_C +- 20 K every 0.5 K, 0 to 1 T every 0.02 T), imported
// with quelvar-import --isotherms, run with quelvar and reported with quelvar-report. The
// mean-field magnet's answers are known (T_C = 293 K, beta 1/2, gamma 1, delta 3, theta = T_C,
// mu_eff = g sqrt(J (J + 1)) = 7.937 mu_B); the Bean-Rodbell magnet is first order for eta = 2 and
// second order for eta = 0.5.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/test_files.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;

// The report's JSON of the model's isotherms; null when python3 does not run here.
nlohmann::json analysed(const testing::TemporaryFolder& folder, const std::string& coupling,
                        const std::vector<std::string>& report_options = {}) {
  if (testing::run_program("python3", {"--version"}, folder.path()).exit_status != 0) {
    return nullptr;
  }
  std::vector<std::string> generate = {testing::source_path("examples/export/generate.py"),
                                       "isotherms", "mh.dat", "--noise", "0"};
  if (!coupling.empty()) generate.insert(generate.end(), {"--coupling", coupling});
  const auto generated = testing::run_program("python3", generate, folder.path());
  EXPECT_EQ(generated.exit_status, 0) << generated.error;
  const auto imported = testing::run_program(
      QUELVAR_IMPORT_BINARY,
      {"mh.dat", "--isotherms", "--fields", "0.2,0.4,0.6,0.8,1", "-o", "run"}, folder.path());
  EXPECT_EQ(imported.exit_status, 0) << imported.error;
  const auto computed = testing::run_program(QUELVAR_ENGINE_BINARY, {}, folder.path() / "run");
  EXPECT_EQ(computed.exit_status, 0) << computed.error;
  std::vector<std::string> report = {"run/Quelvar.dat", "--json", "report.json"};
  report.insert(report.end(), report_options.begin(), report_options.end());
  const auto reported = testing::run_program(QUELVAR_REPORT_BINARY, report, folder.path());
  EXPECT_EQ(reported.exit_status, 0) << reported.error;
  return nlohmann::json::parse(testing::read_file(folder.path() / "report.json"))
      .at("isotherm_analysis");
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

TEST(IsothermModel, BeanRodbellOrderByBanerjee) {
  for (const auto& [coupling, order] :
       std::vector<std::pair<std::string, std::string>>{{"2", "first"}, {"0.5", "second"}}) {
    testing::TemporaryFolder folder;
    const nlohmann::json a = analysed(folder, coupling);
    if (a.is_null()) GTEST_SKIP() << "python3 does not run here";
    EXPECT_EQ(a.at("arrott").at("banerjee").get<std::string>(), order) << "eta " << coupling;
  }
}

}  // namespace
}  // namespace quelvar::report
