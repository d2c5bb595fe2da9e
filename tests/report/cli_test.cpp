// The program as a user runs it: options, outputs, exit statuses and messages.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "companion/heat_capacity_file.h"
#include "companion/run_binding.h"
#include "report/inputs/run_extra_files.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::read_file;
using testing::write_file;

// A fresh folder per test; the program runs inside it.
class Cli : public ::testing::Test {
 protected:
  ProcessResult run(const std::vector<std::string>& arguments) {
    return testing::run_program(QUELVAR_REPORT_BINARY, arguments, folder_);
  }

  testing::TemporaryFolder temporary_;
  const fs::path& folder_ = temporary_.path();
};

constexpr const char* kTable =
    "   T/B       1.0000      2.0000      3.0000\r\n"
    " 290.000      .00000     1.00000     1.20000\r\n"
    " 291.000     1.00000     2.00000     2.40000\r\n"
    " 292.000     3.00000     4.00000     5.00000\r\n"
    " 293.000     1.00000     3.00000     4.50000\r\n"
    " 294.000      .00000     2.50000     3.00000\r\n";

// The adiabatic temperature change: from the heat capacity beside the table (tied to its run) or
// named with --heat-capacity; nothing of it without one. With C_p = 400 J/kg/K throughout,
// dT_ad = T (e^(d/400) - 1) where -dS_M = d stays constant over [T, T'].
TEST_F(Cli, AdiabaticChangeFromTheHeatCapacityBesideTheRun) {
  write_file(folder_ / "Quelvar.dat",
             "   T/B       1.0000\r\n"
             " 280.000     4.00000\r\n"
             " 290.000     4.00000\r\n"
             " 300.000     4.00000\r\n"
             " 310.000     4.00000\r\n");
  write_file(folder_ / "Quelvar.inp", "1\r\n280 10 310\r\n1 1\r\na.dat\r\n");
  write_file(folder_ / "a.dat", "a curve\r\n");
  std::string heat_capacity = "# T (K)  C_p (J kg^-1 K^-1)  sigma (J kg^-1 K^-1)\n";
  for (int t = 270; t <= 320; t += 5) heat_capacity += std::to_string(t) + " 400 2\n";
  std::string digest, why;
  ASSERT_TRUE(read_run_digest(folder_, &digest, &why)) << why;
  write_file(folder_ / "heat_capacity.dat", companion::bind_to_run(heat_capacity, digest));

  const ProcessResult plain = run({"--json", "r.json", "--adiabatic-csv", "a.csv"});
  ASSERT_EQ(plain.exit_status, 0) << plain.error;
  const nlohmann::json json = nlohmann::json::parse(read_file(folder_ / "r.json"));
  const auto& adiabatic = json.at("adiabatic");
  EXPECT_EQ(adiabatic.at("cp_source").get<std::string>(), "heat_capacity.dat");
  ASSERT_EQ(adiabatic.at("dt_ad").size(), 4u);
  for (std::size_t r = 0; r < 3; ++r) {
    const double t = 280.0 + 10.0 * static_cast<double>(r);
    EXPECT_NEAR(adiabatic.at("dt_ad")[r][0].get<double>(), t * std::expm1(4.0 / 400.0), 1e-9);
  }
  EXPECT_TRUE(adiabatic.at("dt_ad")[3][0].is_null());  // 310 K: T' would pass the table's end
  EXPECT_NEAR(json.at("fields")[0].at("dt_ad_peak").get<double>(), 300 * std::expm1(0.01), 1e-9);
  EXPECT_EQ(json.at("fields")[0].at("dt_ad_t_peak").get<double>(), 300.0);
  EXPECT_NE(read_file(folder_ / "a.csv").find("T (K),dT_ad 1 T (K)\n280,"), std::string::npos);

  // Another import's heat capacity beside the run is refused, not used.
  write_file(folder_ / "Quelvar.inp", "1\r\n280 10 300\r\n1 1\r\na.dat\r\n");
  const ProcessResult stale = run({"--json", "r.json"});
  EXPECT_EQ(stale.exit_status, 1);
  EXPECT_NE(stale.error.find("belongs to another run"), std::string::npos) << stale.error;
  // Named explicitly, it is the user's choice.
  EXPECT_EQ(run({"--heat-capacity", "heat_capacity.dat", "--json", "r.json"}).exit_status, 0);

  // A heat capacity that does not reach the table, and none at all.
  write_file(folder_ / "far.dat", "10 1 0\n20 1 0\n30 1 0\n");
  const ProcessResult far = run({"--heat-capacity", "far.dat"});
  EXPECT_EQ(far.exit_status, 1);
  EXPECT_NE(far.error.find("do not overlap"), std::string::npos) << far.error;
  fs::remove(folder_ / "heat_capacity.dat");
  ASSERT_EQ(run({"--json", "r.json"}).exit_status, 0);
  EXPECT_FALSE(nlohmann::json::parse(read_file(folder_ / "r.json")).contains("adiabatic"));
  const ProcessResult asked = run({"--adiabatic-csv", "a.csv"});
  EXPECT_EQ(asked.exit_status, 1);
  EXPECT_NE(asked.error.find("no heat capacity"), std::string::npos) << asked.error;
}

