/*
 * Tests the run writer's pieces: curve file names, the shortest single-precision form of numbers,
 * the texts of the control and curve files, and write_run, which refuses to replace a run without
 * force and leaves the folder as it was when a step fails. small_curve gives the text tests one
 * shared curve. set_step_hook lets a test fail a chosen step, and the test must reset it to
 * nullptr afterwards so that later calls run unhooked.
 */
#include "import/run/run_texts.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "import/import_testing.h"
#include "import/run/folder_commit.h"

namespace quelvar::importer {
namespace {

using testing::folder_contents;
using testing::refusal_of;
using testing::TemporaryFolder;
using testing::write_file;

Curve small_curve() {
  Curve c;
  c.field = 10000;
  c.direction = Direction::warming;
  c.sources = {{0, 12, 14}};
  c.points = {{300.25, 1.5e-3, 2e-7, 999.8, 1},
              {301.5, 1.25e-3, 2e-7, 999.9, 1},
              {303, 1e-3, 2e-7, 1000.1, 1}};
  c.written = c.points;
  c.written[2].moment_error = std::nan("");
  // No taken names are given here, so the plain name is used, with no "_2".
  c.file_name = curve_file_name(c);
  return c;
}

TEST(RunWriter, FileNames) {
  Curve c = small_curve();
  EXPECT_EQ(curve_file_name(c), "M_vs_T_10000Oe_w.dat");
  c.direction = Direction::cooling;
  c.field = 500;
  EXPECT_EQ(curve_file_name(c), "M_vs_T_500Oe_c.dat");
  c.direction = Direction::isotherms;
  // The field is rounded for the name, so 123456.7 becomes 123457.
  c.field = 123456.7;  // the longest realistic name stays within the 30 characters read
  EXPECT_EQ(curve_file_name(c), "M_vs_T_123457Oe_i.dat");
  EXPECT_LE(curve_file_name(c).size(), kLongestFileName);
}

TEST(RunWriter, ShortestSinglePrecisionNumbers) {
  EXPECT_EQ(format_number(0.0039), "0.0039");
  EXPECT_EQ(format_number(1e-5), "1e-05");
  EXPECT_EQ(format_number(300.0338), "300.0338");
  // One third held as a float needs eight significant digits to read back as the same value.
  EXPECT_EQ(format_number(1.0 / 3.0), "0.33333334");  // what the single-precision value is
  // Negative zero is written without its sign.
  EXPECT_EQ(format_number(-0.0), "0");
}

TEST(RunWriter, ControlAndCurveFileTexts) {
  const Curve c = small_curve();
  Grid grid;
  grid.start = 301.0f;
  grid.step = 0.25f;
  grid.end = 303.0f;
  EXPECT_EQ(control_file_text(0.0039, grid, {c}),
            "0.0039\r\n301 0.25 303\r\n1 1\r\nM_vs_T_10000Oe_w.dat\r\n");
  EXPECT_EQ(curve_file_text(c, {"run1.dat"}, "emu"),
            "10000 Oe (1 T) warming from run1.dat:12-14; 3 points read, 3 written; errors measured "
            "(none for 1 point); columns: point, field (Oe), temperature (K), moment error (emu), "
            "points averaged, 0, moment (emu)\r\n"
            "1 999.8 300.25 2e-07 1 0 0.0015\r\n"
            "2 999.9 301.5 2e-07 1 0 0.00125\r\n"
            "3 1000.1 303 0 1 0 0.001\r\n");
}

TEST(RunWriter, HeaderLineStaysOneRecord) {
  Curve c = small_curve();
  const std::string text = curve_file_text(c, {"odd\r\nname.dat"}, "emu");
  const std::string header = text.substr(0, text.find("\r\n"));
  // The CR and LF in the source name each become "?", so the header stays a single line of the
  // curve file.
  EXPECT_NE(header.find("from odd??name.dat:12-14;"), std::string::npos) << header;
}

TEST(RunWriter, ExistingControlFileNeedsForce) {
  TemporaryFolder folder;
  write_file(folder.path() / "Quelvar.inp", "old\r\n");
  const std::vector<std::pair<std::string, std::string>> files = {{"a.dat", "A"},
                                                                  {"Quelvar.inp", "new"}};
  const auto refusal = refusal_of([&] { write_run(folder.path(), files, false); });
  EXPECT_EQ(refusal.status, 1);
  EXPECT_EQ(refusal.message, (folder.path() / "Quelvar.inp").string() +
                                 ": already exists; give --force to replace it, or another -o");
  EXPECT_EQ(folder_contents(folder.path()),
            (std::vector<std::pair<std::string, std::string>>{{"Quelvar.inp", "old\r\n"}}));
  write_run(folder.path(), files, true);
  EXPECT_EQ(folder_contents(folder.path()), (std::vector<std::pair<std::string, std::string>>{
                                                {"Quelvar.inp", "new"}, {"a.dat", "A"}}));
}

TEST(RunWriter, FailureLeavesTheFolderAsItWas) {
  TemporaryFolder folder;
  write_file(folder.path() / "Quelvar.inp", "old\r\n");
  // The second file's temporary cannot be made, after the first one's was written.
  int creates = 0;
  // Only the second "create" step is refused. a.dat's temporary has already been written by then,
  // so the undo must remove it.
  set_step_hook(
      [&creates](int, std::string_view what) { return what != "create" || ++creates != 2; });
  const auto before = folder_contents(folder.path());
  const auto refusal = refusal_of([&] {
    write_run(folder.path(), {{"a.dat", "A"}, {"b.dat", "B"}, {"Quelvar.inp", "new"}}, true);
  });
  set_step_hook(nullptr);
  EXPECT_EQ(refusal.status, 1);
  // Each temporary is named after its file and this process's id, and the message ends by saying
  // that the old run is intact.
  EXPECT_EQ(refusal.message,
            (folder.path() / fmt::format(".b.dat.quelvar-import-{}.tmp", ::getpid())).string() +
                ": cannot create it: Input/output error; " + folder.path().string() +
                " holds its old run, intact");
  // Nothing is left behind: neither a.dat's temporary nor a changed Quelvar.inp.
  EXPECT_EQ(folder_contents(folder.path()), before);

  // A folder that does not exist is created, with its parents.
  const auto fresh = folder.path() / "new" / "run";
  // Without force this succeeds, because no Quelvar.inp exists yet in the new folder.
  write_run(fresh, {{"Quelvar.inp", "x"}}, false);
  EXPECT_EQ(folder_contents(fresh).size(), 1u);
}

}  // namespace
}  // namespace quelvar::importer
