// quelvar-report --compare as a user runs it on imported runs: --samples per table gives each
// sample the error bars it has alone, the plots are drawn, a table that cannot be read ends the
// comparison with exit status 1 after the others are written, and the command line's mistakes
// exit 2.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "companion/byte_text.h"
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

// Names are bytes: a run in a Latin-1-named folder without its import.json (so that the reason
// kept with its spread quotes the folder) is sampled and kept, and compared under a label of such
// bytes; the JSON files carry them byte for byte, the messages and the summary show them.
TEST_F(CompareRuns, NamesThatAreNotUtf8AreCarriedAndShown) {
  const std::string latin1 = "pl\xe4in";
  fs::rename(folder_.path() / "plain", folder_.path() / latin1);
  fs::remove(folder_.path() / latin1 / "import.json");
  const auto kept = report({latin1 + "/Quelvar.dat", "--samples", "2", "--reuse-samples",
                            "--engine", QUELVAR_ENGINE_BINARY, "--json", "kept.json"});
  ASSERT_EQ(kept.exit_status, 0) << kept.error;
  EXPECT_NE(kept.error.find("no import.json in the run's folder pl\\xe4in"), std::string::npos)
      << kept.error;
  nlohmann::json json;
  std::string err;
  ASSERT_TRUE(
      companion::parse_json_text(read_file(folder_.path() / latin1 / "samples.json"), &json, &err))
      << err;
  EXPECT_NE(json.at("uncertainty").at("scope_reason").get<std::string>().find(latin1),
            std::string::npos);
  ASSERT_TRUE(companion::parse_json_text(read_file(folder_.path() / "kept.json"), &json, &err))
      << err;
  EXPECT_EQ(json.at("table").get<std::string>(), latin1 + "/Quelvar.dat");

  const std::string label = "M\xfcller";
  const auto compared = report({"--compare", latin1 + "/Quelvar.dat", "with-cp/Quelvar.dat",
                                "--label", label, "--label", "cp"});
  ASSERT_EQ(compared.exit_status, 0) << compared.error;
  EXPECT_NE(compared.output.find("M\\xfcller"), std::string::npos) << compared.output;
  ASSERT_EQ(report({"--compare", latin1 + "/Quelvar.dat", "with-cp/Quelvar.dat", "--label", label,
                    "--label", "cp", "--json", "all.json"})
                .exit_status,
            0);
  ASSERT_TRUE(companion::parse_json_text(read_file(folder_.path() / "all.json"), &json, &err))
      << err;
  EXPECT_EQ(json.at("samples").at(0).at("label").get<std::string>(), label);
}