#if !defined(QUELVAR_REPORT_WITHOUT_PLOTS)
// --plot adds the adiabatic and heat-capacity plots when there is a heat capacity, and only then.
TEST_F(Cli, AdiabaticPlotsOnlyWithAHeatCapacity) {
  write_file(folder_ / "Quelvar.dat", kTable);
  write_file(folder_ / "cp.dat", "280 400 2\n290 400 2\n300 400 2\n");
  const ProcessResult with = run({"--heat-capacity", "cp.dat", "--plot", "p", "--format", "png"});
  ASSERT_EQ(with.exit_status, 0) << with.error;
  const ProcessResult without = run({"--plot", "q", "--format", "png"});
  ASSERT_EQ(without.exit_status, 0) << without.error;
  for (const char* kind : {"entropy", "adiabatic", "heat-capacity"}) {
    const fs::path drawn = folder_ / (std::string("p-") + kind + ".png");
    ASSERT_TRUE(fs::exists(drawn)) << kind;
    EXPECT_EQ(read_file(drawn).substr(1, 3), "PNG") << kind;
  }
  EXPECT_TRUE(fs::exists(folder_ / "q-entropy.png"));
  EXPECT_FALSE(fs::exists(folder_ / "q-adiabatic.png"));
  EXPECT_FALSE(fs::exists(folder_ / "q-heat-capacity.png"));
}
#endif

