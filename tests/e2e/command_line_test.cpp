// The command line of the built binary: `--help` or `--version` as the one and only argument is
// answered and touches no file; every other command line is a run whose arguments complete blank
// curve file names, as it always was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.h"
#include "support/quelvar_run.h"

namespace quelvar {
namespace {

using testing::ProcessResult;
using testing::ProcessSetup;
using testing::read_file;
using testing::run_quelvar;
using testing::source_path;

std::string golden(const std::string& name) {
  return read_file(source_path("tests/e2e/golden/worked_run/" + name));
}

// The worked run's folder: its control file, its two curves and a table of an earlier run.
ProcessSetup worked_run_folder() {
  ProcessSetup setup;
  for (const char* name : {"Quelvar.inp", "a.txt", "b.txt"}) setup.files[name] = golden(name);
  setup.files["Quelvar.dat"] = "an earlier table\r\n";
  return setup;
}

TEST(CommandLine, HelpAndVersionAloneAnswerOnStandardOutputAndTouchNoFile) {
  for (const ProcessSetup& folder : {ProcessSetup{}, worked_run_folder()}) {
    ProcessSetup help = folder;
    help.arguments = {"--help"};
    const ProcessResult usage = run_quelvar(help);
    EXPECT_EQ(usage.exit_status, 0);
    EXPECT_EQ(usage.error, "");
    EXPECT_EQ(usage.output.rfind("Usage: quelvar [FILE...]\n", 0), 0u) << usage.output;
    // What it reads and writes, and where the manual is.
    for (const char* fact :
         {"Quelvar.inp", "curve files", "Quelvar.dat", "standard output", "man quelvar"}) {
      EXPECT_NE(usage.output.find(fact), std::string::npos) << fact << " in\n" << usage.output;
    }
    EXPECT_EQ(usage.files, folder.files);

    ProcessSetup version = folder;
    version.arguments = {"--version"};
    const ProcessResult named = run_quelvar(version);
    EXPECT_EQ(named.exit_status, 0);
    EXPECT_EQ(named.error, "");
    EXPECT_EQ(named.output, "quelvar " QUELVAR_VERSION "\n");
    EXPECT_EQ(named.files, folder.files);
  }
}

#if !defined(_WIN32)
TEST(CommandLine, HelpThatCannotBeWrittenExitsWithOne) {
  ProcessSetup setup;
  setup.arguments = {"--help"};
  setup.standard_output_path = "/dev/full";
  const ProcessResult result = run_quelvar(setup);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.files.empty());
}
#endif

// Any other command line runs: here the worked run with its first curve names blank in the
// control file, the arguments (trailing blanks trimmed, as for every argument) naming the files
// that hold those curves. The log and the table are the worked run's, byte for byte.
TEST(CommandLine, EveryOtherCommandLineIsARunWhoseArgumentsNameBlankCurves) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> file_names;  // of curves a.txt, then b.txt if named too
  };
  const Case cases[] = {
      {{"--help", "extra"}, {"--help", "extra"}},
      {{"--version", "--help"}, {"--version", "--help"}},
      {{"--help "}, {"--help"}},
      {{"--HELP"}, {"--HELP"}},
      {{"-h"}, {"-h"}},
      {{"--version=1"}, {"--version=1"}},
      {{"help"}, {"help"}},
  };
  for (const Case& c : cases) {
    ProcessSetup setup;
    std::string control = golden("Quelvar.inp");
    const char* const curves[] = {"a.txt", "b.txt"};
    for (std::size_t k = 0; k < 2; ++k) {
      if (k < c.file_names.size()) {
        control.replace(control.find(curves[k]), std::string(curves[k]).size(), "");
        setup.files[c.file_names[k]] = golden(curves[k]);
      } else {
        setup.files[curves[k]] = golden(curves[k]);
      }
    }
    setup.files["Quelvar.inp"] = control;
    setup.arguments = c.arguments;
    ProcessResult result = run_quelvar(setup);
    const std::string shown = "quelvar '" + c.arguments.front() + "' (" +
                              std::to_string(c.arguments.size()) + " arguments)";
    EXPECT_EQ(result.exit_status, 0) << shown << ": " << result.error;
    EXPECT_EQ(result.output, golden("expected_output")) << shown;
    EXPECT_EQ(result.files["Quelvar.dat"], golden("expected_Quelvar.dat")) << shown;
  }
}

}  // namespace
}  // namespace quelvar
