#include "numeric/slope_interpolation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "support/capture.h"

namespace quelvar {
namespace {

using testing::capture_run;

std::unique_ptr<RunState> curve_state(const std::vector<float>& temps,
                                      const std::vector<float>& mags, float grid) {
  auto state = std::make_unique<RunState>();
  state->curve_count = 1;
  state->field_value(1) = 1.0f;
  state->curve_points(1) = static_cast<int>(temps.size());
  for (size_t i = 0; i < temps.size(); ++i) {
    state->curve_temp(static_cast<int>(i) + 1, 1) = temps[i];
    state->curve_mag(static_cast<int>(i) + 1, 1) = mags[i];
  }
  state->grid_count = 1;
  state->grid_temp(1) = grid;
  return state;
}

struct SlopeCase {
  const char* what;
  float grid;
  float slope;
  float x3;  // the third point chosen
  const char* bracket_line;
};

TEST(InterpolateSlope, ThirdPointChoiceAndSlope) {
  // Curve 300, 301, 302, 303 K with moments 10, 9, 7, 4.
  const SlopeCase cases[] = {
      {"first interval takes point 3", 300.5f, -1.0f, 302.0f,
       "     300.500000 i=           1 j =           1\r\n"},
      {"equal distances keep point d-1", 301.5f, -2.0f, 300.0f,
       "     301.500000 i=           2 j =           1\r\n"},
      {"no point d+2 takes point d-1", 302.5f, -3.0f, 301.0f,
       "     302.500000 i=           3 j =           1\r\n"},
      {"grid temperature equal to the upper end of an interval; point d+2 is nearer", 302.0f, -2.5f,
       303.0f, "     302.000000 i=           2 j =           1\r\n"},
  };
  for (const SlopeCase& c : cases) {
    auto state = curve_state({300, 301, 302, 303}, {10, 9, 7, 4}, c.grid);
    auto run = capture_run([&] { interpolate_slope(*state, 1, 1); });
    EXPECT_FALSE(run.ended) << c.what;
    EXPECT_EQ(state->slope_at(1), c.slope) << c.what;
    EXPECT_EQ(state->x3, c.x3) << c.what;
    EXPECT_EQ(run.output.substr(0, run.output.find("\r\n") + 2), c.bracket_line) << c.what;
  }
}

TEST(InterpolateSlope, NearerPointAfterTheIntervalWins) {
  // Interval 2 (301..302) at 301.9: point 4 (302.5) is 0.6 away, point 1 (300) 1.9 away.
  auto state = curve_state({300, 301, 302, 302.5f}, {10, 9, 7, 4}, 301.9f);
  capture_run([&] { interpolate_slope(*state, 1, 1); });
  EXPECT_EQ(state->x3, 302.5f);
  EXPECT_EQ(state->y3, 4.0f);
}

TEST(InterpolateSlope, LogsThePointsUsedAndTheSlope) {
  auto state = curve_state({300, 301, 302, 303}, {10, 9, 7, 4}, 301.5f);
  auto run = capture_run([&] { interpolate_slope(*state, 1, 1); });
  EXPECT_EQ(run.output,
            "     301.500000 i=           2 j =           1\r\n"
            "  301.5000   301.0000     9.0000   302.0000     7.0000   300.0000    10.0000\r\n"
            "     301.500000        1.000000       -2.000000");
}

// Moments that are not exact in binary, so that the order of evaluation shows in the last bit.
// Stored singles: x1 = 300.79998779296875, y1 = 7.900000095367432, x2 = 301.8999938964844,
// y2 = 10.699999809265137, x3 = 302.20001220703125, y3 = y1, now = 301.5 (d = 1, third point 3).
// In double, exactly: (x3 + x2) - now*2 = 1.100006103515625 = x2 - x1, (x2 + x1) - now*2 =
// -0.300018310546875 = -(x3 - x2), y2 - y1 = 2.799999713897705 = -(y3 - y2). So
//   a = 1.100006103515625 * 2.799999713897705 / 1.100006103515625 / 1.4000244140625
//   b = -0.300018310546875 * -2.799999713897705 / 0.300018310546875 / 1.4000244140625
// each first quotient rounds back to 2.799999713897705, both divide by the same x3 - x1, and
// a - b is exactly +0.0. The one-term form s12 + (s23 - s12) / (x3 - x1) * (2 now - x1 - x2)
// gives 4.44e-16, the two divisions in the other order give 2.22e-16, and single-precision
// evaluation gives -2.589e-4: none of them is +0.0 (log line 14 would not read 0.000000E+00).
TEST(InterpolateSlope, TwoTermFormInDoubleInTheWrittenOrder) {
  auto state = curve_state({300.8f, 301.9f, 302.2f}, {7.9f, 10.7f, 7.9f}, 301.5f);
  state->slope_at(1) = -1.0f;  // overwritten
  auto run = capture_run([&] { interpolate_slope(*state, 1, 1); });
  EXPECT_FALSE(run.ended) << run.error;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(state->slope_at(1)), 0u);  // +0.0, not -0.0 or a residue
  EXPECT_EQ(run.output,
            "     301.500000 i=           1 j =           1\r\n"
            "  301.5000   300.8000     7.9000   301.9000    10.7000   302.2000     7.9000\r\n"
            "     301.500000        1.000000    0.000000E+00");
}

// 300, 302, 301, 303 K: interval 1 (300..302) and interval 3 (301..303) both bracket 301.5. The
// first wins: x1 = 300, x2 = 302, third point 3 (301, 7). With y = 10, 9, 7:
//   a = ((301 + 302) - 603) * (9 - 10) / 2 / 1 = 0
//   b = ((302 + 300) - 603) * (7 - 9) / (301 - 302) / (301 - 300) = (-1)(-2)/(-1)/1 = -2
// so the slope is 0 - (-2) = 2.0. The last match (interval 3) would log i = 3 and give another
// slope.
TEST(InterpolateSlope, FirstMatchingIntervalOfANonMonotonicCurveWins) {
  auto state = curve_state({300, 302, 301, 303}, {10, 9, 7, 4}, 301.5f);
  auto run = capture_run([&] { interpolate_slope(*state, 1, 1); });
  EXPECT_FALSE(run.ended) << run.error;
  EXPECT_EQ(state->x1, 300.0f);
  EXPECT_EQ(state->x3, 301.0f);
  EXPECT_EQ(state->slope_at(1), 2.0f);
  EXPECT_EQ(run.output.substr(0, run.output.find("\r\n")),
            "     301.500000 i=           1 j =           1");
}

TEST(InterpolateSlope, UnbracketedTemperaturesKeepTheOldSlopeAndLogNothing) {
  const float grids[] = {300.0f /* equal to T(1) */, 310.0f /* beyond the end */,
                         299.0f /* below */};
  for (float grid : grids) {
    auto state = curve_state({300, 301, 302, 303}, {10, 9, 7, 4}, grid);
    state->slope_at(1) = -7.5f;
    auto run = capture_run([&] { interpolate_slope(*state, 1, 1); });
    EXPECT_EQ(state->slope_at(1), -7.5f) << grid;
    EXPECT_EQ(run.output, "") << grid;
  }
}

TEST(InterpolateSlope, CurvesWithOnePointOrNoneAreNeverBracketed) {
  for (int points : {0, 1}) {
    auto state = curve_state({300}, {10}, 300.0f);
    state->curve_points(1) = points;
    auto run = capture_run([&] { interpolate_slope(*state, 1, 1); });
    EXPECT_EQ(state->slope_at(1), 0.0f);
    EXPECT_EQ(run.output, "");
  }
}

TEST(InterpolateSlope, TwoPointCurveTakesTheSecant) {
  auto state = curve_state({300, 302}, {10, 6}, 301.5f);
  auto run = capture_run([&] { interpolate_slope(*state, 1, 1); });
  EXPECT_FALSE(run.ended);
  EXPECT_EQ(state->slope_at(1), -2.0f);
  EXPECT_EQ(state->x3, 302.0f);
  EXPECT_EQ(state->y3, 6.0f);
}

TEST(InterpolateSlope, NonMonotonicCurveRepeatingATemperatureStopsTheRun) {
  // Stored order 301, 302, 301: interval 1 brackets 301.25, and its third point repeats x1.
  auto state = curve_state({301, 302, 301}, {9, 7, 8}, 301.25f);
  auto run = capture_run([&] { interpolate_slope(*state, 1, 1); });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error,
            "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n");
  // Lines 12 and 13 were logged before the division.
  EXPECT_NE(run.output.find("  301.2500   301.0000"), std::string::npos);
}