// samples.json: a kept spread of another shape or sense is not used (the samples run again, and
// reach the failing engine), and a link or a FIFO standing there is neither read, written nor
// followed.
TEST_F(CompareRuns, AKeptSpreadIsCheckedAndNeverReadOrWrittenThroughALink) {
  const auto sampled = [&](const std::string& engine) {
    return report({"plain/Quelvar.dat", "--samples", "3", "--seed", "5", "--reuse-samples",
                   "--engine", engine, "--json", "k.json"});
  };
  ASSERT_EQ(sampled(QUELVAR_ENGINE_BINARY).exit_status, 0);
  const fs::path file = folder_.path() / "plain" / "samples.json";
  const std::string good = read_file(file);
  nlohmann::json kept;
  std::string err;
  ASSERT_TRUE(companion::parse_json_text(good, &kept, &err)) << err;
  const struct {
    const char* why;
    std::function<void(nlohmann::json&)> spoil;
  } cases[] = {
      {"the sigma table cut to 3 rows",
       [](nlohmann::json& j) {
         auto& sigma = j["uncertainty"]["sigma"];
         sigma.erase(sigma.begin() + 3, sigma.end());
       }},
      {"a negative sigma of a cell",
       [](nlohmann::json& j) { j["uncertainty"]["sigma"][5][2] = -1; }},
      {"a negative sigma of a peak",
       [](nlohmann::json& j) { j["uncertainty"]["field_sigmas"][0]["peak"] = -0.5; }},
      {"a field left out", [](nlohmann::json& j) { j["uncertainty"]["field_sigmas"].erase(0); }},
  };
  for (const auto& c : cases) {
    nlohmann::json spoiled = kept;
    c.spoil(spoiled);
    testing::write_file(file, companion::json_text(spoiled, 1));
    const auto result = sampled("/bin/false");
    EXPECT_EQ(result.exit_status, 1) << c.why;
    EXPECT_NE(result.error.find("the unperturbed copy of the run: "), std::string::npos)
        << c.why << ": " << result.error;
  }
  testing::write_file(file, good);
  EXPECT_EQ(sampled("/bin/false").exit_status, 0);  // the sound spread is taken

  const fs::path outside = folder_.path() / "outside.json";
  testing::write_file(outside, good);
  fs::remove(file);
  fs::create_symlink(outside, file);
  const auto linked = sampled(QUELVAR_ENGINE_BINARY);
  EXPECT_EQ(linked.exit_status, 1);
  EXPECT_NE(linked.error.find("samples.json is a symbolic link"), std::string::npos)
      << linked.error;
  EXPECT_EQ(read_file(outside), good);
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const auto fifo = sampled(QUELVAR_ENGINE_BINARY);
  EXPECT_EQ(fifo.exit_status, 1);
  EXPECT_NE(fifo.error.find("samples.json is not a regular file"), std::string::npos) << fifo.error;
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
  // A curve file changed by hand leaves the import's jumps behind, which would be refused.
  const fs::path transitions = folder_.path() / "plain" / "transitions.dat";
  const std::string jumps = read_file(transitions);
  fs::remove(transitions);
  for (const Case& c : cases) {
    testing::write_file(curve, c.change_curve ? changed : original);
    const auto result = report(
        with({"plain/Quelvar.dat", "--engine", "/bin/false", "--json", "x.json"}, c.options));
    EXPECT_EQ(result.exit_status, 1) << c.why;
    EXPECT_NE(result.error.find("the unperturbed copy of the run: "), std::string::npos)
        << c.why << ": " << result.error;
  }
  testing::write_file(curve, original);
  testing::write_file(transitions, jumps);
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
  // A file output keeps the summary on the screen; `-` takes its place.
  const auto with_file =
      report({"--compare", "plain/Quelvar.dat", "with-cp/Quelvar.dat", "--csv", "c.csv"});
  ASSERT_EQ(with_file.exit_status, 0) << with_file.error;
  EXPECT_EQ(with_file.output, summary.output);
  const auto to_screen =
      report({"--compare", "plain/Quelvar.dat", "with-cp/Quelvar.dat", "--csv", "-"});
  ASSERT_EQ(to_screen.exit_status, 0) << to_screen.error;
  EXPECT_EQ(to_screen.output, read_file(folder_.path() / "c.csv"));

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
      // A table given twice, by any name, would be ranked against itself.
      {{"--compare", "plain/Quelvar.dat", "with-cp/../plain/Quelvar.dat"},
       "--compare names one table twice (plain/Quelvar.dat and with-cp/../plain/Quelvar.dat)"},
      {{"--compare", "plain/Quelvar.dat", "with-cp/Quelvar.dat", "--label", "x", "--label", "x"},
       "--label x is given to two tables (plain/Quelvar.dat and with-cp/Quelvar.dat)"},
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
  // A page written to a file leaves the summary on the screen.
  EXPECT_EQ(made.output.rfind("with-cp/Quelvar.dat: 6 field(s)", 0), 0u) << made.output;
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

// The model's Bean-Rodbell magnet (eta = 2) swept up on its warming branch and back down on its
// cooling branch at 0.5, 1 and 2 T, imported with --direction both: the cooling jumps travel
// through transitions.dat to the report, whose thermal hysteresis matches the model's branch ends
// and whose midpoint and estimate hold the equilibrium T_t and jump within their sigmas.
TEST(FirstOrderRun, BothDirectionsGiveTheThermalHysteresis) {
  testing::TemporaryFolder folder;
  const auto generated =
      run_program("python3",
                  {testing::source_path("examples/export/generate.py"), "sweeps", "loops.dat",
                   "--noise", "0", "--range", "250:350", "--points", "1001", "--coupling", "2",
                   "--fields", "0.5,1,2", "--both-ways"},
                  folder.path());
  ASSERT_EQ(generated.exit_status, 0) << generated.error;
  const auto imported = run_program(
      QUELVAR_IMPORT_BINARY, {"loops.dat", "-o", "run", "--direction", "both"}, folder.path());
  ASSERT_EQ(imported.exit_status, 0) << imported.error;
  ASSERT_EQ(run_program(QUELVAR_ENGINE_BINARY, {}, folder.path() / "run").exit_status, 0);
  const auto made =
      run_program(QUELVAR_REPORT_BINARY,
                  {"run/Quelvar.dat", "--json", "r.json", "--html", "page.html"}, folder.path());
  ASSERT_EQ(made.exit_status, 0) << made.error;
  const auto json = nlohmann::json::parse(read_file(folder.path() / "r.json"));
  const nlohmann::json& h = json["transition"]["hysteresis"];
  ASSERT_EQ(h["fields"].size(), 3u) << h.dump();
  // The page shows the hysteresis and the jump-counted -dS as tables, one row per field.
  const std::string page = read_file(folder.path() / "page.html");
  for (const char* heading :
       {"<h3>Thermal hysteresis</h3>", "<h3>-dS with the jump counted once</h3>"}) {
    const std::size_t start = page.find(heading);
    ASSERT_NE(start, std::string::npos) << heading;
    const std::string section = page.substr(start, page.find("</table>", start) - start);
    EXPECT_EQ(count_of(section, "<tr><td>"), 3u) << section;
  }
  EXPECT_EQ(count_of(page, "<th>T_t cooling</th>"), 1u);
  // The model's equilibrium T_t, entropy jump and branch ends at each field.
  const auto exact = run_program(
      "python3",
      {"-c",
       "import sys; sys.path.insert(0, sys.argv[1]); import model\n"
       "for b in (0.5, 1.0, 2.0):\n"
       "    t, _, _, ds = model.transition(b, 2.0); low, high = model.branch_ends(b, 2.0)\n"
       "    print(t, ds, high - low)",
       testing::source_path("examples/mean_field")},
      folder.path());
  ASSERT_EQ(exact.exit_status, 0) << exact.error;
  std::istringstream lines(exact.output);
  for (std::size_t k = 0; k < 3; ++k) {
    double t_t = 0, ds = 0, width = 0;
    lines >> t_t >> ds >> width;
    EXPECT_NEAR(h["width"][k].get<double>(), width, 0.1) << k;
    EXPECT_LE(std::fabs(h["midpoint"][k].get<double>() - t_t), h["midpoint_sigma"][k].get<double>())
        << k;
    EXPECT_LE(std::fabs(h["entropy_estimate"][k].get<double>() - ds),
              h["entropy_sigma"][k].get<double>())
        << k;
    // Each direction's value is a bound, the two on either side of the jump here.
    const double warming = h["clausius_clapeyron_warming"][k]["ds"].get<double>();
    const double cooling = h["clausius_clapeyron_cooling"][k]["ds"].get<double>();
    EXPECT_GT(warming, ds) << k;
    EXPECT_LT(cooling, ds) << k;
    EXPECT_EQ(h["clausius_clapeyron_cooling"][k]["hysteresis"], true) << k;
    EXPECT_EQ(json["fields"][k]["clausius_clapeyron"]["hysteresis"], true) << k;
  }
}

}  // namespace
}  // namespace quelvar::report