TEST_F(Cli, HelpAndVersion) {
  const ProcessResult help = run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  for (const char* option : {"--json", "--csv", "--plot", "--format", "--lift", "TABLE"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.error, "");
  const ProcessResult version = run({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.output, std::string("quelvar-report ") + QUELVAR_VERSION + "\n");
}

TEST_F(Cli, UsageErrorsExitTwoWithAHint) {
  write_file(folder_ / "Quelvar.dat", kTable);
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--format", "png"},
      {"--plot", "p", "--format", "bmp"},
      {"--lift", "0"},
      {"--lift", "-3"},
      {"--lift", "x"},
      {"a.dat", "b.dat"},
      {"--json"},
      // An empty path names no output; plots cannot go to standard output; nor can two outputs.
      {"--json", ""},
      {"--csv", ""},
      {"--plot", ""},
      {"--plot", "-"},
      {"--json", "-", "--csv", "-"}};
  for (const auto& arguments : cases) {
    const ProcessResult result = run(arguments);
    EXPECT_EQ(result.exit_status, 2) << arguments[0];
    EXPECT_EQ(result.error.rfind("quelvar-report: ", 0), 0u) << result.error;
    EXPECT_NE(result.error.find("\nRun with --help for more information.\n"), std::string::npos)
        << result.error;
    EXPECT_EQ(result.output, "");
  }
  EXPECT_EQ(fs::directory_iterator(folder_)->path().filename(), "Quelvar.dat");
}

// What could only mislead is refused before any work: two outputs that name one file (by one name
// or through a link), a time limit below the clock's millisecond, a seed outside 0..2^64-1 (which
// would wrap or round onto another seed).
TEST_F(Cli, RefusesWhatCouldOnlyMislead) {
  write_file(folder_ / "Quelvar.dat", kTable);
  // A link to the first output (Linux: Windows makes links only with a privilege).
#if !defined(_WIN32)
  fs::create_symlink("out.json", folder_ / "alias.json");
#endif
  const std::string seed = "is not a whole number from 0 to 18446744073709551615";
  const struct {
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
    {{"--json", "x", "--csv", "x"}, "--json x and --csv x name one file: "},
#if !defined(_WIN32)
    {{"--json", "out.json", "--csv", "alias.json"},
     "--json out.json and --csv alias.json name one file (through a link)"},
#endif
    {{"--json", "out.json", "--adiabatic-csv", "./out.json"}, "name one file"},
    {{"--samples", "2", "--engine-timeout", "0.0001"},
     "0.0001 is not a number of seconds from 0.001 (a millisecond) to 86400 (a day)"},
    {{"--samples", "2", "--seed", "-1"}, "-1 " + seed},
    {{"--samples", "2", "--seed", "18446744073709551617"}, "18446744073709551617 " + seed},
    {{"--samples", "2", "--seed", "1e23"}, "1e23 " + seed},
  };
  for (const auto& c : cases) {
    const ProcessResult result = run(c.arguments);
    EXPECT_EQ(result.exit_status, 2) << c.says;
    EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    EXPECT_FALSE(fs::exists(folder_ / "out.json"));
    EXPECT_FALSE(fs::exists(folder_ / "x"));
  }
}

TEST_F(Cli, DataErrorsExitOneNamingThePlace) {
  const ProcessResult missing = run({});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.error.rfind("quelvar-report: Quelvar.dat: cannot read the table: ", 0), 0u)
      << missing.error;

  write_file(folder_ / "bad.dat",
             "   T/B       1.0000\r\n 300.000  **********\r\n 301.000     1.0\r\n 302.000 1\r\n");
  const ProcessResult bad = run({"bad.dat", "--json", "out.json"});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.error.rfind("quelvar-report: bad.dat:2:11: value printed as asterisks", 0), 0u)
      << bad.error;
  EXPECT_FALSE(fs::exists(folder_ / "out.json"));

  // A NUL in the header is shown, and the message goes on after it.
  write_file(folder_ / "header_nul.dat", std::string("   T/B       1.0000  x\0y\r\n", 27) + kTable);
  const ProcessResult nul = run({"header_nul.dat"});
  EXPECT_EQ(nul.exit_status, 1);
  EXPECT_EQ(nul.error, "quelvar-report: header_nul.dat:1:22: field 2: \"x\\0y\" is not a number\n");

  write_file(folder_ / "Quelvar.dat", kTable);
  const ProcessResult unwritable = run({"--csv", "no/such/folder/out.csv"});
  EXPECT_EQ(unwritable.exit_status, 1);
  EXPECT_EQ(unwritable.error,
            "quelvar-report: no/such/folder/out.csv: cannot write there: the folder "
            "no/such/folder does not exist\n");
}

// `-` is standard output, which then holds that output alone: the summary gives it its place.
TEST_F(Cli, DashWritesAnOutputToStandardOutput) {
  write_file(folder_ / "Quelvar.dat", kTable);
  const ProcessResult json = run({"--json", "-"});
  EXPECT_EQ(json.exit_status, 0) << json.error;
  EXPECT_EQ(json.error, "");
  EXPECT_EQ(nlohmann::json::parse(json.output)["fields"].size(), 3u);
  const ProcessResult csv = run({"--csv", "-", "--json", "f.json"});
  EXPECT_EQ(csv.exit_status, 0) << csv.error;
  EXPECT_EQ(csv.output.rfind("field (T),", 0), 0u) << csv.output;
  EXPECT_EQ(nlohmann::json::parse(read_file(folder_ / "f.json"))["fields"].size(), 3u);
  EXPECT_EQ(csv.output.find("Quelvar.dat: 3 field(s)"), std::string::npos) << csv.output;
}

