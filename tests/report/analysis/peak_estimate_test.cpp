// The estimators of a noisy peak and of its crossings of half maximum, on tables whose answers
// follow from their construction: a polynomial plus a pattern that its least-squares fit does not
// see (a discrete orthogonal polynomial of higher degree), so that the fit recovers the
// polynomial exactly; and tables without noise, which must keep their rows' figures.
#include "report/analysis/peak_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/input_file.h"
#include "report/analysis/field_figures.h"
#include "report/analysis/first_stretch.h"
#include "report/analysis/report.h"
#include "report/inputs/table_file.h"

namespace quelvar::report {
namespace {

constexpr double kTight = 1e-9;

std::size_t first_largest(const std::vector<double>& y) {
  return static_cast<std::size_t>(std::max_element(y.begin(), y.end()) - y.begin());
}

// Rows t = 0..10, zero but for rows 3..7: 100 - (t - 5.3)^2 plus (1, -4, 6, -4, 1), the fourth
// difference, which is orthogonal over five even rows to every polynomial of degree 3 or less.
// Rows: 95.71, 94.31, 105.91, 95.51, 98.11. The highest row is 5 (105.91); the zeros around make
// the local noise large, so the window is every row at or above 0.6 * 105.91 = 63.5: rows 3..7,
// which fall before the peak row (95.71 -> 94.31): noise. Five rows take a parabola, whose least
// squares is 100 - (t - 5.3)^2 exactly: peak 100 at 5.3, below the highest row.
std::vector<double> parabola_rows() {
  std::vector<double> y(11, 0.0);
  const double pattern[] = {1, -4, 6, -4, 1};
  for (int i = 0; i < 5; ++i) {
    const double t = 3 + i;
    y[static_cast<std::size_t>(3 + i)] = 100 - (t - 5.3) * (t - 5.3) + pattern[i];
  }
  return y;
}

std::vector<double> rows_from_zero(std::size_t count) {
  std::vector<double> t(count);
  for (std::size_t i = 0; i < count; ++i) t[i] = static_cast<double>(i);
  return t;
}

TEST(PeakEstimate, AParabolaUnderNoiseIsRecovered) {
  const std::vector<double> y = parabola_rows();
  const std::vector<double> t = rows_from_zero(y.size());
  const PeakEstimate peak = estimate_peak(t, y, first_largest(y));
  EXPECT_TRUE(peak.fitted);
  EXPECT_NEAR(peak.value, 100, kTight);
  EXPECT_NEAR(peak.temperature, 5.3, 1e-6);
}

// A polynomial under noise orthogonal to it over its window is recovered exactly, zeros around:
// - a quartic: seven rows t = 7..13 of 100 - u^2 - 0.01 u^4 (u = t - 10.4; its only maximum is
//   100 at u = 0) plus -0.5 times the sixth difference (1, -6, 15, -20, 15, -6, 1), orthogonal
//   over seven even rows to every polynomial of degree 5 or less. The centre row (t = 10) is
//   highest (+10), the row before it lower than the one before that: the window is the seven rows,
//   a quartic's, and its fit is the quartic itself;
// - a dip inside the window, which does not cut it short: rows t = 3..7 of the parabola
//   100 - (t - 5.3)^2 plus 6 times the fourth difference (1, -4, 6, -4, 1), orthogonal to it over
//   five even rows: 100.71, 74.31, 135.91, 75.51, 103.11. The window's level is 0.6 of the highest
//   row, 81.55, and rows 4 and 6 lie below it: taken as they stand, the window would be the highest
//   row alone, and the peak that row. The flanks' fits pool each dip with the row outward of it
//   (87.51 and 89.31, the column's noise far above their rises), so the window is rows 3..7 and the
//   parabola through them is recovered: 100 at 5.3.
TEST(PeakEstimate, APolynomialUnderOrthogonalNoiseIsRecovered) {
  struct Case {
    const char* name;
    std::size_t first_row;
    std::vector<double> pattern;
    double top_at;
    double quartic;  // the u^4 coefficient
    std::size_t peak_row;
  };
  for (const Case& c : {Case{"a quartic", 7, {-0.5, 3, -7.5, 10, -7.5, 3, -0.5}, 10.4, 0.01, 10},
                        Case{"a dip inside the window", 3, {6, -24, 36, -24, 6}, 5.3, 0.0, 5}}) {
    SCOPED_TRACE(c.name);
    std::vector<double> y(21, 0.0);
    for (std::size_t i = 0; i < c.pattern.size(); ++i) {
      const double u = static_cast<double>(c.first_row + i) - c.top_at;
      y[c.first_row + i] = 100 - u * u - c.quartic * u * u * u * u + c.pattern[i];
    }
    const std::vector<double> t = rows_from_zero(y.size());
    ASSERT_EQ(first_largest(y), c.peak_row);
    const PeakEstimate peak = estimate_peak(t, y, c.peak_row);
    EXPECT_TRUE(peak.fitted);
    EXPECT_NEAR(peak.value, 100, 1e-9);
    EXPECT_NEAR(peak.temperature, c.top_at, 1e-6);
  }
}

// Noise can lower the highest row below the peak as well: rows t = 3..7 of 100 - (t - 5.5)^2
// (93.75, 97.75, 99.75, 99.75, 97.75) plus -0.2 (1, -4, 6, -4, 1) + 0.4 (-1, 2, 0, -2, 1), both
// orthogonal over five even rows to every parabola: 93.15, 99.35, 98.55, 99.75, 97.95, zeros
// around. The highest row (t = 6, 99.75) lies below the parabola's top, the rows turn before it
// (99.35 -> 98.55), and the fit is the parabola: 100 at 5.5, above the row by 0.25, well within
// what the column's noise explains.
TEST(PeakEstimate, AFitAboveTheHighestRowUnderNoiseIsTaken) {
  std::vector<double> y(11, 0.0);
  const double rows[] = {93.15, 99.35, 98.55, 99.75, 97.95};
  for (std::size_t i = 0; i < 5; ++i) y[3 + i] = rows[i];
  const std::vector<double> t = rows_from_zero(y.size());
  ASSERT_EQ(first_largest(y), 6u);
  const PeakEstimate peak = estimate_peak(t, y, 6);
  EXPECT_TRUE(peak.fitted);
  EXPECT_NEAR(peak.value, 100, kTight);
  EXPECT_NEAR(peak.temperature, 5.5, 1e-6);
}

// A sample of a run is fitted over the run's rows with the run's degree, whatever its own rows
// would choose. The run is the parabola's rows above: rows 3..7, a parabola, 100 at 5.3. Each
// sample's answer follows from the fit's linearity: a multiple of the fourth difference over the
// five rows is orthogonal to every parabola there, a constant moves the parabola up, and rows
// outside the window do not enter. Raising rows 2 and 8 to 99 puts them within the sample's own
// window (every row at or above 0.6 of the top): seven rows and a quartic, another figure.
TEST(PeakEstimate, ASampleIsFittedOverTheRunsRows) {
  const std::vector<double> run = parabola_rows();
  const std::vector<double> t = rows_from_zero(run.size());
  const PeakEstimate run_peak = estimate_peak(t, run, first_largest(run));
  ASSERT_TRUE(run_peak.fitted);
  EXPECT_EQ(run_peak.first, 3u);
  EXPECT_EQ(run_peak.last, 7u);
  EXPECT_EQ(run_peak.degree, 2);

  std::vector<double> outside = run;
  outside[2] = outside[8] = 99;
  std::vector<double> pattern = run;
  const double fourth_difference[] = {1, -4, 6, -4, 1};
  for (std::size_t i = 0; i < 5; ++i) pattern[3 + i] += 3 * fourth_difference[i];
  std::vector<double> raised = run;
  for (double& y : raised) y += 2.5;
  struct Case {
    const char* name;
    std::vector<double> sample;
    double peak;
  };
  for (const Case& c : {Case{"rows outside the window raised", outside, 100},
                        Case{"more of the pattern inside", pattern, 100},
                        Case{"every row raised", raised, 102.5}}) {
    SCOPED_TRACE(c.name);
    const PeakEstimate peak = estimate_peak_as(t, c.sample, first_largest(c.sample), run_peak);
    EXPECT_TRUE(peak.fitted);
    EXPECT_NEAR(peak.value, c.peak, kTight);
    EXPECT_NEAR(peak.temperature, 5.3, 1e-6);
    EXPECT_EQ(peak.first, 3u);
    EXPECT_EQ(peak.last, 7u);
    EXPECT_EQ(peak.degree, 2);
  }
  const PeakEstimate own = estimate_peak(t, outside, first_largest(outside));
  EXPECT_EQ(own.first, 2u);
  EXPECT_EQ(own.last, 8u);
  EXPECT_GT(std::abs(own.value - 100), 0.1);

  // The report of a sample takes the run's figures for that: its peak is the run's fit's.
  ResultTable run_table;
  run_table.fields = {1};
  run_table.temperatures = t;
  run_table.columns = {run};
  ResultTable sample_table = run_table;
  sample_table.columns = {outside};
  const Report run_report = compute_report(run_table, {});
  EXPECT_NEAR(compute_report(sample_table, {}, &run_report.fields).fields[0].peak, 100, kTight);
  EXPECT_NEAR(compute_report(sample_table, {}).fields[0].peak, own.value, kTight);
}

// Where the run's peak is its highest row, a sample's is its own highest row, wherever that lies:
// the rows of 10 - (t - 5)^2 rise to row 5 and fall after it, a peak without noise.
TEST(PeakEstimate, ASampleOfARunsRowIsItsOwnHighestRow) {
  const std::vector<double> t = rows_from_zero(11);
  std::vector<double> run;
  for (const double u : t) run.push_back(10 - (u - 5) * (u - 5));
  const PeakEstimate run_peak = estimate_peak(t, run, 5);
  ASSERT_FALSE(run_peak.fitted);
  std::vector<double> sample = run;
  sample[7] = 12;
  const PeakEstimate peak = estimate_peak_as(t, sample, 7, run_peak);
  EXPECT_FALSE(peak.fitted);
  EXPECT_EQ(peak.value, 12);
  EXPECT_EQ(peak.temperature, 7);
}

// Tables without noise keep the row: the figures are those of the table as before.
TEST(PeakEstimate, RowsWithoutNoiseAreKept) {
  struct Case {
    const char* why;
    std::vector<double> t, y;
  };
  std::vector<double> smooth, kinked;
  for (int i = 0; i < 21; ++i) {
    // A sharp, lopsided peak whose top lies between rows 10 and 11: a fit would rise above row
    // 10 (the exact curve does), so the row stays.
    const double u = i - 10.3;
    smooth.push_back(u < 0 ? 10 / (1 + u * u / 9) : 10 / (1 + u * u));
    // Knots at the even rows, the odd rows a little off the straight line between them (a kink
    // at every row, as in the engine's table where the curve points lie two grid steps apart):
    // third differences that look like noise, but rows that never turn.
    const auto knot = [](int j) { return 10 - 0.7 * std::abs(j - 10); };
    kinked.push_back(i % 2 == 0 ? knot(i)
                                : 0.5 * (knot(i - 1) + knot(i + 1)) + (i < 10 ? 0.1 : -0.1));
  }
  const Case cases[] = {
      {"smooth peak between rows", rows_from_zero(21), smooth},
      {"kinked rows", rows_from_zero(21), kinked},
      // The 1 T column around its peak in the engine's table of exact curves 4 K apart on a 2 K
      // grid (tests/report/fixtures/mean_field_half_tesla): straight in pairs of rows, so that a
      // fit through the top rows would lie 0.5 % below the highest.
      {"engine rows between curve points",
       {284, 286, 288, 290, 292, 294, 296, 298, 300},
       {2.4167, 2.5289, 2.6410, 2.7226, 2.8041, 2.7561, 2.7082, 2.4567, 2.2053}},
      // A plateau neither rises nor falls: its first row.
      {"plateau", rows_from_zero(7), {0, 0, 2, 2, 2, 0, 0}},
      // A first-order spike far above its neighbours is a window of one row.
      {"spike", rows_from_zero(7), {1, 1.1, 1.2, 10, 1.2, 1.1, 1}},
      // Two of them, as the engine's table of a first-order transition has them (a Bean-Rodbell
      // magnet at 0.5 T): the rows turn, but none but the highest lies above 0.6 of it.
      {"first-order spikes", rows_from_zero(7), {1.8, 2.2, 17.2, 3.2, 22.3, 0.8, 0.6}},
      // Nothing is extrapolated past the table's ends.
      {"peak on the first row", rows_from_zero(5), {9, 8.5, 9.2 - 1, 3, 1}},
      {"peak on the last row", rows_from_zero(5), {1, 3, 8, 8.5, 9}},
      // Two and three rows: no third difference, no noise.
      {"two rows", {0, 1}, {1, 2}},
      {"three rows", {0, 1, 2}, {1, 2, 1.5}},
      // A peak that is a single row above its neighbours by less than any noise still has no turn.
      {"even rows", {0, 1, 2, 3, 4}, {1, 2, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    const std::size_t p = first_largest(c.y);
    const PeakEstimate peak = estimate_peak(c.t, c.y, p);
    EXPECT_FALSE(peak.fitted) << c.why;
    EXPECT_EQ(peak.value, c.y[p]) << c.why;
    EXPECT_EQ(peak.temperature, c.t[p]) << c.why;
  }
}

// A sharp first-order peak as the engine's table of measured-like sweeps shows it (a Bean-Rodbell
// magnet, eta = 1.5, its Tc spread by 1 K, at 5 T): a narrow top whose rows turn where the bins
// meet the transition (35.1 then 35.5), on flanks without noise (straight lines: no third
// difference). The window is rows 27 to 31 (at or above 0.6 of 47.4), and they turn: the
// parabola through them peaks at 42.84, 9.6 % below the row, and took the peak's shape for noise.
// The noise the column shows (the median of its local noise) is 0: the row stays, and the figures
// rest on it.
std::vector<double> sharp_first_order_rows() {
  std::vector<double> y;
  for (int i = 0; i < 24; ++i) y.push_back(1 + 0.01 * i);
  for (const double v : {3.0, 5.0, 10.0, 29.3, 47.4, 41.4, 35.1, 35.5, 25.4, 20.3, 21.6, 25.4}) {
    y.push_back(v);
  }
  for (int i = 0; i < 40; ++i) y.push_back(24 - 0.3 * i);
  return y;
}

TEST(PeakEstimate, ASharpPeakOnQuietFlanksKeepsItsRow) {
  const std::vector<double> y = sharp_first_order_rows();
  const std::vector<double> t = rows_from_zero(y.size());
  EXPECT_LT(column_noise(y), 1e-12);
  const PeakEstimate peak = estimate_peak(t, y, 28);
  EXPECT_FALSE(peak.fitted);
  EXPECT_EQ(peak.value, 47.4);
  const FieldFigures figures = compute_field_figures(5, t, y, {});
  EXPECT_FALSE(figures.peak_fitted);
  EXPECT_EQ(figures.peak, 47.4);
  EXPECT_EQ(figures.peak_row, 47.4);
}

// The same shape under noise that explains the difference: flanks whose rows scatter by +-2
// (alternating, so that each third difference there is 16 in size: a local noise of 3.58), so
// that 6 times 3 times the column's noise exceeds the 4.56 the fit takes from the top row. The fit
// engages, the parabola's 42.84, and the figures say so.
TEST(PeakEstimate, ASharpPeakUnderNoiseThatExplainsItIsFitted) {
  std::vector<double> y = sharp_first_order_rows();
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (i < 24 || i >= 36) y[i] += i % 2 == 0 ? 2.0 : -2.0;
  }
  const std::vector<double> t = rows_from_zero(y.size());
  EXPECT_GT(column_noise(y), 2.0);
  const PeakEstimate peak = estimate_peak(t, y, 28);
  EXPECT_TRUE(peak.fitted);
  EXPECT_NEAR(peak.value, 42.84, 0.01);
  const FieldFigures figures = compute_field_figures(5, t, y, {});
  EXPECT_TRUE(figures.peak_fitted);
  EXPECT_EQ(figures.peak_row, 47.4);
}

// The peak interval holds the value the figure rests on. Fields 0.5 and 1 T, the 0.5 T column 0.6
// of the 1 T one, so that each row gives [y, 2.4 y] (as in the next test). With the column's peak
// its row (47.4), the ends are the rows' too, [47.4, 2.4 * 47.4]; fits through the ends' top rows
// would have given [42.84, 2.4 * 42.84], which leaves the row out. Both ends move by the slopes'
// interpolation at the peak row, 5/24 of the bend of the least-squares parabola through the five
// rows around it (10, 29.3, 47.4, 41.4, 35.1 at u = -2..2, 1 K apart): twice its coefficient of
// u^2, (sum u^2 y - 2 sum y)/7 = -753/70.
TEST(PeakEstimate, ThePeakIntervalHoldsTheRowOfASharpPeak) {
  ResultTable table;
  table.fields = {0.5, 1};
  const std::vector<double> y2 = sharp_first_order_rows();
  table.temperatures = rows_from_zero(y2.size());
  std::vector<double> y1;
  for (const double v : y2) y1.push_back(0.6 * v);
  table.columns = {y1, y2};
  const Report report = compute_report(table, {});
  EXPECT_FALSE(report.fields[1].peak_fitted);
  ASSERT_TRUE(report.first_stretch[1].peak_interval);
  const auto interval = *report.first_stretch[1].peak_interval;
  EXPECT_LE(interval[0], report.fields[1].peak);
  EXPECT_GE(interval[1], report.fields[1].peak);
  EXPECT_NEAR(interval[0], 47.4 - 5.0 / 24 * 753 / 70, 1e-9);
  EXPECT_NEAR(interval[1], 2.4 * 47.4 + 5.0 / 24 * 753 / 70, 1e-9);
}

// The exact mean-field table of examples/mean_field (no noise): every column keeps its highest
// row and its crossings of the straight line between two rows, so the figures that the
// mean-field tests hold within 0.1 % of the model's stay as they were.
TEST(PeakEstimate, TheExactMeanFieldTableKeepsItsRows) {
  std::string text, why;
  ASSERT_TRUE(companion::read_text_file(
      (std::filesystem::path(QUELVAR_SOURCE_DIR) / "examples/mean_field/exact.dat").string(),
      kTableLimits, &text, &why))
      << why;
  ResultTable table;
  TableError fault;
  ASSERT_TRUE(read_result_table(text, &table, &fault)) << fault.message;
  for (const std::vector<double>& y : table.columns) {
    const std::size_t p = first_largest(y);
    EXPECT_FALSE(estimate_peak(table.temperatures, y, p).fitted);
    const double h = 0.5 * y[p];
    std::size_t below = p;
    while (below > 0 && !(y[below] < h)) --below;
    ASSERT_LT(y[below], h);
    const double left =
        table.temperatures[below] + (h - y[below]) / (y[below + 1] - y[below]) *
                                        (table.temperatures[below + 1] - table.temperatures[below]);
    EXPECT_EQ(half_maximum_crossing(table.temperatures, y, p, Flank::left, h), left);
    below = p;
    while (below + 1 < y.size() && !(y[below] < h)) ++below;
    if (y[below] < h) {
      const double right = table.temperatures[below] +
                           (h - y[below]) / (y[below - 1] - y[below]) *
                               (table.temperatures[below - 1] - table.temperatures[below]);
      EXPECT_EQ(half_maximum_crossing(table.temperatures, y, p, Flank::right, h), right);
    } else {
      EXPECT_FALSE(half_maximum_crossing(table.temperatures, y, p, Flank::right, h));
    }
  }
}

// The rising flank y = 10 t, t = 0..16, peak row 16 (160), h = 80: the crossing is at t = 8.
// Noise of -40 and +40 on rows 10 and 9 (60 and 130) puts row 10 below h: the first row below h
// walking down from the peak, whose line with row 11 (110) crosses at 10.4, 2.4 K inside (the
// rows within h/2 of h, 60 to 120, do not turn). The column shows noise (its third differences
// near rows 9 and 10), far more than the rise of 70: rows 10 and 9 pool to their mean, 95, and the
// first fitted row below h is row 7 (70), whose line with row 8 (80) crosses at 8. Mirrored, the
// falling flank gives the mirrored crossing. A dip that the rows outward of it outweigh is no
// crossing: the flank 190 (row 12) down to 110 (row 4), then 130, 70, 130, 120 pools to 120 (rows
// 4 and 3) and 106.7 (rows 2 to 0), all above h = 95, and the width is not available.
TEST(HalfMaximumCrossing, ADipBelowHalfMaximumDoesNotEndTheFlank) {
  const std::vector<double> t = rows_from_zero(17);
  std::vector<double> rising;
  for (int i = 0; i <= 16; ++i) rising.push_back(10.0 * i);
  rising[10] -= 40;
  rising[9] += 40;
  EXPECT_NEAR(*half_maximum_crossing(t, rising, 16, Flank::left, 80), 8, kTight);
  const std::vector<double> falling(rising.rbegin(), rising.rend());
  EXPECT_NEAR(*half_maximum_crossing(t, falling, 0, Flank::right, 80), 8, kTight);

  std::vector<double> dip_at_end{120, 130, 70};
  for (int i = 3; i <= 12; ++i) dip_at_end.push_back(100 + 10.0 * (i - 3) + (i == 3 ? 30 : 0));
  const std::vector<double> t13 = rows_from_zero(dip_at_end.size());
  EXPECT_FALSE(half_maximum_crossing(t13, dip_at_end, 12, Flank::left, 95));
  const FieldFigures figures = compute_field_figures(1, t13, dip_at_end, {});
  EXPECT_EQ(figures.peak, 190);
  EXPECT_FALSE(figures.t_left);
  EXPECT_FALSE(figures.fwhm);
  ASSERT_FALSE(figures.width_reasons.empty());
  EXPECT_NE(figures.width_reasons.front().find("down to the first row"), std::string::npos);
}

// Rises that no noise explains are the curve's: the sharp first-order column above, whose flanks
// show no noise, turns on its falling flank (35.1 then 35.5; 20.3, 21.6, 25.4) and keeps its
// rows. h = 23.7: row 33 (20.3) is the first below it, crossing 33 - 3.4 / 5.1 with row 32.
TEST(HalfMaximumCrossing, RisesBeyondTheNoiseAreTheCurves) {
  const std::vector<double> y = sharp_first_order_rows();
  const std::vector<double> t = rows_from_zero(y.size());
  EXPECT_NEAR(*half_maximum_crossing(t, y, 28, Flank::right, 23.7), 33 - 3.4 / 5.1, kTight);
  // Under noise on its flanks (a local noise of 3.58, as in the test above), the same rises are
  // noise's: 35.1 and 35.5 pool, and so do 20.3 and 21.6 with the rows after them, and the
  // crossing moves out.
  std::vector<double> noisy = y;
  for (std::size_t i = 0; i < noisy.size(); ++i) {
    if (i < 24 || i >= 36) noisy[i] += i % 2 == 0 ? 2.0 : -2.0;
  }
  EXPECT_GT(*half_maximum_crossing(t, noisy, 28, Flank::right, 23.7), 33 - 3.4 / 5.1 + 0.1);
}

// The figures take the estimators: peak and t_peak from the fit, the width from h = peak / 2,
// rcp = peak * fwhm with that peak.
TEST(PeakEstimate, FiguresTakeTheFittedPeak) {
  const std::vector<double> y = parabola_rows();
  const std::vector<double> t = rows_from_zero(y.size());
  const FieldFigures figures = compute_field_figures(1, t, y, {});
  EXPECT_NEAR(figures.peak, 100, kTight);
  EXPECT_NEAR(figures.t_peak, 5.3, 1e-6);
  // h = 50: the zeros at rows 2 and 8 are the first below it; crossings 2 + 50/95.71 and
  // 8 - 50/98.11 (the rows turn, 94.31 then 95.71, but 11 rows are too few to tell noise from
  // shape, and the flanks keep their rows).
  ASSERT_TRUE(figures.fwhm && figures.rcp);
  EXPECT_NEAR(*figures.t_left, 2 + 50 / 95.71, 1e-9);
  EXPECT_NEAR(*figures.t_right, 8 - 50 / 98.11, 1e-9);
  EXPECT_NEAR(*figures.rcp, 100 * *figures.fwhm, 1e-9);
}

// The peak interval's ends are found as the peak is. Fields 0.5 and 1 T; y1 = 0.6 y2 at every row
// gives s1 = 1.2 y2, s2 = 4 (y2 - y1) - s1 = 0.4 y2, n = 1 + ln(1/3)/ln 2 < 0.3, held at 0.3:
// each row gives [y2, y2 + (1/0.3 - 1) 0.6 y2] = [y2, 2.4 y2]. With y2 the parabola's rows above,
// the 1 T interval is [100, 240], the fitted peaks of y2 and 2.4 y2, not the rows' 105.91 and
// 254.18, each end then moved by the slopes' interpolation at the highest row (t = 5), 5/24 of
// the bend of the least-squares parabola through rows 3 to 7: the pattern added to them is
// orthogonal to every parabola over five even rows, so the bend is the parabola's own, 2.
TEST(PeakEstimate, ThePeakIntervalEndsAreFoundAsThePeakIs) {
  ResultTable table;
  table.fields = {0.5, 1};
  table.temperatures = rows_from_zero(11);
  const std::vector<double> y2 = parabola_rows();
  std::vector<double> y1;
  for (const double v : y2) y1.push_back(0.6 * v);
  table.columns = {y1, y2};
  const std::vector<double> lifts;
  const Report report = compute_report(table, lifts);
  ASSERT_TRUE(report.first_stretch[1].peak_interval);
  EXPECT_NEAR((*report.first_stretch[1].peak_interval)[0], 100 - 5.0 / 12, 1e-9);
  EXPECT_NEAR((*report.first_stretch[1].peak_interval)[1], 240 + 5.0 / 12, 1e-9);
}

}  // namespace
}  // namespace quelvar::report
