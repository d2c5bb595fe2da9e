// Whole runs of the built binary: the worked runs byte for byte, and every way a run can stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/termination.h"
#include "support/capture.h"
#include "support/expected_text.h"
#include "support/quelvar_run.h"

namespace quelvar {
namespace {

using testing::ProcessResult;
using testing::ProcessSetup;
using testing::read_file;
using testing::run_quelvar;
using testing::source_path;

// Golden inputs and expected outputs live under tests/e2e/golden in the source tree.
std::string golden(const std::string& name) {
  return read_file(source_path("tests/e2e/golden/" + name));
}

using testing::io_report;
using testing::math_report;

// One point per record: seven columns, temperature third and moment seventh.
std::string curve_file(const std::vector<std::pair<std::string, std::string>>& points) {
  // The first record is a heading of words, so each pair given becomes one data record after it.
  std::string text = "Time Field Temperature X Y Z Moment\r\n";
  for (const auto& [temperature, moment] : points)
    text += "1 2 " + temperature + " 4 5 6 " + moment + "\r\n";
  return text;
}

// The worked run's control file and two curves; both the standard output log and Quelvar.dat must
// equal the golden bytes.
TEST(WorkedRun, ConsoleLogAndResultTableByteForByte) {
  ProcessSetup setup;
  for (const char* name : {"Quelvar.inp", "a.txt", "b.txt"})
    setup.files[name] = golden(std::string("worked_run/") + name);
  ProcessResult result = run_quelvar(setup);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.output, golden("worked_run/expected_output"));
  EXPECT_EQ(result.files["Quelvar.dat"], golden("worked_run/expected_Quelvar.dat"));
}

TEST(WorkedRun, CheckBlockFromTheCheckTemperatureOn) {
  ProcessSetup setup;
  for (const char* name : {"Quelvar.inp", "c1.txt", "c2.txt", "c3.txt"}) {
    setup.files[name] = golden(std::string("check_block/") + name);
  }
  ProcessResult result = run_quelvar(setup);
  EXPECT_EQ(result.exit_status, 0);
  const std::string from_line_10 = golden("check_block/expected_output_from_line_10");
  // Only the log from the first "Comprobamos" onward is pinned, so the lines before the check
  // block are left to other tests; the table is compared whole.
  const size_t start = result.output.find("Comprobamos");
  ASSERT_NE(start, std::string::npos) << result.output;
  EXPECT_EQ(result.output.substr(start), from_line_10);
  EXPECT_EQ(result.files["Quelvar.dat"], golden("check_block/expected_Quelvar.dat"));
}

// The interpolation on moments that are not exact in binary: the two-term form evaluated in double
// in the written order gives exactly +0.0 here (the derivation is in the interpolation's unit
// test); the other algebraic form, swapped divisions or single precision leave a residue that
// line 14 would show.
TEST(WorkedRun, SlopeOnInexactMomentsIsExactlyZero) {
  ProcessSetup setup;
  // Divisor 1, a grid of the single temperature 301.5, field 1 with scale 1, and curve a.txt, so
  // the log holds exactly one check-free interpolation at 301.5.
  setup.files["Quelvar.inp"] = "1\r\n301.5 1 301.5\r\n1 1\r\na.txt\r\n";
  setup.files["a.txt"] = curve_file({{"300.8", "7.9"}, {"301.9", "10.7"}, {"302.2", "7.9"}});
  ProcessResult result = run_quelvar(setup);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_NE(result.output.find(
                "     301.500000 i=           1 j =           1\r\n"
                "  301.5000   300.8000     7.9000   301.9000    10.7000   302.2000     7.9000\r\n"
                "     301.500000        1.000000    0.000000E+00\r\n"),
            std::string::npos)
      << result.output;
}

TEST(WorkedRun, EveryGridTemperatureInsideTheCheckWindowHasItsOwnCheckBlock) {
  // Grid 304.75, 305.0, 305.25: all three lie strictly inside (304.5, 305.5).
  ProcessSetup setup;
  // Step 0.25 from 304.75 to 305.25 gives three grid temperatures, each strictly inside the check
  // window.
  setup.files["Quelvar.inp"] = "1\r\n304.75 0.25 305.25\r\n1 1\r\na.txt\r\n";
  setup.files["a.txt"] = curve_file({{"304", "10"}, {"305", "9"}, {"306", "7"}});
  ProcessResult result = run_quelvar(setup);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  // Each search restarts one character after the last match, so every occurrence of the text is
  // counted.
  const auto count = [&](const std::string& text) {
    int found = 0;
    for (size_t at = result.output.find(text); at != std::string::npos;
         at = result.output.find(text, at + 1))
      ++found;
    return found;
  };
  // Every block's heading names 305.000000 K whatever its grid temperature, so the three blocks
  // differ only in their slope lines.
  EXPECT_EQ(count(" Derivadas interpoladas a      305.000000 K\r\n"), 3) << result.output;
  EXPECT_EQ(count(" Integral: "), 3) << result.output;
  // The quadratic through (304, 10), (305, 9), (306, 7) has the slope -1.5 - (T - 305): each block
  // lists its own grid temperature's slope, once on line 14 and once on line 16.
  for (const char* line : {"     304.750000        1.000000       -1.250000\r\n",
                           "     305.000000        1.000000       -1.500000\r\n",
                           "     305.250000        1.000000       -1.750000\r\n"}) {
    EXPECT_EQ(count(line), 2) << line;
  }
}

// One way a run stops: the input files, the exact text expected on standard error, and what must
// be left behind.
struct StopCase {
  const char* what;
  std::map<std::string, std::string> files;
  std::string expected_error;
  // What the run must leave behind besides its report: files by their exact bytes ("Quelvar.dat"
  // is otherwise required to be absent), the whole console log, or lines it must and must not hold.
  std::map<std::string, std::string> files_after = {};
  // When set, the whole console log must equal it; when unset, only log_has and log_lacks
  // constrain the log.
  std::optional<std::string> output = std::nullopt;
  std::vector<std::string> log_has = {};
  std::vector<std::string> log_lacks = {};
  // Names of files the runner makes read-only before the run.
  std::vector<std::string> read_only = {};
};

std::map<std::string, std::string> worked_run_files() {
  std::map<std::string, std::string> files;
  for (const char* name : {"Quelvar.inp", "a.txt", "b.txt"})
    files[name] = golden(std::string("worked_run/") + name);
  return files;
}

// Every case must exit with status 1, print exactly its report, and leave no Quelvar.dat unless
// files_after names one.
TEST(RunStops, EveryFailurePathReportsAndLeavesNoNewTable) {
  const std::string two_points = curve_file({{"300", "10"}, {"301", "9"}});
  // Fields follow StopCase's order: what, files, expected_error, then optionally files_after,
  // output, log_has, log_lacks and read_only. The zero-divisor cases use the single grid
  // temperature 300.5, which lies between the two points of two_points.
  const StopCase cases[] = {
      {"control file holding only the divisor",
       {{"Quelvar.inp", "2.0\r\n"}},
       io_report(6501, "READ", "Quelvar.inp")},
      {"grid record ends early: the third value is taken from the next record, which does not "
       "exist",
       {{"Quelvar.inp", "2.0\r\n300 1\r\n"}},
       io_report(6501, "READ", "Quelvar.inp")},
      {"malformed divisor",
       {{"Quelvar.inp", "abc\r\n300 1 302\r\n"}},
       io_report(6103, "READ", "Quelvar.inp")},
      {"malformed field record",
       {{"Quelvar.inp", "1\r\n300 1 302\r\n1.0x 1\r\na.txt\r\n"}},
       io_report(6103, "READ", "Quelvar.inp")},
      {"field record with no name record after it",
       {{"Quelvar.inp", "1\r\n300 1 302\r\n1 1\r\n"}},
       io_report(6501, "READ", "Quelvar.inp")},
      {"curve directory that does not exist",
       {{"Quelvar.inp", "1\r\n300 1 302\r\n1 1\r\nnodir/a.txt\r\n"}},
       io_report(6416, "OPEN", "nodir/a.txt")},
      {"curve file that is the control file itself",
       {{"Quelvar.inp", "1\r\n300 1 302\r\n1 1\r\nQuelvar.inp\r\n"}},
       io_report(6413, "OPEN", "Quelvar.inp")},
      {"equal consecutive temperatures stop the difference table",
       {{"Quelvar.inp", "1\r\n300 1 302\r\n1 1\r\na.txt\r\n"},
        {"a.txt", curve_file({{"300", "10"}, {"300", "9"}})}},
       math_report(6103, "divide by zero")},
      {"equal temperatures and equal moments are invalid",
       {{"Quelvar.inp", "1\r\n300 1 302\r\n1 1\r\na.txt\r\n"},
        {"a.txt", curve_file({{"300", "10"}, {"300", "10"}})}},
       math_report(6101, "invalid")},
      {"zero divisor with a nonzero first stretch",
       {{"Quelvar.inp", "0\r\n300.5 1 300.5\r\n1 1\r\na.txt\r\n"}, {"a.txt", two_points}},
       math_report(6103, "divide by zero")},
      {"zero divisor over a zero first stretch (field 0)",
       {{"Quelvar.inp", "0\r\n300.5 1 300.5\r\n0 1\r\na.txt\r\n"}, {"a.txt", two_points}},
       math_report(6101, "invalid")},
      {"grid step that overflows before it passes the end",
       {{"Quelvar.inp", "1\r\n1 3E38 3.4E38\r\n"}},
       math_report(6104, "overflow")},
      {"a missing curve file is created empty and ends with end of file on it",
       {{"Quelvar.inp", "1\r\n300 1 302\r\n0.5 1\r\nfield_0p5.txt\r\n"}},
       io_report(6501, "READ", "field_0p5.txt"),
       {{"field_0p5.txt", ""}},
       ""},
      // Line 1, then the echo of point 1 before its scaling overflows; the owed line end comes
      // last.
      {"a scale factor that overflows a moment, after the point's echo line",
       {{"Quelvar.inp", "1\r\n300 1 302\r\n1 1E30\r\na.txt\r\n"},
        {"a.txt", curve_file({{"300", "1E10"}})}},
       math_report(6104, "overflow"),
       {},
       " Campo:        1.000000\r\n"
       "          1      300.000000    1.000000E+10\r\n"},
      {"equal temperatures end the log before that curve's table",
       {{"Quelvar.inp", "1\r\n300 1 302\r\n1 1\r\na.txt\r\n2 1\r\nb.txt\r\n"},
        {"a.txt", curve_file({{"300", "10"}, {"301", "9"}})},
        {"b.txt", curve_file({{"300", "10"}, {"300", "9"}})}},
       math_report(6103, "divide by zero"),
       {},
       std::nullopt,
       {"Campo:        1.000000\r\n    Tmedia     dM/dT_B\r\n"},
       {"Campo:        2.000000\r\n    Tmedia"}},
      {"a read-only result table keeps its old contents",
       [] {
         auto files = worked_run_files();
         // A Quelvar.dat from an earlier run is made read-only through read_only, so writing the
         // table fails with report 6421 and the old bytes must remain.
         files["Quelvar.dat"] = "old table\r\n";
         return files;
       }(),
       io_report(6421, "WRITE", "Quelvar.dat"),
       {{"Quelvar.dat", "old table\r\n"}},
       std::nullopt,
       {},
       {},
       {"Quelvar.dat"}},
  };
  for (const StopCase& c : cases) {
#if defined(_WIN32)
    // The POSIX runner drops the superuser's privileges for a read-only file; Windows has no such
    // switch, and Wine run as root writes read-only files.
    if (!c.read_only.empty() && testing::read_only_files_are_writable()) {
      std::fprintf(stderr, "[ skipped case ] %s: read-only files are writable here\n", c.what);
      continue;
    }
#endif
    ProcessSetup setup;
    setup.files = c.files;
    // The runner applies the read-only list to the files it writes into the run's folder.
    setup.read_only = c.read_only;
    ProcessResult result = run_quelvar(setup);
    EXPECT_EQ(result.exit_status, 1) << c.what;
    EXPECT_EQ(result.error, c.expected_error) << c.what;
    // A case that does not expect Quelvar.dat fails if the stopped run created one.
    if (c.files_after.count("Quelvar.dat") == 0) {
      EXPECT_EQ(result.files.count("Quelvar.dat"), 0u) << c.what;
    }
    for (const auto& [name, bytes] : c.files_after)
      EXPECT_EQ(result.files[name], bytes) << c.what << ": " << name;
    // The console's last line end is written at the end of the run, a stopped one too.
    if (!result.output.empty()) {
      // Only a nonempty log is checked for its closing line end; the missing-curve-file case
      // expects an empty log.
      EXPECT_EQ(result.output.substr(result.output.size() - 2), "\r\n") << c.what;
    }
    if (c.output) {
      EXPECT_EQ(result.output, *c.output) << c.what;
    }
    // Log_has and log_lacks are substring checks; the equal-temperatures case uses them to show
    // curve 1's table was logged and curve 2's was not.
    for (const std::string& line : c.log_has)
      EXPECT_NE(result.output.find(line), std::string::npos) << c.what;
    for (const std::string& line : c.log_lacks)
      EXPECT_EQ(result.output.find(line), std::string::npos) << c.what;
  }
}

TEST(RunLimits, OnlyTheFirstFiftyCurvesAreLoaded) {
  ProcessSetup setup;
  std::string control = "1\r\n300.5 1 300.5\r\n";
  // Sixty field/name pairs with fields 1 to 60, all naming c.txt, followed by a record that is not
  // a number.
  for (int j = 1; j <= 60; ++j) control += std::to_string(j) + " 1\r\nc.txt\r\n";
  // The pairs after the fiftieth are never read, so a malformed one does no harm.
  control += "not a number\r\n";
  setup.files["Quelvar.inp"] = control;
  setup.files["c.txt"] = curve_file({{"300", "10"}, {"301", "9"}, {"302", "7"}});
  ProcessResult result = run_quelvar(setup);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  const std::string& table = result.files["Quelvar.dat"];
  // The header is the table's first line, everything before the first CRLF.
  const std::string header = table.substr(0, table.find("\r\n"));
  EXPECT_EQ(header.size(), 6u + 1u + 50u * 12u) << header;  // label piece, carried blank, 50 fields
  // Field 50 appears in the header and field 51 does not, so loading stopped at the fiftieth pair.
  EXPECT_NE(header.find("50.0000"), std::string::npos);
  EXPECT_EQ(header.find("51.0000"), std::string::npos);
}

TEST(RunLimits, OnlyTheFirstFiftyPointsOfACurveAreLoaded) {
  ProcessSetup setup;
  setup.files["Quelvar.inp"] = "1\r\n300.5 1 300.5\r\n1 1\r\na.txt\r\n";
  std::vector<std::pair<std::string, std::string>> points;
  // Eighty points, temperatures 300 to 379 with moments 100 down to 21.
  for (int k = 0; k < 80; ++k) points.push_back({std::to_string(300 + k), std::to_string(100 - k)});
  setup.files["a.txt"] = curve_file(points);
  ProcessResult result = run_quelvar(setup);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  // Point 50 is k = 49: temperature 300 + 49 = 349 and moment 100 - 49 = 51; point 51 is never
  // echoed.
  EXPECT_NE(result.output.find("         50      349.000000       51.000000\r\n"),
            std::string::npos);
  EXPECT_EQ(result.output.find("         51      350.000000"), std::string::npos);
  EXPECT_NE(result.output.find("         50 puntos en el fichero\r\n"), std::string::npos);
}

TEST(RunChoices, TwoPointCurveUsesTheSecantAndShowsTheSecondPointTwice) {
  ProcessSetup setup;
  setup.files["Quelvar.inp"] = "1\r\n300.5 1 300.5\r\n1 1\r\na.txt\r\n";
  setup.files["a.txt"] = curve_file({{"300", "10"}, {"302", "6"}});
  ProcessResult result = run_quelvar(setup);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  // With two points, the second stands in for the missing third point, and the slope is the secant
  // (6 - 10) / (302 - 300) = -2.
  EXPECT_NE(result.output.find(
                "  300.5000   300.0000    10.0000   302.0000     6.0000   302.0000     6.0000\r\n"
                "     300.500000        1.000000       -2.000000\r\n"),
            std::string::npos)
      << result.output;
  // The table value is minus the integral over the divisor: -(-2 × field 1) / 1 = 2.00000.
  EXPECT_EQ(result.files["Quelvar.dat"], "   T/B       1.0000\r\n 300.500     2.00000\r\n");
}

TEST(RunChoices, CheckBlockWithoutCurvesLogsAZeroIntegralAndCompletes) {
  ProcessSetup setup;
  // A divisor of 0 and no field/name pairs; the grid 304.5, 305.0, 305.5 puts only 305.0 strictly
  // inside the check window, so one block is logged.
  setup.files["Quelvar.inp"] = "0\r\n304.5 0.5 305.5\r\n";
  ProcessResult result = run_quelvar(setup);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output,
            "Comprobamos Interpolaci\xF3n a      305.000000 K\r\n"
            "T lista, B, DMDT inter\r\n"
            " Derivadas interpoladas a      305.000000 K\r\n"
            " Integral:    0.000000E+00\r\n");
  // With no curves, each row holds only its temperature, and the zero divisor does not stop this
  // run.
  EXPECT_EQ(result.files["Quelvar.dat"], "   T/B\r\n 304.500\r\n 305.000\r\n 305.500\r\n");
}

TEST(RunChoices, NoCurvesOutsideTheCheckWindowWritesTemperaturesOnly) {
  ProcessSetup setup;
  // A start above the end gives the start alone, 310, which lies outside the check window, so
  // nothing is logged and the table holds one temperature.
  setup.files["Quelvar.inp"] = "1\r\n310 1 300\r\n";
  ProcessResult result = run_quelvar(setup);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.files["Quelvar.dat"], "   T/B\r\n 310.000\r\n");
}

}  // namespace
}  // namespace quelvar