// A table larger than any run's, or with a line longer than any record, is refused at once,
// whatever the path names.
TEST_F(Cli, ATableBeyondAnyRunsIsRefusedAtOnce) {
  std::ofstream(folder_ / "huge.dat", std::ios::binary) << "   T/B       1.0000\r\n";
  fs::resize_file(folder_ / "huge.dat", std::uintmax_t{2} << 30);  // sparse: 2 GiB
  write_file(folder_ / "long.dat", "   T/B       1.0000\r\n" + std::string(20000, ' ') + "1 2\r\n");
  std::vector<std::pair<std::string, std::string>> cases = {
      {"huge.dat",
       "huge.dat: cannot read the table: more than 3942976 bytes (quelvar writes "
       "tables of at most 61609 bytes and lines of at most 608 bytes; the report "
       "reads 64 times as many bytes and lines 16 times as long)\n"},
      {"long.dat", "long.dat: cannot read the table: line 2 is longer than 9728 bytes"}};
#if !defined(_WIN32)
  cases.emplace_back("/dev/zero", "/dev/zero: cannot read the table: line 1 is longer than 9728");
#endif
  for (const auto& [table, message] : cases) {
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult refused = run({table});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << table;
    EXPECT_EQ(refused.exit_status, 1) << table;
    EXPECT_EQ(refused.error.rfind("quelvar-report: " + message, 0), 0u) << refused.error;
  }
}

#if !defined(_WIN32)
// Seen: `--json /dev/null` as root replaced /dev/null by a regular file, and a link
// results/latest.json -> run42.json was replaced by a file. The device here is a null device of
// the test's own (made where the system allows it), so that a fault cannot replace the system's.
TEST_F(Cli, DevicesAndFifosAreWrittenThroughAndLinksStayLinks) {
  write_file(folder_ / "Quelvar.dat", kTable);
  const fs::path null = folder_ / "null";
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const ProcessResult written = run({"--json", null.string(), "--csv", null.string()});
    EXPECT_EQ(written.exit_status, 0) << written.error;
    EXPECT_TRUE(fs::is_character_file(null));
  }
  // A FIFO whose reader is there: the output goes through it.
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ProcessResult piped = run({"--csv", fifo.string()});
  EXPECT_EQ(piped.exit_status, 0) << piped.error;
  char buffer[65536];
  const ssize_t count = read(reader, buffer, sizeof buffer);
  close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  ASSERT_GT(count, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)).rfind("field (T),", 0), 0u);

  fs::create_directories(folder_ / "results");
  write_file(folder_ / "results" / "run42.json", "old");
  fs::create_symlink("run42.json", folder_ / "results" / "latest.json");
  const ProcessResult linked = run({"--json", "results/latest.json"});
  EXPECT_EQ(linked.exit_status, 0) << linked.error;
  EXPECT_TRUE(fs::is_symlink(folder_ / "results" / "latest.json"));
  EXPECT_EQ(nlohmann::json::parse(read_file(folder_ / "results" / "run42.json"))["fields"].size(),
            3u);
}
#endif

// A repeatable option takes one value each time it is given, so a table named after it is still
// the table and not a second lift or format.
TEST_F(Cli, TableNamedAfterARepeatableOptionIsTheTable) {
  write_file(folder_ / "other.dat", kTable);
  const ProcessResult lift = run({"--lift", "2", "other.dat"});
  EXPECT_EQ(lift.exit_status, 0) << lift.error;
  EXPECT_EQ(lift.output.rfind("other.dat: 3 field(s)", 0), 0u) << lift.output;
#if !defined(QUELVAR_REPORT_WITHOUT_PLOTS)
  const ProcessResult format = run({"--plot", "p", "--format", "svg", "other.dat"});
  EXPECT_EQ(format.exit_status, 0) << format.error;
  EXPECT_TRUE(fs::exists(folder_ / "p-entropy.svg"));
  EXPECT_FALSE(fs::exists(folder_ / "p-entropy.png"));
#endif
}

