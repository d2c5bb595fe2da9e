// The report tests' main: the font caches the plots fill are freed after the last test, so that
// the leak checker of the sanitizer build reports only the tests' own leaks.
#include <gtest/gtest.h>

#include "report/plots/drawing.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
#if !defined(QUELVAR_REPORT_WITHOUT_PLOTS)
  quelvar::report::release_plot_resources();
#endif
  return status;
}
