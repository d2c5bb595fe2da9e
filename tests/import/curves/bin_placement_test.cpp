#include "import/curves/bin_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>

#include "import/curves/binning.h"

namespace quelvar::importer {
namespace {

// Points from `from` to `to` every `step` kelvin (moved by up to `jitter` at random, so that the
// spacing is uneven), moment = shape(T), error 0.001.
std::vector<CurvePoint> sweep_of(const std::function<double(double)>& shape, double from, double to,
                                 double step, double jitter = 0.0) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> offset(-jitter, jitter);
  std::vector<CurvePoint> points;
  for (double t = from; t <= to + 1e-9; t += step) {
    const double at = t + (jitter > 0.0 ? offset(random) : 0.0);
    points.push_back({at, shape(at), 0.001, 10000.0, 1});
  }
  return points;
}

double step_at_300(double t) { return 1.0 - 1.0 / (1.0 + std::exp(-(t - 300.0) / 0.5)); }

TEST(BinPlacement, AStraightLineGivesEqualWidths) {
  const auto line = [](double t) { return 40.0 - 0.1 * t; };
  // Even and uneven spacing alike: the local cubic fit takes the temperatures as they are.
  for (double jitter : {0.0, 0.1}) {
    const auto points = sweep_of(line, 200.0, 400.0, 0.25, jitter);
    const BinWindow window = bin_window(points, 250.0f, 340.0f);
    EXPECT_DOUBLE_EQ(window.low, 250.0 - 90.0 / 48.0);
    EXPECT_DOUBLE_EQ(window.high, 340.0 + 90.0 / 48.0);
    const auto edges = arc_length_edges(points, window, 250.0f, 340.0f);
    ASSERT_EQ(edges.size(), kMostPoints + 1);
    for (size_t k = 0; k < edges.size(); ++k) {
      // Width 93.75 / 50 = 1.875 K; the grid ends are edges 1 and 49 already.
      EXPECT_NEAR(edges[k], window.low + 1.875 * static_cast<double>(k), 1e-4) << jitter << k;
    }
    bool binned = false;
    BinWidths widths;
    const auto written = points_by_arc_length(points, 250.0f, 340.0f, 0.0, binned, widths);
    EXPECT_TRUE(binned);
    EXPECT_EQ(written.size(), kMostPoints);
    EXPECT_NEAR(widths.narrowest, 1.875, 1e-4);
    EXPECT_NEAR(widths.widest, 1.875, 1e-4);
  }
}

TEST(BinPlacement, SlopesAcrossAGapAndUnevenSpacing) {
  // Dense and jittered below 290 K, nothing from 290 K to 310 K, 2 K apart above: the fit takes
  // the points where they are (the 8 nearest inside the gap), so a line's slope comes out exact.
  const auto line = [](double t) { return 40.0 - 0.1 * t; };
  std::vector<CurvePoint> points = sweep_of(line, 200.0, 290.0, 0.25, 0.1);
  for (const CurvePoint& p : sweep_of(line, 310.0, 400.0, 2.0)) points.push_back(p);
  std::vector<double> temperatures;
  for (double t = 250.0; t <= 350.0; t += 0.5) temperatures.push_back(t);
  const auto slopes = smoothed_slopes(points, temperatures);
  ASSERT_EQ(slopes.size(), temperatures.size());
  for (size_t i = 0; i < slopes.size(); ++i) {
    EXPECT_NEAR(slopes[i], -0.1, 1e-7) << temperatures[i];
  }
}

TEST(BinPlacement, AStepGathersTheEdges) {
  // A smoothed step at 300 K, 0.5 K wide, inside a 90 K grid.
  const auto points = sweep_of(step_at_300, 200.0, 400.0, 0.25);
  const BinWindow window = bin_window(points, 250.0f, 340.0f);
  const auto edges = arc_length_edges(points, window, 250.0f, 340.0f);
  int near_the_step = 0;
  for (double edge : edges) near_the_step += std::fabs(edge - 300.0) <= 5.0 ? 1 : 0;
  // 10 K of the 93.75 K window (11 %) would hold 5 or 6 edges at equal widths; the step's arc
  // length (about 200 in the scaled units, against 94 for the rest and 147 of floor) draws half.
  EXPECT_GE(near_the_step, 22);
  bool binned = false;
  BinWidths widths;
  const auto written = points_by_arc_length(points, 250.0f, 340.0f, 0.0, binned, widths);
  EXPECT_LT(widths.narrowest, 0.6);
  EXPECT_GT(widths.widest, 3.0);
  // The narrowest written spacing lies at the step.
  size_t closest = 1;
  for (size_t i = 2; i < written.size(); ++i) {
    if (written[i].temperature - written[i - 1].temperature <
        written[closest].temperature - written[closest - 1].temperature) {
      closest = i;
    }
  }
  EXPECT_NEAR(written[closest].temperature, 300.0, 2.0);
}

TEST(BinPlacement, AJumpFoundIsAnEdge) {
  // A sharp first-order step: the moment drops by 1 between the two points around the jump and
  // follows one straight line on each side, 0.25 K apart from 200 K to 400 K, so a bin holding
  // points of both sides has a mean off both lines. The arc-length bins crowd at the step, where
  // one of them would straddle it were the jump not an edge.
  const struct {
    const char* name;
    double jump;
    float start, end;
    double least_width;
  } cases[] = {
      {"inside the grid", 300.1, 250.0f, 340.0f, 0.0},
      {"inside the grid, bins of at least 1 K", 300.1, 250.0f, 340.0f, 1.0},
      {"a third of the way", 277.6, 250.0f, 340.0f, 0.0},
      // The edge nearest the jump is the one on the grid start: its neighbour above moves.
      {"just above the grid start", 250.1, 250.0f, 340.0f, 0.0},
      {"just below the grid end", 339.9, 250.0f, 340.0f, 0.0},
  };
  for (const auto& c : cases) {
    const auto branch = [&](double t) { return (t < c.jump ? 2.0 : 1.0) + 0.001 * (t - 300.0); };
    const auto points = sweep_of(branch, 200.0, 400.0, 0.25);
    const auto edges = arc_length_edges(points, bin_window(points, c.start, c.end), c.start, c.end,
                                        c.least_width, c.jump);
    EXPECT_NE(std::find(edges.begin(), edges.end(), c.jump), edges.end()) << c.name;
    for (size_t k = 1; k < edges.size(); ++k) EXPECT_LT(edges[k - 1], edges[k]) << c.name << k;
    bool binned = false;
    BinWidths widths;
    const auto written =
        points_by_arc_length(points, c.start, c.end, c.least_width, binned, widths, c.jump);
    EXPECT_TRUE(binned) << c.name;
    EXPECT_LT(static_cast<float>(written.front().temperature), c.start) << c.name;
    EXPECT_GE(static_cast<float>(written.back().temperature), c.end) << c.name;
    for (const CurvePoint& p : written) {
      EXPECT_NEAR(p.moment, branch(p.temperature), 1e-9) << c.name << " " << p.temperature;
    }
  }
  // Outside the window the jump changes nothing.
  const auto branch = [](double t) { return (t < 390.1 ? 2.0 : 1.0) + 0.001 * (t - 300.0); };
  const auto points = sweep_of(branch, 200.0, 400.0, 0.25);
  const BinWindow window = bin_window(points, 250.0f, 340.0f);
  EXPECT_EQ(arc_length_edges(points, window, 250.0f, 340.0f, 0.0, 390.1),
            arc_length_edges(points, window, 250.0f, 340.0f, 0.0, std::nullopt));
}

TEST(BinPlacement, NoBinNarrowerThanTheGridStep) {
  // The step of AStepGathersTheEdges draws bins under 0.6 K wide; with a least width of 1 K (the
  // grid's step) they stop at 1 K, and the step still draws more of them than equal widths would.
  const auto points = sweep_of(step_at_300, 200.0, 400.0, 0.25);
  const BinWindow window = bin_window(points, 250.0f, 340.0f);
  const auto edges = arc_length_edges(points, window, 250.0f, 340.0f, 1.0);
  int near_the_step = 0;
  for (size_t k = 1; k < edges.size(); ++k) {
    // The bins beside the grid ends may be narrower: an edge is moved onto each end.
    if (edges[k - 1] > 255.0 && edges[k] < 335.0) {
      EXPECT_GE(edges[k] - edges[k - 1], 1.0 - 1e-9) << edges[k - 1];
    }
    near_the_step += std::fabs(edges[k] - 300.0) <= 5.0 ? 1 : 0;
  }
  EXPECT_GE(near_the_step, 9);  // 5 or 6 at equal widths
  // A window too short for 50 bins of the least width gets equal widths.
  const auto short_edges = arc_length_edges(points, window, 250.0f, 340.0f, 2.0);
  for (size_t k = 1; k < short_edges.size(); ++k) {
    EXPECT_NEAR(short_edges[k] - short_edges[k - 1], 1.875, 1e-4) << k;
  }
}

TEST(BinPlacement, FewPointsInTheWindowPassThrough) {
  // 2 K apart: 47 points from 248 K (the last below the grid start, just outside the margin of
  // 1.875 K) to 340 K, written as they are; those outside the window are not written.
  const auto line = [](double t) { return 0.01 * t * t; };
  std::vector<CurvePoint> points = sweep_of(line, 200.0, 400.0, 2.0);
  std::reverse(points.begin(), points.end());  // a cooling sweep
  bool binned = true;
  BinWidths widths;
  const auto written = points_by_arc_length(points, 250.0f, 340.0f, 0.0, binned, widths);
  EXPECT_FALSE(binned);
  ASSERT_EQ(written.size(), 47u);
  for (size_t i = 0; i < written.size(); ++i) {
    const double t = 248.0 + 2.0 * static_cast<double>(i);
    EXPECT_DOUBLE_EQ(written[i].temperature, t);
    EXPECT_DOUBLE_EQ(written[i].moment, line(t));
    EXPECT_EQ(written[i].moment_error, 0.001);
    EXPECT_EQ(written[i].raw_points, 1);
  }
  EXPECT_EQ(widths.narrowest, 0.0);
}

TEST(BinPlacement, GridEndsAreBracketedByTheWrittenPoints) {
  const auto line = [](double t) { return 40.0 - 0.1 * t; };
  const auto at_start = [](double t) { return 1.0 / (1.0 + std::exp((t - 250.5) / 0.3)); };
  const auto at_end = [](double t) { return 1.0 / (1.0 + std::exp((t - 339.5) / 0.3)); };
  std::vector<CurvePoint> with_a_point_that_rounds_up = sweep_of(line, 200.0, 400.0, 0.25);
  // 250 - 1e-7 K is 250 K in single precision: not below the grid start for the reading program.
  with_a_point_that_rounds_up.push_back({250.0 - 1e-7, line(250.0), 0.001, 10000.0, 1});
  // A sweep whose last point, 340 - 1e-7 K, is the grid end in single precision: it alone may
  // close the curve, so it must not be averaged with the points below it.
  std::vector<CurvePoint> ending_a_hair_below = sweep_of(line, 200.0, 339.75, 0.25);
  ending_a_hair_below.push_back({340.0 - 1e-7, line(340.0), 0.001, 10000.0, 1});
  const struct {
    const char* name;
    std::vector<CurvePoint> points;
    float start, end;
  } cases[] = {
      {"a line", sweep_of(line, 200.0, 400.0, 0.25), 250.0f, 340.0f},
      {"a step just above the grid start", sweep_of(at_start, 200.0, 400.0, 0.25), 250.0f, 340.0f},
      {"a step just below the grid end", sweep_of(at_end, 200.0, 400.0, 0.25), 250.0f, 340.0f},
      {"a sweep that starts just below the grid", sweep_of(step_at_300, 249.9, 400.0, 0.1), 250.0f,
       340.0f},
      {"a sweep that ends on the grid end", sweep_of(step_at_300, 200.0, 340.0, 0.1), 250.0f,
       340.0f},
      {"sparse points outside the margin", sweep_of(step_at_300, 150.0, 450.0, 5.0), 252.5f,
       337.5f},
      {"a dense sweep, uneven", sweep_of(step_at_300, 200.0, 400.0, 0.05, 0.02), 250.25f, 339.75f},
      {"a point that rounds onto the grid start", with_a_point_that_rounds_up, 250.0f, 340.0f},
      {"a last point that rounds onto the grid end", ending_a_hair_below, 250.0f, 340.0f},
      {"a grid of one temperature", sweep_of(step_at_300, 200.0, 400.0, 0.25), 300.0f, 300.0f},
  };
  for (const auto& c : cases) {
    bool binned = false;
    BinWidths widths;
    const auto written = points_by_arc_length(c.points, c.start, c.end, 0.0, binned, widths);
    ASSERT_GE(written.size(), 2u) << c.name;
    EXPECT_LE(written.size(), kMostPoints) << c.name;
    EXPECT_LT(static_cast<float>(written.front().temperature), c.start) << c.name;
    EXPECT_GE(static_cast<float>(written.back().temperature), c.end) << c.name;
    for (size_t i = 1; i < written.size(); ++i) {
      EXPECT_LT(static_cast<float>(written[i - 1].temperature),
                static_cast<float>(written[i].temperature))
          << c.name << " " << i;
    }
  }
}

}  // namespace
}  // namespace quelvar::importer
