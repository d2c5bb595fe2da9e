// The program as a user runs it: options, exit statuses, messages and the folder it leaves.
#include <gtest/gtest.h>

#include "import_testing.h"

namespace quelvar::importer {
namespace {

using testing::fixture_path;
using testing::folder_contents;
using testing::read_file;
using testing::run_program;
using testing::TemporaryFolder;
using testing::write_file;

testing::ProcessResult import(const std::vector<std::string>& arguments,
                              const TemporaryFolder& folder) {
  return run_program(QUELVAR_IMPORT_BINARY, arguments, folder.path());
}

TEST(CommandLine, HelpAndVersion) {
  TemporaryFolder folder;
  const auto help = import({"--help"}, folder);
  EXPECT_EQ(help.exit_status, 0);
  // The usage line names the required -o DIR beside the files, not only the options' list.
  const std::size_t usage = help.output.find("Usage: ");
  ASSERT_NE(usage, std::string::npos) << help.output;
  EXPECT_EQ(help.output.substr(usage, help.output.find('\n', usage) - usage),
            "Usage: quelvar-import [OPTIONS] FILE... -o DIR");
  EXPECT_NE(help.output.find("-o,--output DIR REQUIRED"), std::string::npos) << help.output;
  for (const char* option : {"-o,--output", "--mass", "--moment-column", "--temperature-column",
                             "--field-column", "--field-unit", "--moment-unit", "--direction",
                             "--isotherms", "--fields", "--grid", "--bins", "--force"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.error, "");
  const auto version = import({"--version"}, folder);
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.output, "quelvar-import " QUELVAR_VERSION "\n");
}

TEST(CommandLine, UsageErrorsAreOneLineAndAHint) {
  TemporaryFolder folder;
  const std::string vsm = fixture_path("newer_vsm.dat");
  const struct {
    std::vector<std::string> arguments;
    const char* first_line;
  } cases[] = {
      {{"-o", "out"}, "quelvar-import: FILE is required"},
      {{vsm, "-o", "out", "--mass", "12.5"},
       "quelvar-import: --mass 12.5: give a positive number with its unit, as in 12.5mg or "
       "0.0125g"},
      {{vsm, "-o", "out", "--direction", "up"},
       "quelvar-import: --direction up: choose warming or cooling"},
      {{vsm, "-o", "out", "--bins", "wide"},
       "quelvar-import: --bins wide: choose arc-length or uniform"},
      {{vsm, "-o", "out", "--field-unit", "gauss"},
       "quelvar-import: --field-unit gauss: choose oe, koe, t or a/m"},
      {{vsm, "-o", "out", "--grid", "250-300"},
       "quelvar-import: --grid 250-300: give START:STEP:END in kelvin, as in 250:1:320"},
      {{vsm, "-o", "out", "--fields", "0.5,x"},
       "quelvar-import: --fields 0.5,x: \"x\" is not a field above 0 T; give tesla values "
       "separated "
       "by commas, as in 0.5,1,2"},
  };
  for (const auto& c : cases) {
    const auto run = import(c.arguments, folder);
    EXPECT_EQ(run.exit_status, 2) << c.first_line;
    EXPECT_EQ(run.error, std::string(c.first_line) + "\nRun with --help for more information.\n");
    EXPECT_EQ(run.output, "");
  }
  EXPECT_TRUE(folder_contents(folder.path()).empty());
}

TEST(CommandLine, ImportsAndRefusesToOverwrite) {
  TemporaryFolder folder;
  const std::string vsm = fixture_path("newer_vsm.dat");
  const auto first = import({vsm, "-o", "run"}, folder);
  ASSERT_EQ(first.exit_status, 0) << first.error;
  EXPECT_EQ(first.error, "");
  EXPECT_NE(first.output.find("curves: 2\n"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("written: Quelvar.inp and 2 curve files in run\n"),
            std::string::npos);
  const auto written = folder_contents(folder.path() / "run");
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[2].first, "Quelvar.inp");

  const auto again = import({vsm, "-o", "run", "--mass", "5mg"}, folder);
  EXPECT_EQ(again.exit_status, 1);
  // The path as the system writes it: run\Quelvar.inp on Windows.
  EXPECT_EQ(again.error,
            "quelvar-import: " + (std::filesystem::path("run") / "Quelvar.inp").string() +
                ": already exists; give --force to replace it, or another -o\n");
  EXPECT_EQ(folder_contents(folder.path() / "run"), written);
  const auto forced = import({vsm, "-o", "run", "--mass", "5mg", "--force"}, folder);
  EXPECT_EQ(forced.exit_status, 0) << forced.error;
  EXPECT_EQ(read_file(folder.path() / "run" / "Quelvar.inp").substr(0, 7), "0.005\r\n");
}

TEST(CommandLine, DataErrorsExitWithOne) {
  TemporaryFolder folder;
  write_file(folder.path() / "mh.dat",
             "[Header]\nINFO,2,SAMPLE_MASS\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment "
             "(emu)\n300,0,0\n300.01,10000,1\n300.02,20000,2\n");
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"missing.dat", "-o", "run"},
       "quelvar-import: missing.dat: cannot open the file: No such file or directory\n"},
      {{"mh.dat", "-o", "run"},
       "quelvar-import: mh.dat:5: the temperature stays within 0 K over 1 row at 0 Oe: this looks "
       "like an M(H) measurement (isotherms), not M(T) sweeps; import it with --isotherms\n"},
  };
  for (const auto& c : cases) {
    const auto run = import(c.arguments, folder);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.error, c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "run"));
}

}  // namespace
}  // namespace quelvar::importer
