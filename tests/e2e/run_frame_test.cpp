/*
 * Runs the program with no prepared files: the missing control file must be created empty, and
 * reading it ends the run with the end-of-file report and status 1.
 */
#include <gtest/gtest.h>

#include "support/quelvar_run.h"

namespace quelvar {
namespace {

using testing::ProcessSetup;
using testing::run_quelvar;

TEST(RunFrame, MissingControlFileIsCreatedEmptyAndStopsWithEndOfFile) {
  auto result = run_quelvar(ProcessSetup{});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  // rfind from position 0 returns 0 only when the report starts at the first byte, so this is a
  // prefix check.
  EXPECT_EQ(result.error.rfind("\r\nrun-time error F6501: READ(Quelvar.inp)\r\n- ", 0), 0u)
      << result.error;
  ASSERT_EQ(result.files.count("Quelvar.inp"), 1u);
  EXPECT_EQ(result.files["Quelvar.inp"], "");
}

}  // namespace
}  // namespace quelvar
