/*
 * Tests loading one curve file into a RunState and putting curves into temperature order. load()
 * writes the text as c.txt in a temporary folder, sets field 1 to 1.0 and the scale factor, and
 * copies the blank-padded name into curve_name. It then runs load_curve for curve 1 under
 * capture_run, and the tests compare stored temperatures, magnetisations, point counts and the
 * captured log. The order_curves tests fill curve 1 directly and check that only its first and
 * last temperatures decide whether the whole curve is reversed, with each moment kept beside its
 * temperature.
 */
#include "driver/curve_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recordio/units.h"
#include "support/capture.h"

namespace quelvar {
namespace {

using testing::capture_run;

// The state and the captured run outlive load(), so a test can inspect them after the temporary
// folder and the working-directory switch are gone.
struct Loaded {
  std::unique_ptr<RunState> state = std::make_unique<RunState>();
  testing::CapturedRun run;
};

// Loads `contents` as curve 1 with the given scale factor.
Loaded load(const std::string& contents, float scale = 1.0f) {
  // Both objects last only for load's scope, so c.txt exists and is the working directory's file
  // while load_curve reads it.
  testing::TemporaryFolder directory;
  testing::WorkingDirectory here(directory.path());
  testing::write_file("c.txt", contents);
  Loaded loaded;
  RunState& state = *loaded.state;
  // Field 1 at 1.0 is what the log's heading line " Campo:        1.000000" of the first case
  // echoes.
  state.field_value(1) = 1.0f;
  state.scale_factor = scale;
  std::string name = "c.txt";
  // curve_name has a fixed width of kNameLength, so the name is padded with blanks to that width;
  // resize would also cut a longer name.
  name.resize(kNameLength, ' ');
  std::copy(name.begin(), name.end(), state.curve_name);
  // The load runs inside capture_run, so its log and any stop are recorded in loaded.run instead
  // of reaching the test's own output.
  loaded.run = capture_run([&] { load_curve(state, 1); });
  return loaded;
}

// Point is 1-based; a slot past the point count, such as 51 in the fifty-points case, checks that
// the slot stayed zero.
struct Slot {
  int point;
  float temperature, magnetisation;  // as stored, after scaling
};

struct LoadCase {
  const char* what;
  std::string contents;
  float scale;
  int points;
  std::vector<Slot> slots;
  // With whole_log false, c.log only has to appear somewhere in the output, and an empty c.log
  // matches any log.
  std::string log;  // expected in the log (the whole log when `whole_log`)
  bool whole_log;
};

// A heading record and 80 data records with temperatures 200 to 279 and moment 1; only 50 are
// kept, so point 50 holds 200 + 49 = 249.
std::string eighty_records() {
  std::string contents = "h\r\n";
  for (int k = 0; k < 80; ++k) contents += "1 2 " + std::to_string(200 + k) + " 4 5 6 1\r\n";
  return contents;
}

TEST(LoadCurve, PointsStoredAndLogged) {
  const LoadCase cases[] = {
      {"a heading, then one point per record",
       "Time Field Temp X Y Z Moment\r\n1 2 300 4 5 6 10\r\n1 2 301 4 5 6 9\r\n",
       1.0f,
       2,
       {{2, 301.0f, 9.0f}},
       " Campo:        1.000000\r\n"
       "          1      300.000000       10.000000\r\n"
       "          2      301.000000        9.000000\r\n"
       "          2 puntos en el fichero",  // its line end comes with the next record
       true},
      {"a second heading of words is passed over word by word",
       "Title line\r\nTime Field Temp X Y Z Moment\r\n1 2 300 4 5 6 10\r\n",
       1.0f,
       1,
       {{1, 300.0f, 10.0f}},
       "",
       false},
      // The first statement fails at x; the retry takes 5, 6, 7.25 and then 1, 2, 301.0, 4.
      {"a retry resumes after the failed value",
       "h\r\n1 2 300.5 x 5 6 7.25\r\n1 2 301.0 4 5 6 7.5\r\n",
       2.0f,
       1,
       {{1, 7.25f, 8.0f}},
       "",
       false},
      // The first statement stores 300.5 as the temperature of point 1 and fails at abc; the retry
      // finds the rest of that record empty and takes 1, 2, (empty), 4, 5, 6, 7 from the next, so
      // the temperature keeps 300.5 and the moment is 7: one point (300.5, 7).
      {"a failed statement keeps what it stored for the point",
       "h\r\n1 2 300.5 4 5 6 abc\r\n1,2,,4,5,6,7\r\n",
       1.0f,
       1,
       {{1, 300.5f, 7.0f}},
       "          1      300.500000        7.000000\r\n",
       false},
      {"the scale is applied after the echo",
       "h\r\n1 2 300 4 5 6 1.5\r\n",
       2.0f,
       1,
       {{1, 300.0f, 3.0f}},
       "       1.500000\r\n",
       false},
      {"fifty points at most",
       eighty_records(),
       1.0f,
       50,
       {{50, 249.0f, 1.0f}, {51, 0.0f, 0.0f}},
       "         50 puntos en el fichero",
       false},
      {"only the header gives no points",
       "1 2 300 4 5 6 10\r\n",
       1.0f,
       0,
       {},
       "          0 puntos en el fichero",
       false},
      // The slash ends the first statement after four values; in the second, the last comma ends
      // an empty seventh value (a single trailing comma would send the seventh value to the next
      // record).
      {"a slash and empty values leave targets as they were",
       "h\r\n1 2 300 4/\r\n1,2,,4,5,6,,\r\n",
       1.0f,
       2,
       {{1, 300.0f, 0.0f}, {2, 0.0f, 0.0f}},
       "",
       false},
  };
  // Each case loads in a fresh folder and a fresh state, so no case sees another's file or stored
  // points.
  for (const LoadCase& c : cases) {
    Loaded l = load(c.contents, c.scale);
    EXPECT_FALSE(l.run.ended) << c.what << l.run.error;
    EXPECT_EQ(l.state->curve_points(1), c.points) << c.what;
    for (const Slot& slot : c.slots) {
      EXPECT_EQ(l.state->curve_temp(slot.point, 1), slot.temperature)
          << c.what << ", point " << slot.point;
      EXPECT_EQ(l.state->curve_mag(slot.point, 1), slot.magnetisation)
          << c.what << ", point " << slot.point;
    }
    if (c.whole_log) {
      EXPECT_EQ(l.run.output, c.log) << c.what;
    } else {
      EXPECT_NE(l.run.output.find(c.log), std::string::npos) << c.what << "\n" << l.run.output;
    }
  }
}

// With no records there is not even a heading, so the read stops with end of file; rfind(..., 0)
// == 0 requires the error to begin with that report.
TEST(LoadCurve, EmptyCurveFileStopsWithEndOfFile) {
  Loaded l = load("");
  EXPECT_EQ(l.run.status, 1);
  EXPECT_EQ(l.run.error.rfind("\r\nrun-time error F6501: READ(c.txt)\r\n", 0), 0u) << l.run.error;
}

// Temps is the storage order before order_curves and expected the order after it; each moment is
// its temperature over 10, so a moment left behind by the reordering shows up.
struct OrderCase {
  const char* what;
  std::vector<float> temps;
  std::vector<float> expected;
};

TEST(OrderCurves, OnlyTheEndsDecide) {
  // Reversal depends on last < first alone: {300, 350, 250} becomes {250, 350, 300}, the middle
  // point staying unsorted, while {250, 300, 280} is untouched.
  const OrderCase cases[] = {
      {"decreasing curve is reversed", {350, 300, 250}, {250, 300, 350}},
      {"increasing curve keeps its order", {250, 300, 350}, {250, 300, 350}},
      {"up and down keeps its order (last not below first)", {250, 300, 280}, {250, 300, 280}},
      {"down and up with a lower end is reversed, not sorted", {300, 350, 250}, {250, 350, 300}},
      {"one point", {300}, {300}},
  };
  for (const OrderCase& c : cases) {
    auto state = std::make_unique<RunState>();
    // Curve_count 1 makes order_curves visit curve 1 only.
    state->curve_count = 1;
    const int n = static_cast<int>(c.temps.size());
    state->curve_points(1) = n;
    for (int i = 1; i <= n; ++i) {
      state->curve_temp(i, 1) = c.temps[static_cast<size_t>(i - 1)];
      state->curve_mag(i, 1) = c.temps[static_cast<size_t>(i - 1)] / 10.0f;
    }
    capture_run([&] { order_curves(*state); });
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(state->curve_temp(i, 1), c.expected[static_cast<size_t>(i - 1)]) << c.what;
      EXPECT_EQ(state->curve_mag(i, 1), c.expected[static_cast<size_t>(i - 1)] / 10.0f) << c.what;
    }
  }
}

TEST(OrderCurves, ReversedCurveIsLoggedInItsNewOrder) {
  auto state = std::make_unique<RunState>();
  state->curve_count = 1;
  state->curve_points(1) = 3;
  const float temps[] = {350.0f, 300.0f, 250.0f};
  const float mags[] = {1.0f, 2.0f, 3.0f};
  for (int i = 1; i <= 3; ++i) {
    state->curve_temp(i, 1) = temps[i - 1];
    state->curve_mag(i, 1) = mags[i - 1];
  }
  auto run = capture_run([&] { order_curves(*state); });
  // The log opens with a line end and the heading, then lists the pairs in their new order, and
  // the last pair has no line end of its own.
  EXPECT_EQ(run.output,
            "\r\n"
            " datos ordenados por temperatura\r\n"
            "     250.000000        3.000000\r\n"
            "     300.000000        2.000000\r\n"
            "     350.000000        1.000000");
}

TEST(OrderCurves, EmptyCurveLogsTheTwoHeadingLinesOnly) {
  auto state = std::make_unique<RunState>();
  state->curve_count = 1;
  auto run = capture_run([&] { order_curves(*state); });
  // Curve_count is 1 but curve 1 has no points, so only the two heading lines are logged.
  EXPECT_EQ(run.output, "\r\n datos ordenados por temperatura");
}

}  // namespace
}  // namespace quelvar
