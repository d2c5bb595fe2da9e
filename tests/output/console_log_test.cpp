#include "output/console_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "runtime/termination.h"
#include "support/capture.h"
#include "support/expected_text.h"

namespace quelvar {
namespace {

using testing::capture_run;

// Expected texts are written with ␣ for each blank that matters.
std::string blanks(std::string text) { return testing::with_blanks(std::move(text)); }

// What the console shows for one log line written as the first output of a run.
std::string shown(const std::function<void()>& line) {
  const auto run = capture_run(line);
  EXPECT_FALSE(run.ended) << run.error;
  return run.output;
}

TEST(ConsoleLog, EachLineWithExampleValues) {
  const struct {
    int line;
    std::function<void()> write;
    std::string console;
  } cases[] = {
      {1, [] { log_curve_field(1.0f); }, blanks("␣Campo:␣␣␣␣␣␣␣␣1.000000")},
      {2, [] { log_point_read(1, 300.5f, 12.345f); },
       blanks("␣␣␣␣␣␣␣␣␣␣1␣␣␣␣␣␣300.500000␣␣␣␣␣␣␣12.345000")},
      {3, [] { log_points_in_file(50); }, blanks("␣␣␣␣␣␣␣␣␣50␣puntos␣en␣el␣fichero")},
      {4, [] { log_empty_line(); }, ""},
      {5, [] { log_ordered_heading(); }, " datos ordenados por temperatura"},
      {6, [] { log_ordered_point(300.75f, -0.0421f); }, blanks("␣␣␣␣␣300.750000␣␣␣-4.210000E-02")},
      {7, [] { log_difference_field(2.0f); }, blanks("Campo:␣␣␣␣␣␣␣␣2.000000")},
      {8, [] { log_difference_heading(); }, "    Tmedia     dM/dT_B"},
      {9, [] { log_difference_row(300.75f, -0.0421f); }, blanks("␣␣␣␣␣300.750000␣␣␣-4.210000E-02")},
      {9, [] { log_difference_row(300.5f, -1.0f); }, blanks("␣␣␣␣␣300.500000␣␣␣␣␣␣␣-1.000000")},
      // The accented letter is the one byte 0xF3.
      {10, [] { log_check_temperature(305.0f); },
       blanks("Comprobamos␣Interpolaci\xF3n␣a␣␣␣␣␣␣305.000000␣K")},
      {11, [] { log_interpolation_heading(); }, "T lista, B, DMDT inter"},
      {12, [] { log_bracket(302.0f, 3, 1); },
       blanks("␣␣␣␣␣302.000000␣i=␣␣␣␣␣␣␣␣␣␣␣3␣j␣=␣␣␣␣␣␣␣␣␣␣␣1")},
      {13, [] { log_interpolation_points(305.0f, 304.5f, 1.2345f, 305.5f, -0.5f, 303.5f, 0.0f); },
       blanks("␣␣305.0000␣␣␣304.5000␣␣␣␣␣1.2345␣␣␣305.5000␣␣␣␣␣-.5000␣␣␣303.5000␣␣␣␣␣␣.0000")},
      {13, [] { log_interpolation_points(300.5f, 300.0f, 10.0f, 301.0f, 9.0f, 302.0f, 7.0f); },
       blanks("␣␣300.5000␣␣␣300.0000␣␣␣␣10.0000␣␣␣301.0000␣␣␣␣␣9.0000␣␣␣302.0000␣␣␣␣␣7.0000")},
      {14, [] { log_interpolated_slope(302.0f, 1.0f, -0.0421f); },
       blanks("␣␣␣␣␣302.000000␣␣␣␣␣␣␣␣1.000000␣␣␣-4.210000E-02")},
      {15, [] { log_check_heading(305.0f); },
       blanks("␣Derivadas␣interpoladas␣a␣␣␣␣␣␣305.000000␣K")},
      {16, [] { log_check_slope(302.0f, 1.0f, -0.0421f); },
       blanks("␣␣␣␣␣302.000000␣␣␣␣␣␣␣␣1.000000␣␣␣-4.210000E-02")},
      {17, [] { log_check_integral(-0.0015f); }, blanks("␣Integral:␣␣␣-1.500000E-03")},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.write), c.console) << "line " << c.line;
}

// Line 13 is the one line laid out by the layout writer; the free-format lines around it and it
// share the console's records, so each ends where the next begins and the last at the end of the
// run, whichever writer wrote it.
TEST(ConsoleLog, LayoutLineBetweenFreeFormatLinesEndsLikeThem) {
  const auto run = capture_run([] {
    log_bracket(300.5f, 1, 2);
    log_interpolation_points(300.5f, 300.0f, 20.0f, 301.0f, 18.0f, 302.0f, 14.0f);
    log_interpolated_slope(300.5f, 2.0f, -2.0f);
    log_interpolation_points(300.5f, 300.0f, 20.0f, 301.0f, 18.0f, 302.0f, 14.0f);
    end_of_run(0);
  });
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "     300.500000 i=           1 j =           2\r\n"
            "  300.5000   300.0000    20.0000   301.0000    18.0000   302.0000    14.0000\r\n"
            "     300.500000        2.000000       -2.000000\r\n"
            "  300.5000   300.0000    20.0000   301.0000    18.0000   302.0000    14.0000\r\n");
}

}  // namespace
}  // namespace quelvar