TEST_F(Cli, SummaryByDefaultFilesWhenAsked) {
  write_file(folder_ / "Quelvar.dat", kTable);
  const ProcessResult summary = run({"--lift", "2"});
  EXPECT_EQ(summary.exit_status, 0) << summary.error;
  EXPECT_EQ(
      summary.output.rfind("Quelvar.dat: 3 field(s), 5 temperatures from 290 K to 294 K\n", 0), 0u)
      << summary.output;
  EXPECT_NE(summary.output.find("TEC(2 K)"), std::string::npos);
  EXPECT_EQ(summary.output.find("TEC(3 K)"), std::string::npos);

  // An older output is replaced as a whole.
  write_file(folder_ / "f.json", std::string(100000, 'x'));
#if defined(QUELVAR_REPORT_WITHOUT_PLOTS)
  // The Windows build has no plots: --plot is refused with the reason, before anything is written.
  const ProcessResult refused = run({"--json", "f.json", "--plot", "p", "--format", "svg"});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_EQ(refused.error.rfind("quelvar-report: --plot is not available in the Windows build", 0),
            0u)
      << refused.error;
  EXPECT_EQ(read_file(folder_ / "f.json"), std::string(100000, 'x'));
  const ProcessResult files = run({"--json", "f.json", "--csv", "f.csv"});
  constexpr std::size_t kPlotFiles = 0;
#else
  const ProcessResult files = run(
      {"--json", "f.json", "--csv", "f.csv", "--plot", "p", "--format", "svg", "--format", "png"});
  constexpr std::size_t kPlotFiles = 10;  // five plots in two formats
#endif
  EXPECT_EQ(files.exit_status, 0) << files.error;
  // Outputs to files keep the summary on the screen.
  EXPECT_EQ(files.output.rfind("Quelvar.dat: 3 field(s), 5 temperatures from 290 K to 294 K\n", 0),
            0u)
      << files.output;
  EXPECT_EQ(files.error, "");
  const auto json = nlohmann::json::parse(read_file(folder_ / "f.json"));
  EXPECT_EQ(json["table"], "Quelvar.dat");
  EXPECT_EQ(json["fields"].size(), 3u);
  EXPECT_EQ(json["fields"][0]["tec"].size(), 2u);  // the default lifts, 3 and 10 K
  EXPECT_EQ(json["fields"][0]["tec"][0]["lift"], 3.0);
  EXPECT_EQ(json["fields"][0]["tec"][1]["lift"], 10.0);
  EXPECT_EQ(read_file(folder_ / "f.csv").rfind("field (T),", 0), 0u);
  for (const char* kind : {"entropy", "entropy-map", "exponent", "peak", "cooling-power"}) {
    const bool drawn = kPlotFiles > 0;
    EXPECT_EQ(fs::exists(folder_ / (std::string("p-") + kind + ".svg")), drawn) << kind;
    EXPECT_EQ(fs::exists(folder_ / (std::string("p-") + kind + ".png")), drawn) << kind;
    EXPECT_FALSE(fs::exists(folder_ / (std::string("p-") + kind + ".pdf"))) << kind;
  }
  // Nothing but the outputs is left behind (no temporary files).
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 1u + 2u + kPlotFiles);
}

}  // namespace
}  // namespace quelvar::report