// begin_interpolation marks curves in ascending order, whose interval is then found by halving:
// the interval, the log and the slope must be those of the scan in stored order, which a state
// never passed to begin_interpolation takes. Grid temperatures fall on, between and beyond the
// curve's own, and include the values that compare false with everything.
TEST(InterpolateSlope, HalvingOnAscendingCurvesFindsWhatTheScanFinds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::vector<float> temps;
    bool ascending;
  } curves[] = {
      {{300, 301, 302, 303, 304, 305, 306}, true},
      {{300, 301, 301, 302, 302, 302, 303, 304}, true},  // repeats (their slopes divide by zero)
      {{-inf, 300, 301.5f, 302, inf}, true},
      {{300, 301}, true},
      {{300, 302, 301, 303}, false},
      {{306, 305, 304, 303}, false},
      {{300, 301, nan, 303, 304}, false},
      {{nan, 301, 302}, false},
  };
  for (const auto& curve : curves) {
    std::vector<float> grids = {nan, -inf, inf, 299.0f, 310.0f};
    for (size_t i = 0; i < curve.temps.size(); ++i) {
      grids.push_back(curve.temps[i]);
      grids.push_back(std::nextafter(curve.temps[i], -inf));
      grids.push_back(std::nextafter(curve.temps[i], inf));
      if (i + 1 < curve.temps.size()) grids.push_back((curve.temps[i] + curve.temps[i + 1]) / 2);
    }
    std::vector<float> mags;
    for (size_t i = 0; i < curve.temps.size(); ++i)
      mags.push_back(10.0f - static_cast<float>(i * i));
    for (float grid : grids) {
      auto scanned = curve_state(curve.temps, mags, grid);
      auto halved = curve_state(curve.temps, mags, grid);
      scanned->slope_at(1) = -7.5f;
      halved->slope_at(1) = -7.5f;
      capture_run([&] { begin_interpolation(*halved); });
      ASSERT_EQ(halved->curve_ascending(1), curve.ascending) << curve.temps[0];
      ASSERT_FALSE(scanned->curve_ascending(1));
      const auto by_scan = capture_run([&] { interpolate_slope(*scanned, 1, 1); });
      const auto by_halving = capture_run([&] { interpolate_slope(*halved, 1, 1); });
      EXPECT_EQ(by_halving.output, by_scan.output) << grid;
      EXPECT_EQ(by_halving.ended, by_scan.ended) << grid;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(halved->slope_at(1)),
                std::bit_cast<std::uint32_t>(scanned->slope_at(1)))
          << grid;
    }
  }
}

}  // namespace
}  // namespace quelvar
