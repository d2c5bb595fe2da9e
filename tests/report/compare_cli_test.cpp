// quelvar-report --compare as a user runs it on imported runs: --samples per table gives each
// sample the error bars it has alone, the plots are drawn, a table that cannot be read ends the
// comparison with exit status 1 after the others are written, and the command line's mistakes
// exit 2.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "report/plots/plot_plan.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;

// The bundled export imported twice: "plain", and "with-cp" with its heat capacity.
class CompareRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string exports = std::string(QUELVAR_SOURCE_DIR) + "/examples/export/";
    const std::vector<std::vector<std::string>> imports = {
        {exports + "ferromagnet_sweeps.dat", "-o", "plain"},
        {exports + "ferromagnet_sweeps.dat", "--heat-capacity",
         exports + "ferromagnet_heat_capacity.dat", "-o", "with-cp"}};
    for (const auto& arguments : imports) {
      const auto import = run_program(QUELVAR_IMPORT_BINARY, arguments, folder_.path());
      ASSERT_EQ(import.exit_status, 0) << import.error;
      const auto engine = run_program(QUELVAR_ENGINE_BINARY, {}, folder_.path() / arguments.back());
      ASSERT_EQ(engine.exit_status, 0) << engine.error;
    }
  }
  testing::ProcessResult report(std::vector<std::string> arguments) {
    return run_program(QUELVAR_REPORT_BINARY, arguments, folder_.path());
  }
  testing::TemporaryFolder folder_;
};

TEST_F(CompareRuns, EachTableIsSampledAsAloneAndAnUnreadableOneExitsOne) {
  const auto compared = report({"--compare",
                                "plain/Quelvar.dat",
                                "with-cp/Quelvar.dat",
                                "gone/Quelvar.dat",
                                "--label",
                                "plain",
                                "--label",
                                "cp",
                                "--label",
                                "gone",
                                "--samples",
                                "4",
                                "--seed",
                                "9",
                                "--engine",
                                QUELVAR_ENGINE_BINARY,
                                "--json",
                                "all.json",
                                "--plot",
                                "series",
                                "--format",
                                "png"});
  EXPECT_EQ(compared.exit_status, 1);
  EXPECT_EQ(compared.error,
            "quelvar-report: 1 of 3 table(s) of --compare could not be reported, and are left out "
            "of the comparison:\n  gone: gone/Quelvar.dat: cannot read the table: No such file "
            "or directory\n");
  const auto all = nlohmann::json::parse(read_file(folder_.path() / "all.json"));
  ASSERT_EQ(all.at("samples").size(), 2u);
  for (const auto& [index, table] : {std::pair{0, "plain"}, std::pair{1, "with-cp"}}) {
    const auto alone = report({std::string(table) + "/Quelvar.dat", "--samples", "4", "--seed", "9",
                               "--engine", QUELVAR_ENGINE_BINARY, "--json", "alone.json"});
    ASSERT_EQ(alone.exit_status, 0) << alone.error;
    nlohmann::json sample = all.at("samples").at(index);
    sample.erase("label");
    const auto expected = nlohmann::json::parse(read_file(folder_.path() / "alone.json"));
    ASSERT_TRUE(expected.contains("uncertainty"));
    EXPECT_EQ(sample, expected) << table;
  }
  EXPECT_TRUE(all.at("samples").at(1).contains("adiabatic"));
  EXPECT_FALSE(all.at("samples").at(0).contains("adiabatic"));
  for (const char* plot :
       {"series-compare-peak.png", "series-compare-rcp.png", "series-compare-entropy.png"}) {
    EXPECT_EQ(read_file(folder_.path() / plot).substr(1, 3), "PNG") << plot;
  }
  EXPECT_FALSE(fs::exists(folder_.path() / "series-compare-peak.svg"));
}

