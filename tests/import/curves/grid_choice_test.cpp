#include "import/curves/grid_choice.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "companion/run_files.h"
#include "import/import_testing.h"

namespace quelvar::importer {
namespace {

using testing::refusal_of;

Curve curve_over(double from, double to, const char* name = "c.dat", double field = 10000) {
  Curve c;
  c.field = field;
  c.file_name = name;
  for (double t = from; t < to; t += 1.0) c.written.push_back({t, 1.0, 0.0, field, 1});
  c.written.push_back({to, 1.0, 0.0, field, 1});
  return c;
}

TEST(GridChoice, DefaultGridIsInsideEveryCurve) {
  const std::vector<Curve> curves = {curve_over(250.3, 339.2), curve_over(251.0, 340.0)};
  const Grid grid = choose_grid(curves);
  // The latest start is 251.0, and a temperature equal to a curve's first is not bracketed.
  EXPECT_EQ(grid.start, 252.0f);
  EXPECT_EQ(grid.step, 1.0f);
  EXPECT_EQ(grid.end, 339.0f);
  EXPECT_EQ(grid.temperatures.size(), 88u);
  for (const Curve& c : curves) {
    for (float t : grid.temperatures) EXPECT_TRUE(brackets(c, t)) << t;
  }
}

TEST(GridChoice, SmallestStepWithinTheCapacity) {
  const struct {
    double from, to;
    float step;
    size_t count;
  } cases[] = {
      {280.1, 300.0, 0.25f, 80},  // 280.25 .. 300
      {280.1, 320.0, 0.5f, 80},   // 0.25 would give 160
      {200.1, 260.0, 1.0f, 60},  {150.1, 300.0, 2.0f, 75},
      {50.1, 300.0, 2.5f, 100},  // exactly the capacity
      {10.1, 400.0, 5.0f, 78},   {10.1, 990.0, 10.0f, 98},
  };
  for (const auto& c : cases) {
    const Grid grid = choose_grid({curve_over(c.from, c.to)});
    EXPECT_EQ(grid.step, c.step) << c.from << " " << c.to;
    EXPECT_EQ(grid.temperatures.size(), c.count) << c.from << " " << c.to;
    // Binary-exact steps: the single-precision sums land on round temperatures.
    EXPECT_EQ(grid.temperatures.back(), grid.end);
  }
}

TEST(GridChoice, TrimsTheEndsOfARangeJustOverTheCapacityRatherThanGrowTheStep) {
  const struct {
    double from, to;
    float step, start, end;
    size_t trimmed;
    float finer_step;
    size_t finer_count;
  } cases[] = {
      // 243 .. 343 is 101 temperatures at 1 K: one left out at the top, the step kept.
      {242.99, 343.03, 1.0f, 243.0f, 342.0f, 1, 0.5f, 201},
      // 105 at 1 K: two left out at the start, three at the end.
      {199.5, 304.2, 1.0f, 202.0f, 301.0f, 5, 0.5f, 209},
      // 106 at 1 K is more than trimming may take: the step grows, and the grid says so.
      {199.5, 305.2, 2.0f, 200.0f, 304.0f, 0, 1.0f, 106},
      // Within the capacity at the finest step: nothing trimmed, nothing grown.
      {280.1, 300.0, 0.25f, 280.25f, 300.0f, 0, 0.0f, 0},
  };
  for (const auto& c : cases) {
    const Grid grid = choose_grid({curve_over(c.from, c.to)});
    EXPECT_EQ(grid.step, c.step) << c.from;
    EXPECT_EQ(grid.start, c.start) << c.from;
    EXPECT_EQ(grid.end, c.end) << c.from;
    EXPECT_LE(grid.temperatures.size(), kMostGridTemperatures);
    EXPECT_EQ(grid.trimmed, c.trimmed) << c.from;
    EXPECT_EQ(grid.finer_step, c.finer_step) << c.from;
    EXPECT_EQ(grid.finer_step_count, c.finer_count) << c.from;
  }
  const Grid trimmed = choose_grid({curve_over(242.99, 343.03)});
  EXPECT_EQ(grid_capacity_text(trimmed),
            " (the step grew: 0.5 K would need 201 temperatures, more than 100; 1 more at 1 K left "
            "out at the ends of the range the curves share)");
}

TEST(GridChoice, AccumulatesLikeTheReadingProgram) {
  // 0.1 is not exact in binary: each value is the previous one plus the step, rounded, so the
  // grid drifts away from 300 + 0.1 k computed afresh.
  const auto temperatures = grid_temperatures(300.0f, 0.1f, 310.0f);
  float expected = 300.0f;
  for (size_t i = 1; i < temperatures.size(); ++i) {
    expected = static_cast<float>(static_cast<double>(expected) + static_cast<double>(0.1f));
    ASSERT_EQ(temperatures[i], expected);
  }
  EXPECT_EQ(grid_temperatures(310.0f, 1.0f, 300.0f).size(), 1u);  // the start is always there
}

// A ferromagnet's sweep: the moment falls by field / 1e4 in a logistic step of width `width` at
// `centre`, from `from` to `to` every `spacing` kelvin (points read and written alike).
Curve transition_sweep(double field, double centre, double width, double from, double to,
                       double spacing) {
  Curve c;
  c.field = field;
  c.file_name = "sweep.dat";
  const auto count = static_cast<int>(std::lround((to - from) / spacing));
  for (int k = 0; k <= count; ++k) {
    const double t = from + spacing * k;
    const double moment = field / 1e4 / (1.0 + std::exp((t - centre) / width));
    c.points.push_back({t, moment, 0.0, field, 1});
  }
  c.written = c.points;
  return c;
}

TEST(GridChoice, FocusOnTheTransitionAtTheDataSpacing) {
  const struct {
    const char* name;
    double centre, width, from, to, spacing;
    float step;               // expected
    double centre_tolerance;  // of the steepest temperature found
    bool both_crossings;      // both half-maximum crossings lie in the shared range
    bool whole_range;         // the shared range fits in 100 temperatures
  } cases[] = {
      {"sharp, 0.1 K apart", 300.0, 0.5, 200.0, 400.0, 0.1, 0.125f, 0.3, true, false},
      // Half maximum 3.53 x 4 = 14.1 K apart, more once smoothed: beyond 99 x 0.125 K, within
      // 99 x 0.25 K.
      {"broad: widened to a coarser step", 300.0, 4.0, 200.0, 400.0, 0.1, 0.25f, 0.3, true, false},
      // The smoothing sees one side of the transition only: its steepest point moves by 0.5 K.
      {"near the start of the range", 203.0, 0.5, 200.0, 400.0, 0.1, 0.125f, 0.6, false, false},
      {"0.5 K apart", 300.0, 1.0, 200.0, 400.0, 0.5, 0.5f, 0.3, true, false},
      {"a short sweep", 300.0, 1.0, 285.0, 315.0, 0.5, 0.5f, 0.3, true, true},
      // 4 K apart: the default grid's 2 K is finer than the data's 5 K step, and is kept.
      {"sparse points", 300.0, 3.0, 200.0, 400.0, 4.0, 2.0f, 2.5, true, true},
  };
  for (const auto& c : cases) {
    const std::vector<Curve> curves = {
        transition_sweep(10000, c.centre, c.width, c.from, c.to, c.spacing),
        transition_sweep(20000, c.centre, c.width, c.from, c.to, c.spacing)};
    const Grid grid = focus_grid(curves);
    ASSERT_TRUE(grid.focus) << c.name;
    const GridFocus& f = *grid.focus;
    EXPECT_EQ(grid.step, c.step) << c.name;
    EXPECT_LE(grid.temperatures.size(), kMostGridTemperatures) << c.name;
    EXPECT_EQ(grid.temperatures.back(), grid.end) << c.name;
    for (const Curve& curve : curves) {
      for (float t : grid.temperatures) EXPECT_TRUE(brackets(curve, t)) << c.name << " " << t;
    }
    EXPECT_NEAR(f.data_spacing, c.spacing, 1e-9) << c.name;
    EXPECT_EQ(f.top_field, 20000.0) << c.name;
    EXPECT_NEAR(f.steepest, c.centre, c.centre_tolerance) << c.name;
    EXPECT_LE(static_cast<double>(grid.start), f.steepest) << c.name;
    EXPECT_GE(static_cast<double>(grid.end), f.steepest) << c.name;
    EXPECT_EQ(!std::isnan(f.crossing_low) && !std::isnan(f.crossing_high), c.both_crossings)
        << c.name;
    if (!std::isnan(f.crossing_low)) {
      EXPECT_LT(f.crossing_low, c.centre) << c.name;
      EXPECT_LE(static_cast<double>(grid.start), f.crossing_low) << c.name;
    }
    if (!std::isnan(f.crossing_high)) {
      EXPECT_GT(f.crossing_high, c.centre) << c.name;
      EXPECT_GE(static_cast<double>(grid.end), f.crossing_high) << c.name;
    }
    const std::string text = grid_focus_text(grid);
    if (c.whole_range) {
      EXPECT_NE(text.find("nothing of the range the curves share left out"), std::string::npos)
          << text;
    } else {
      EXPECT_EQ(grid.temperatures.size(), kMostGridTemperatures) << c.name;
      EXPECT_NE(text.find("left out of the range the curves share: "), std::string::npos) << text;
    }
  }
  // The sharp case in words: where the grid sits, and what it leaves out on each side.
  const std::vector<Curve> sharp = {transition_sweep(10000, 300.0, 0.5, 200.0, 400.0, 0.1),
                                    transition_sweep(20000, 300.0, 0.5, 200.0, 400.0, 0.1)};
  const Grid grid = focus_grid(sharp);
  EXPECT_NE(grid_focus_text(grid).find(fmt::format(
                "left out of the range the curves share: 200 K to {} K and {} K to 400 K",
                companion::engine_number(grid.start), companion::engine_number(grid.end))),
            std::string::npos)
      << grid_focus_text(grid);
}

TEST(GridChoice, ADefaultGridCoarserThanTheDataNamesGridFocus) {
  // 0.1 K apart over 200 K: the default grid takes 2 K steps, 20 times the data's spacing.
  const std::vector<Curve> dense = {transition_sweep(10000, 300.0, 0.5, 200.0, 400.0, 0.1)};
  const Grid coarse = choose_grid(dense);
  EXPECT_EQ(coarse.step, 2.0f);
  EXPECT_NEAR(coarse.data_spacing, 0.1, 1e-9);
  EXPECT_NE(grid_capacity_text(coarse).find("coarser than the data, 0.1 K apart"),
            std::string::npos)
      << grid_capacity_text(coarse);
  EXPECT_NE(grid_capacity_text(coarse).find("--grid focus"), std::string::npos);
  // 1 K apart over 89 K: a 1 K grid, at the data's spacing: nothing to say.
  const Grid matched = choose_grid({curve_over(250.0, 339.0)});
  EXPECT_EQ(matched.step, 1.0f);
  EXPECT_EQ(grid_capacity_text(matched).find("coarser than the data"), std::string::npos)
      << grid_capacity_text(matched);
}

// A transition_sweep's points as bins a grid step wide would write them: the exact means of its
// moment over [t - step/2, t + step/2] at each grid temperature t and one step beyond each end.
void write_bins_on_grid(Curve& c, const Grid& grid, double centre, double width) {
  const double step = static_cast<double>(grid.step);
  const double height = c.field / 1e4;
  // The integral of height / (1 + exp((t - centre) / width)).
  const auto integral = [&](double t) {
    return height * (t - width * std::log1p(std::exp((t - centre) / width)));
  };
  c.written.clear();
  for (int k = -1; k <= static_cast<int>(grid.temperatures.size()); ++k) {
    const double t = static_cast<double>(grid.start) + step * k;
    c.written.push_back(
        {t, (integral(t + step / 2) - integral(t - step / 2)) / step, 0.0, c.field, 1});
  }
}

// The import's word on how low a coarse default grid puts the peaks, on transitions of known
// width M = h / (1 + exp((T - 300 K) / w)) read every d = 0.1 K over 200 K (a 2 K grid, s = 2 K),
// written as bins a step wide centred on the grid: the table's slope at 300 K is then the central
// difference of the bins' means across 2s.
TEST(GridChoice, ACoarseGridSaysHowLowThePeaksAre) {
  const double d = 0.1, s = 2.0;
  const struct {
    const char* name;
    double width;
    bool inverse;  // the moment rising with temperature: -dS negative
    double expected, tolerance;
  } cases[] = {
      // Sharp: the bins beside 300 K hold the two sides whole, the table's slope h/(2s); the
      // direct sum's central difference h tanh(d/2w)/(2d).
      {"sharp", 0.3, false, 1 - d / (s * std::tanh(d / 0.6)), 0.01},
      {"sharp, inverse", 0.3, true, 1 - d / (s * std::tanh(d / 0.6)), 0.01},
      // Broad: dM/dT ~ sech^2((T - 300 K) / 2w), its curvature at the top -1/(2w^2) of it. The
      // difference across 2s loses s^2/6 of that, the bins' means s^2/24 more: 5 s^2/(48 w^2)
      // to leading order, 1.7 % at w = 5 K and 0.4 % at 10 K.
      {"broad", 5.0, false, 5 * s * s / (48 * 25.0), 0.2 * 5 * s * s / (48 * 25.0)},
      {"broader", 10.0, false, 5 * s * s / (48 * 100.0), 0.2 * 5 * s * s / (48 * 100.0)},
  };
  for (const auto& c : cases) {
    Curve curve = transition_sweep(10000, 300.0, c.width, 200.0, 400.0, d);
    const Grid grid = choose_grid({curve}, GridBasis::points_read);
    ASSERT_EQ(grid.step, 2.0f) << c.name;
    write_bins_on_grid(curve, grid, 300.0, c.width);
    if (c.inverse) {
      for (CurvePoint& p : curve.points) p.moment = -p.moment;
      for (CurvePoint& p : curve.written) p.moment = -p.moment;
    }
    const std::optional<CoarseGridLoss> loss = coarse_grid_loss({curve}, grid);
    ASSERT_TRUE(loss) << c.name;
    EXPECT_NEAR(loss->share, c.expected, c.tolerance) << c.name;
    EXPECT_EQ(loss->field, 10000) << c.name;
  }
  // Sharp at 1 T, broad at 2 T: the largest loss is the 1 T column's, and the top field's is
  // named beside it, smaller (its column holds the broad curve's slopes too).
  std::vector<Curve> two = {transition_sweep(10000, 300.0, 0.3, 200.0, 400.0, d),
                            transition_sweep(20000, 300.0, 5.0, 200.0, 400.0, d)};
  Grid grid = choose_grid(two, GridBasis::points_read);
  write_bins_on_grid(two[0], grid, 300.0, 0.3);
  write_bins_on_grid(two[1], grid, 300.0, 5.0);
  grid.coarse_loss = coarse_grid_loss(two, grid);
  ASSERT_TRUE(grid.coarse_loss);
  EXPECT_EQ(grid.coarse_loss->field, 10000);
  EXPECT_EQ(grid.coarse_loss->top_field, 20000);
  EXPECT_LT(grid.coarse_loss->top_share, grid.coarse_loss->share);
  const std::string text = grid_capacity_text(grid);
  EXPECT_NE(
      text.find(fmt::format("the peaks may be up to about {:.2g} % low (at 1 T; {:.2g} % "
                            "at the top field, 2 T)",
                            100 * grid.coarse_loss->share, 100 * grid.coarse_loss->top_share)),
      std::string::npos)
      << text;
  // Data at the grid's own spacing: no estimate, and no word of it.
  const std::vector<Curve> matched = {transition_sweep(10000, 300.0, 0.3, 250.0, 339.0, 1.0)};
  Grid at_spacing = choose_grid(matched, GridBasis::points_read);
  EXPECT_EQ(at_spacing.step, 1.0f);
  EXPECT_FALSE(coarse_grid_loss(matched, at_spacing));
  EXPECT_EQ(grid_capacity_text(at_spacing).find("low"), std::string::npos)
      << grid_capacity_text(at_spacing);
}

TEST(GridChoice, Refusals) {
  const std::vector<Curve> curves = {curve_over(250, 300, "M_vs_T_10000Oe_w.dat"),
                                     curve_over(260, 320, "M_vs_T_20000Oe_w.dat", 20000)};
  const struct {
    GridRequest request;
    int status;
    const char* message;
  } cases[] = {
      {{260, 0, 300}, 2, "--grid: the step must be above 0 K, not 0"},
      {{300, 1, 260}, 2, "--grid: the end 260 K is below the start 300 K"},
      {{261, 0.25, 300},
       2,
       "--grid: 261:0.25:300 has more than 100 temperatures; take a larger step or a shorter "
       "range"},
      {{260, 1, 290},
       1,
       "--grid: 260 K is outside the curve M_vs_T_20000Oe_w.dat (20000 Oe, warming, 260 K to 320 "
       "K); a grid temperature must lie above a curve's first temperature and not above its last: "
       "choose the grid within every curve, or leave out --grid"},
      {{270, 5, 305},
       1,
       "--grid: 305 K is outside the curve M_vs_T_10000Oe_w.dat (10000 Oe, warming, 250 K to 300 "
       "K); a grid temperature must lie above a curve's first temperature and not above its last: "
       "choose the grid within every curve, or leave out --grid"},
  };
  for (const auto& c : cases) {
    const auto refusal = refusal_of([&] { check_grid(curves, c.request); });
    EXPECT_EQ(refusal.status, c.status);
    EXPECT_EQ(refusal.message, c.message);
  }
  const Grid fine = check_grid(curves, {261, 1, 300});
  EXPECT_TRUE(fine.from_user);
  EXPECT_EQ(fine.temperatures.size(), 40u);

  EXPECT_EQ(refusal_of([&] {
              choose_grid({curve_over(250, 280), curve_over(290, 320)});
            }).message,
            "the curves share no temperature range on a 0.25 K grid: c.dat (10000 Oe, warming, 290 "
            "K to 320 K) starts at 290 K, c.dat (10000 Oe, warming, 250 K to 280 K) ends at 280 K; "
            "measure over a common range or leave out the curve that does not share it (--fields)");
  // Found by the fuzz target: at 3.7e8 K single precision cannot add 10 K (its spacing there is
  // 32 K); the sums would stall at the start and the grid would be 100 copies of it.
  EXPECT_EQ(refusal_of([&] { choose_grid({curve_over(370000000, 370000900)}); }).message,
            "the curves share 3.7e+08 K to 3.70001e+08 K: no step of 0.25 K to 10 K gives at most "
            "100 exact grid temperatures there; give the grid with --grid START:STEP:END");
  EXPECT_EQ(
      refusal_of([&] {
        check_grid({curve_over(370000000, 370000900)}, {370000064, 10, 370000800});
      }).message,
      "--grid: a step of 10 K is lost in single precision at 370000060 K; take a larger step");
  EXPECT_FALSE(parse_grid("250:1").has_value());
  EXPECT_FALSE(parse_grid("250:x:300").has_value());
  EXPECT_EQ(parse_grid("250:0.5:300")->step, 0.5);
}

}  // namespace
}  // namespace quelvar::importer