namespace quelvar::report {
namespace {

// isotherms.dat beside the table is analysed when it is the run's; one of another run fails the
// report, naming the file and the way out.
TEST_F(Cli, IsothermsBesideTheRunAreAnalysedWhenTheyAreItsOwn) {
  write_file(folder_ / "Quelvar.dat", kTable);
  write_file(folder_ / "Quelvar.inp", "1\r\n290 1 294\r\n1 1\r\na.dat\r\n");
  write_file(folder_ / "a.dat", "a curve\r\n");
  // Landau isotherms mu0 H = 0.002 (T - 300) M + 2e-5 M^3 at 290 to 310 K, every 2 K, written at
  // chosen moments (their fields follow), where the field is positive.
  std::string rows;
  for (int t = 290; t <= 310; t += 2) {
    for (int k = 1; k <= 20; ++k) {
      const double m = 5.0 * k;
      const double h = 0.002 * (t - 300) * m + 2e-5 * m * m * m;
      if (h > 0) rows += fmt::format("{} {} {} {}\n", t, h, h, m);
    }
  }
  const auto isotherms = [&](const std::string& run) {
    write_file(folder_ / "isotherms.dat", companion::bind_to_run("# isotherms\n" + rows, run));
  };
  std::string digest, why;
  ASSERT_TRUE(read_run_digest(folder_, &digest, &why)) << why;
  isotherms(digest);
  ProcessResult own = run({"--json", "r.json"});
  ASSERT_EQ(own.exit_status, 0) << own.error;
  nlohmann::json analysis =
      nlohmann::json::parse(read_file(folder_ / "r.json"))["isotherm_analysis"];
  EXPECT_EQ(analysis.at("isotherms").get<int>(), 11);
  EXPECT_NEAR(analysis.at("arrott").at("tc").get<double>(), 300.0, 1e-6);
  EXPECT_EQ(analysis.at("arrott").at("banerjee").get<std::string>(), "second");
  const ProcessResult summary = run({});
  EXPECT_NE(summary.output.find("Isotherms (isotherms.dat): 11 from 290 K to 310 K"),
            std::string::npos)
      << summary.output;

  // The way back down, 2 A m^2 kg^-1 above the way up at every reading: each loop's loss is 2
  // times the field both branches cover, in the JSON and, the largest, in the summary.
  std::string falling_rows;
  double first_field = 0.0, last_field = 0.0;
  for (int t = 290; t <= 310; t += 2) {
    for (int k = 1; k <= 20; ++k) {
      const double m = 5.0 * k;
      const double h = 0.002 * (t - 300) * m + 2e-5 * m * m * m;
      if (h <= 0) continue;
      falling_rows += fmt::format("{} {} {} {}\n", t, h, h, m + 2);
      if (t == 290 && first_field == 0.0) first_field = h;
      if (t == 290) last_field = h;
    }
  }
  write_file(folder_ / "isotherms_falling.dat",
             companion::bind_to_run("# isotherms, falling\n" + falling_rows, digest));
  ASSERT_EQ(run({"--json", "r.json"}).exit_status, 0);
  analysis = nlohmann::json::parse(read_file(folder_ / "r.json"))["isotherm_analysis"];
  ASSERT_EQ(analysis.at("hysteresis_loss").size(), 11u);
  EXPECT_NEAR(analysis.at("hysteresis_loss")[0].at("loss").get<double>(),
              2.0 * (last_field - first_field), 1e-9);
  EXPECT_NE(run({}).output.find("Hysteresis (isotherms_falling.dat, 11 loops from 290 K to 310 K)"),
            std::string::npos);
  // Not the run's: refused as isotherms.dat is.
  write_file(folder_ / "isotherms_falling.dat",
             companion::bind_to_run("# isotherms, falling\n" + falling_rows, "0123456789abcdef"));
  const ProcessResult other_falling = run({});
  EXPECT_EQ(other_falling.exit_status, 1);
  EXPECT_NE(other_falling.error.find("isotherms_falling.dat: belongs to another run"),
            std::string::npos)
      << other_falling.error;
  fs::remove(folder_ / "isotherms_falling.dat");

  isotherms("0123456789abcdef");
  const ProcessResult other = run({"--json", "r.json"});
  EXPECT_EQ(other.exit_status, 1);
  EXPECT_NE(other.error.find("isotherms.dat: belongs to another run"), std::string::npos)
      << other.error;
  EXPECT_NE(other.error.find("import the run again"), std::string::npos) << other.error;

  // A file that is not isotherms fails the report with its line.
  write_file(folder_ / "isotherms.dat", companion::bind_to_run("# isotherms\n290 0 0\n", digest));
  const ProcessResult broken = run({});
  EXPECT_EQ(broken.exit_status, 1);
  EXPECT_NE(broken.error.find("isotherms.dat: line 3: not four numbers"), std::string::npos)
      << broken.error;
}

}  // namespace
}  // namespace quelvar::report