// --reuse-samples: a spread kept by one report is what a later one (here a comparison) takes
// instead of running the engine (a failing engine shows that it is not run), and only while the run
// and the sampling are the same: anything else samples afresh (and so reaches the failing engine).
TEST_F(CompareRuns, AKeptSpreadIsReusedOnlyForTheSameRunAndSampling) {
  const std::vector<std::string> sampling = {"--samples", "4", "--seed", "9", "--reuse-samples"};
  const auto with = [&](std::vector<std::string> arguments, std::vector<std::string> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  const auto kept = report(with(
      {"plain/Quelvar.dat", "--engine", QUELVAR_ENGINE_BINARY, "--json", "kept.json"}, sampling));
  ASSERT_EQ(kept.exit_status, 0) << kept.error;
  ASSERT_TRUE(fs::is_regular_file(folder_.path() / "plain" / "samples.json"));
  const auto compared = report(with({"--compare", "plain/Quelvar.dat", "with-cp/Quelvar.dat",
                                     "--engine", "/bin/false", "--json", "all.json"},
                                    sampling));
  EXPECT_EQ(compared.exit_status, 1);
  EXPECT_NE(compared.error.find("\n  with-cp: the unperturbed copy of the run: "),
            std::string::npos)
      << compared.error;
  const auto all = nlohmann::json::parse(read_file(folder_.path() / "all.json"));
  ASSERT_EQ(all.at("samples").size(), 1u);
  nlohmann::json sample = all.at("samples").at(0);
  sample.erase("label");
  EXPECT_EQ(sample, nlohmann::json::parse(read_file(folder_.path() / "kept.json")));

  // The last digit of the last point's moment error, changed: the curve file is another.
  const fs::path curve = folder_.path() / "plain" / "M_vs_T_5000Oe_w.dat";
  const std::string original = read_file(curve);
  std::string changed = original;
  const std::size_t digit = changed.find_last_of("0123456789");
  changed[digit] = changed[digit] == '9' ? '8' : static_cast<char>(changed[digit] + 1);
  struct Case {
    const char* why;
    std::vector<std::string> options;
    bool change_curve;
  };
  const Case cases[] = {
      {"another seed", {"--samples", "4", "--seed", "10", "--reuse-samples"}, false},
      {"more samples", {"--samples", "5", "--seed", "9", "--reuse-samples"}, false},
      {"a mass error", with(sampling, {"--mass-error", "1%"}), false},
      {"other lifts", with(sampling, {"--lift", "4"}), false},
      {"a curve file changed", sampling, true},
  };
  for (const Case& c : cases) {
    testing::write_file(curve, c.change_curve ? changed : original);
    const auto result = report(
        with({"plain/Quelvar.dat", "--engine", "/bin/false", "--json", "x.json"}, c.options));
    EXPECT_EQ(result.exit_status, 1) << c.why;
    EXPECT_NE(result.error.find("the unperturbed copy of the run: "), std::string::npos)
        << c.why << ": " << result.error;
  }
  testing::write_file(curve, original);
  const auto again = report(
      with({"plain/Quelvar.dat", "--engine", "/bin/false", "--json", "again.json"}, sampling));
  ASSERT_EQ(again.exit_status, 0) << again.error;
  EXPECT_EQ(read_file(folder_.path() / "again.json"), read_file(folder_.path() / "kept.json"));
}

TEST_F(CompareRuns, TheSummaryAndTheCommandLinesMistakes) {
  const auto summary = report({"--compare", "plain/Quelvar.dat", "with-cp/Quelvar.dat"});
  ASSERT_EQ(summary.exit_status, 0) << summary.error;
  EXPECT_EQ(summary.output.rfind("Comparison of 2 sample(s) at 5 T (the highest field common to "
                                 "all tables)\n\nsample   order   ",
                                 0),
            0u)
      << summary.output;
  EXPECT_NE(summary.output.find("\nplain    second "), std::string::npos) << summary.output;
  EXPECT_NE(summary.output.find("\nwith-cp  second "), std::string::npos);

  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"plain/Quelvar.dat", "--compare", "with-cp/Quelvar.dat"}, "excludes"},
      {{"--label", "a"}, "--label requires --compare"},
      {{"--compare", "plain/Quelvar.dat", "--compare-field", "0"}, "not a positive field"},
      {{"--compare", "plain/Quelvar.dat", "--heat-capacity", "with-cp/heat_capacity.dat"},
       "excludes"},
      {{"--compare", "plain/Quelvar.dat", "with-cp/Quelvar.dat", "--label", "a"},
       "--label was given 1 time(s) for 2 table(s)"},
  };
  for (const Case& c : cases) {
    const auto result = report(c.arguments);
    EXPECT_EQ(result.exit_status, 2) << c.message << ": " << result.error;
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    EXPECT_EQ(result.output, "");
  }
}

}  // namespace
}  // namespace quelvar::report

namespace quelvar::report {
namespace {

// Every reference of a page that could leave it: src=, href= and url( to anything but an id of the
// page itself, and the elements that fetch.
std::vector<std::string> leaving_references(const std::string& page) {
  std::vector<std::string> found;
  for (const std::string& opener :
       {std::string("src="), std::string("href="), std::string("url(")}) {
    for (std::size_t at = page.find(opener); at != std::string::npos;
         at = page.find(opener, at + 1)) {
      std::size_t target = at + opener.size();
      if (opener != "url(" && target < page.size() && (page[target] == '"' || page[target] == '\''))
        ++target;
      if (opener == "src=" || page.compare(target, 1, "#") != 0) {
        found.push_back(page.substr(at, 60));
      }
    }
  }
  for (const char* element : {"<script", "<link", "@import", "<object", "<iframe", "<img", "<embed",
                              "http://", "https://"}) {
    for (std::size_t at = page.find(element); at != std::string::npos;
         at = page.find(element, at + 1)) {
      // The SVG namespaces name no resource: nothing is fetched from them.
      if (page.compare(at, 26, "http://www.w3.org/2000/svg") == 0 ||
          page.compare(at, 28, "http://www.w3.org/1999/xlink") == 0) {
        continue;
      }
      found.push_back(page.substr(at, 60));
    }
  }
  return found;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// The page of the bundled export with its heat capacity: self-contained, six figures inline, the
// export's name and checksum from import.json, the verdict and the figures of merit; to standard
// output with "-".
TEST_F(CompareRuns, HtmlPageOfARunIsSelfContainedAndHoldsEverything) {
  const auto made = report({"with-cp/Quelvar.dat", "--html", "page.html"});
  ASSERT_EQ(made.exit_status, 0) << made.error;
  EXPECT_EQ(made.output, "");
  const std::string page = read_file(folder_.path() / "page.html");
  EXPECT_EQ(leaving_references(page), std::vector<std::string>{});
  // Entropy, map, exponent, peak, cooling power, adiabatic, C_p.
  EXPECT_EQ(count_of(page, "<svg "), 7u);
  EXPECT_EQ(count_of(page, "<figcaption>"), 7u);
  const auto record = nlohmann::json::parse(read_file(folder_.path() / "with-cp" / "import.json"));
  const std::string checksum = record.at("exports").at(0).at("checksum");
  for (const std::string& fact :
       {std::string("ferromagnet_sweeps.dat"), checksum,
        std::string("ferromagnet_heat_capacity.dat"), std::string("second-order transition"),
        std::string("<th>RCP</th>"), std::string("Adiabatic temperature change"),
        std::string("quelvar-report " QUELVAR_VERSION), std::string("First stretch")}) {
    EXPECT_NE(page.find(fact), std::string::npos) << fact;
  }
  const auto to_stdout = report({"with-cp/Quelvar.dat", "--html", "-"});
  ASSERT_EQ(to_stdout.exit_status, 0) << to_stdout.error;
  EXPECT_EQ(to_stdout.output.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(count_of(to_stdout.output, "<svg "), 7u);
  // Two outputs to standard output are a usage error.
  EXPECT_EQ(report({"with-cp/Quelvar.dat", "--html", "-", "--json", "-"}).exit_status, 2);
}

// The comparison's page: its own three figures and each sample's entropy plot and map, the two
// samples' names, and still nothing that leaves the page.
TEST_F(CompareRuns, HtmlPageOfAComparisonIsSelfContained) {
  const auto made =
      report({"--compare", "plain/Quelvar.dat", "with-cp/Quelvar.dat", "--html", "cmp.html"});
  ASSERT_EQ(made.exit_status, 0) << made.error;
  const std::string page = read_file(folder_.path() / "cmp.html");
  EXPECT_EQ(leaving_references(page), std::vector<std::string>{});
  EXPECT_EQ(count_of(page, "<svg "), 3u + 2u * 2u);
  for (const char* fact : {"<h2>plain</h2>", "<h2>with-cp</h2>", "Largest peak at 5 T",
                           "ferromagnet_sweeps.dat", "second-order transition"}) {
    EXPECT_NE(page.find(fact), std::string::npos) << fact;
  }
}

}  // namespace
}  // namespace quelvar::report

namespace quelvar::report {
namespace {

// How many pixels of a PNG file have the colour within one unit per channel, and how many
// colours it shows at all.
struct PngColours {
  std::size_t matching = 0;
  std::size_t distinct = 0;
};
PngColours png_colours(const fs::path& path, const Rgb& colour) {
  PngColours result;
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.string().c_str());
  EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << path;
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  std::set<std::uint32_t> colours;
  for (int y = 0; y < height && data != nullptr; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      colours.insert(pixel & 0xffffff);
      const double channels[3] = {colour.red, colour.green, colour.blue};
      bool near = true;
      for (int c = 0; c < 3; ++c) {
        const int got = static_cast<int>((pixel >> (16 - 8 * c)) & 0xff);
        near = near && std::abs(got - static_cast<int>(std::lround(channels[c] * 255))) <= 1;
      }
      result.matching += near;
    }
  }
  result.distinct = colours.size();
  cairo_surface_destroy(image);
  return result;
}

// A first-order magnet (the batch example's Bean-Rodbell export, eta = 2): the page gives the
// verdict and stays self-contained with its five figures, and the entropy map is drawn, many
// colours, with its cells that are no result in grey.
TEST(FirstOrderRun, PageAndEntropyMapShowTheTransition) {
  testing::TemporaryFolder folder;
  const auto generated =
      run_program("python3",
                  {testing::source_path("examples/export/generate.py"), "sweeps", "first.dat",
                   "--noise", "1e-4", "--range", "250:350", "--points", "401", "--coupling", "2"},
                  folder.path());
  ASSERT_EQ(generated.exit_status, 0) << generated.error;
  ASSERT_EQ(
      run_program(QUELVAR_IMPORT_BINARY, {"first.dat", "-o", "run"}, folder.path()).exit_status, 0);
  ASSERT_EQ(run_program(QUELVAR_ENGINE_BINARY, {}, folder.path() / "run").exit_status, 0);
  const auto made =
      run_program(QUELVAR_REPORT_BINARY,
                  {"run/Quelvar.dat", "--html", "page.html", "--plot", "map", "--format", "png"},
                  folder.path());
  ASSERT_EQ(made.exit_status, 0) << made.error;
  const std::string page = read_file(folder.path() / "page.html");
  EXPECT_EQ(leaving_references(page), std::vector<std::string>{});
  // Without a heat capacity: entropy, map, exponent, peak, cooling power.
  EXPECT_EQ(count_of(page, "<svg "), 5u);
  EXPECT_NE(page.find("first-order transition"), std::string::npos);
  EXPECT_NE(page.find("first.dat"), std::string::npos);
  const PngColours map = png_colours(folder.path() / "map-entropy-map.png", kNoResultGrey);
  EXPECT_GT(map.distinct, 100u);
  EXPECT_GT(map.matching, 100u);
}

}  // namespace
}  // namespace quelvar::report
