// The first stretch: share and peak interval on small tables worked by hand, and on the exact
// mean-field run the model's true peaks inside their intervals.
#include "report/analysis/first_stretch.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#if !defined(_WIN32)
#include "support/process_runner.h"
#include "support/test_files.h"
#endif
#include "report/analysis/report.h"
#include "report/outputs/json_output.h"
#include "report/outputs/summary_text.h"

namespace quelvar::report {
namespace {

std::vector<FirstStretch> stretch_of(const ResultTable& table) {
  const std::vector<double> lifts{3};
  return compute_report(table, lifts).first_stretch;
}

// Fields 1, 4 and 9 T (ln(H2/H1) = ln 4). Row by row, with s1 = y1/H1 and
// s2 = 2 (y2 - y1)/3 - s1, n = 1 + ln(s2/s1)/ln 4 and the correction c = (1/n - 1) y1:
//   10 K: y1 = 1,   y2 = 5.5:       s1 = 1,   s2 = 2       -> n = 1.5, c = -1/3
//   20 K: y1 = 2,   y2 = 6.5:       s1 = 2,   s2 = 1       -> n = 0.5, c = 2
//   30 K: y1 = 1.5, y2 = 3.890625:  s1 = 1.5, s2 = 0.09375 -> n = 1 - 2 = -1, held at 0.3,
//                                                              c = (1/0.3 - 1) 1.5 = 3.5
//   40 K: y1 = 0,   y2 = 1:         s1 = 0                 -> n = 1, c = 0
// Column 1: low = 2, high = max(2/3, 4, 5, 0) = 5; column 2: low = 6.5, high = max(5.1667, 8.5,
// 7.3906, 1) = 8.5; column 3 (8, 9, 6, 2): low = 9, high = max(7.6667, 11, 9.5, 2) = 11. Every
// peak is at 20 K, where y1 = 2: shares 1, 2/6.5, 2/9.
// The field steps: the slopes s3 = 2 (y3 - y2)/5 - s2 are -1, 0, 0.75, -4/15, and the parabola
// through (1, s1), (4, s2), (9, s3) has the second divided difference
// c = ((s3 - s2)/5 - (s2 - s1)/3)/8 = -7/60, 1/60, 3/40, -23/450; a trapezoid over a parabola errs
// by (b - a)^3/12 * 2c, 4.5 |c| over 1 to 4 T and 125/6 |c| more over 4 to 9 T. At the peak row
// (20 K) that moves column 2's ends by 0.075 and column 3's by 152/6 * 1/60 = 19/45.
// The slopes' interpolation in temperature (h = 10 K), at the peak row (20 K), moves both ends of
// a column by 5/24 h^2 |c|, c twice the leading coefficient of the least-squares parabola through
// the four rows: -1/80, -249/12800 and -1/40 in the three columns (for column 1, in u = (T - 25
// K)/5 K = -3, -1, 1, 3, whose u^2 and u^4 sum to 20 and 164, the coefficient of u^2 is
// (sum u^2 y - 5 sum y)/64 = (12.5 - 22.5)/64, over 25 per K^2), so 25/96, 0.4052734375 and
// 25/48.
ResultTable worked_table() {
  ResultTable table;
  table.fields = {1, 4, 9};
  table.temperatures = {10, 20, 30, 40};
  table.columns = {{1, 2, 1.5, 0}, {5.5, 6.5, 3.890625, 1}, {8, 9, 6, 2}};
  return table;
}

TEST(FirstStretch, ShareAndIntervalWorkedByHand) {
  const auto stretch = stretch_of(worked_table());
  ASSERT_EQ(stretch.size(), 3u);
  const double shares[] = {1, 2 / 6.5, 2.0 / 9};
  const double lows[] = {2 - 25.0 / 96, 6.5 - 0.075 - 0.4052734375, 9 - 19.0 / 45 - 25.0 / 48};
  const double highs[] = {5 + 25.0 / 96, 8.5 + 0.075 + 0.4052734375, 11 + 19.0 / 45 + 25.0 / 48};
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_TRUE(stretch[k].share && stretch[k].peak_interval) << k;
    EXPECT_NEAR(*stretch[k].share, shares[k], 1e-15) << k;
    EXPECT_NEAR((*stretch[k].peak_interval)[0], lows[k], 1e-12) << k;
    EXPECT_NEAR((*stretch[k].peak_interval)[1], highs[k], 1e-12) << k;
  }
}

// An inverse effect is analysed on -y: the negated table has the same shares and intervals.
TEST(FirstStretch, InverseColumnsGiveTheIntervalOfTheirNegative) {
  ResultTable negated = worked_table();
  for (auto& column : negated.columns) {
    for (double& v : column) v = -v;
  }
  // The last row of column 1 is 0, not negative: the column stays inverse (all <= 0, some < 0).
  const auto plain = stretch_of(worked_table());
  const auto inverse = stretch_of(negated);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(*inverse[k].share, *plain[k].share) << k;
    EXPECT_EQ(*inverse[k].peak_interval, *plain[k].peak_interval) << k;
  }
}

// Fields 1 and 4 T with n = 2 in both rows (s2 = 4 s1): c = -y1/2, so the corrected maximum
// (8.5 - 0.5 = 8) lies below the table's (8.5); the interval is given as [8, 8.5], each end moved
// by the slopes' interpolation at the peak, the first row: twice the second divided difference of
// the three rows is 2.125, and an end row's share of it 3/8, so 51/64.
TEST(FirstStretch, EndsInIncreasingOrderWhenTheCorrectionIsNegative) {
  ResultTable table;
  table.fields = {1, 4};
  table.temperatures = {1, 2, 3};
  table.columns = {{1, 0.5, 0.25}, {8.5, 4.25, 2.125}};
  const auto stretch = stretch_of(table);
  ASSERT_TRUE(stretch[1].peak_interval);
  ASSERT_TRUE(stretch[1].peak_interval);
  EXPECT_NEAR((*stretch[1].peak_interval)[0], 8 - 51.0 / 64, 1e-12);
  EXPECT_NEAR((*stretch[1].peak_interval)[1], 8.5 + 51.0 / 64, 1e-12);
}

TEST(FirstStretch, OneFieldHasAShareButNoInterval) {
  ResultTable table;
  table.fields = {2};
  table.temperatures = {1, 2, 3};
  table.columns = {{1, 3, 2}};
  const auto stretch = stretch_of(table);
  EXPECT_EQ(stretch[0].share, 1.0);
  EXPECT_FALSE(stretch[0].peak_interval);
}

// A 0 T column (an import that wrote the 0 Oe curve) is zero: the first stretch ends at the first
// field above 0 T, and the engine integrates it as a trapezoid through the 0 T slope, which the
// table does not hold. The summary names that field and gives the reason, not a missing field.
TEST(FirstStretch, ZeroFieldColumnIsNotTheFirstStretch) {
  ResultTable table;
  table.fields = {0, 1, 2, 5};
  table.temperatures = {1, 2, 3};
  table.columns = {{0, 0, 0}, {1, 2, 1}, {2, 3.5, 2}, {4, 6, 4}};
  const std::vector<double> lifts{3};
  const Report report = compute_report(table, lifts);
  const auto& stretch = report.first_stretch;
  EXPECT_FALSE(stretch[0].share);
  EXPECT_EQ(stretch[1].share, 1.0);
  EXPECT_EQ(stretch[3].share, 2.0 / 6);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_FALSE(stretch[k].peak_interval) << k;
  EXPECT_NE(stretch[3].interval_reason.find("trapezoid from 0 to 1 T"), std::string::npos);
  const std::string text = format_summary(report, "t.dat");
  EXPECT_NE(text.find("First stretch (the trapezoid from 0 to 1 T)"), std::string::npos) << text;
  EXPECT_EQ(text.find("two fields above 0 T"), std::string::npos) << text;
  const auto json = nlohmann::json::parse(format_json(report, "t.dat"));
  EXPECT_EQ(json["first_stretch"]["first_field"], 1.0);
  EXPECT_TRUE(json["fields"][3]["peak_interval"].is_null());
  EXPECT_EQ(json["fields"][3]["peak_interval_reason"], stretch[3].interval_reason);
}

// Which way the rectangle errs, from the exponent at the peak row. Fields 1 and 4 T, the column
// peaking at the middle row:
// - dM/dT grows as H (n = 2, a paramagnet's low-field law: y1 = 1, y2 = 8.5 at the peak): the
//   rectangle is too large, the table's peak is the upper end and y_k - y1/2 the lower;
// - dM/dT falls with field (n = 0.5): too small, the table's peak is the lower end;
// - the peak on the first row with n <= 1: a saturating paramagnet and an ordered magnet look
//   alike there, so no interval.
// Each end moves by the slopes' interpolation at the peak row, 5/24 of twice the second divided
// difference there (12.75 and 7).
TEST(FirstStretch, DirectionOfTheErrorDecidesWhichEndIsTheTablesPeak) {
  struct Case {
    std::vector<double> first, second;
    std::optional<std::array<double, 2>> interval;
    bool over;
  };
  // n = 0.5 at the peak row: s1 = 2, s2 = 1, so y2 = 2 + 3 (2 + 1) / 2 = 6.5; c = (2 - 1) 2 = 2.
  const Case cases[] = {
      {{0.25, 1, 0.25},
       {2.125, 8.5, 2.125},
       std::array<double, 2>{8 - 2.65625, 8.5 + 2.65625},
       true},
      {{0.5, 2, 0.5}, {3, 6.5, 3}, std::array<double, 2>{6.5 - 35.0 / 24, 8.5 + 35.0 / 24}, false},
      {{2, 1, 0.5}, {6.5, 3, 1}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    ResultTable table;
    table.fields = {1, 4};
    table.temperatures = {1, 2, 3};
    table.columns = {c.first, c.second};
    const auto stretch = stretch_of(table);
    ASSERT_EQ(stretch[1].peak_interval.has_value(), c.interval.has_value()) << c.second[1];
    if (c.interval) {
      EXPECT_NEAR((*stretch[1].peak_interval)[0], (*c.interval)[0], 1e-12) << c.second[1];
      EXPECT_NEAR((*stretch[1].peak_interval)[1], (*c.interval)[1], 1e-12) << c.second[1];
    }
    EXPECT_EQ(stretch[1].overestimates, c.over) << c.second[1];
    EXPECT_EQ(stretch[1].interval_reason.empty(), c.interval.has_value()) << c.second[1];
  }
}

// With samples each interval is widened by 2 sigma of its column's peak; a column without that
// sigma, or without an interval, is left as it is.
TEST(FirstStretch, SamplesWidenTheIntervalByTwoSigmaOfThePeak) {
  std::vector<FirstStretch> stretches(3);
  stretches[0].peak_interval = std::array<double, 2>{1, 2};
  stretches[1].peak_interval = std::array<double, 2>{3, 4};
  Uncertainty uncertainty;
  uncertainty.field_sigmas.resize(3);
  uncertainty.field_sigmas[0].peak = 0.1;
  uncertainty.field_sigmas[2].peak = 0.5;
  widen_peak_intervals(uncertainty, &stretches);
  ASSERT_TRUE(stretches[0].peak_interval && stretches[1].peak_interval);
  EXPECT_DOUBLE_EQ((*stretches[0].peak_interval)[0], 0.8);
  EXPECT_DOUBLE_EQ((*stretches[0].peak_interval)[1], 2.2);
  EXPECT_EQ(*stretches[1].peak_interval, (std::array<double, 2>{3, 4}));
  EXPECT_FALSE(stretches[2].peak_interval);
}

// The widened intervals are said to be so in the summary and the JSON, only with samples.
TEST(FirstStretch, NotesSayWhenTheIntervalIsWidenedForNoise) {
  ResultTable table;
  table.fields = {0.5, 2};
  table.temperatures = {1, 2, 3};
  table.columns = {{1, 2, 1}, {3, 30, 3}};
  const std::vector<double> lifts{3};
  for (const bool sampled : {false, true}) {
    Report report = compute_report(table, lifts);
    if (sampled) {
      Uncertainty uncertainty;
      uncertainty.samples = 2;
      uncertainty.temperatures = table.temperatures;
      uncertainty.fields = table.fields;
      uncertainty.sigma.assign(3, std::vector<double>(2, 0.1));
      uncertainty.field_sigmas.resize(2);
      report.uncertainty = uncertainty;
    }
    const std::string text = format_summary(report, "t.dat");
    const auto json = nlohmann::json::parse(format_json(report, "t.dat"));
    EXPECT_EQ(text.find(kIntervalNoiseNote) != std::string::npos, sampled) << text;
    const auto& notes = json["first_stretch"]["notes"];
    EXPECT_EQ(std::find(notes.begin(), notes.end(), kIntervalNoiseNote) != notes.end(), sampled)
        << notes;
  }
}

// The notes: the assumption wherever there is an interval; a first field of 0.2 T or less and a
// share above 10 % each their own, in the summary and in the JSON.
TEST(FirstStretch, NotesSayWhenTheFirstFieldIsLowOrTheShareLarge) {
  const std::vector<double> lifts{3};
  struct Case {
    double first_field;
    std::vector<double> second_column;
    bool low_field, large_share;
  };
  // First column 1, 2, 1; the second's peak row is the middle one, share 2 / y2.
  const Case cases[] = {{0.2, {3, 30, 3}, true, false},
                        {0.5, {3, 30, 3}, false, false},
                        {0.5, {3, 10, 3}, false, true}};
  for (const Case& c : cases) {
    ResultTable table;
    table.fields = {c.first_field, 2};
    table.temperatures = {1, 2, 3};
    table.columns = {{1, 2, 1}, c.second_column};
    Report report = compute_report(table, lifts);
    // The first column's share is always 1: only the second field is looked at here.
    report.first_stretch[0].share = 0;
    const std::string text = format_summary(report, "t.dat");
    const auto json = nlohmann::json::parse(format_json(report, "t.dat"));
    const auto& notes = json["first_stretch"]["notes"];
    EXPECT_NE(text.find(kFirstStretchAssumption), std::string::npos) << text;
    EXPECT_EQ(text.find(kLowFirstFieldNote) != std::string::npos, c.low_field) << text;
    EXPECT_EQ(text.find(kLargeShareNote) != std::string::npos, c.large_share) << text;
    EXPECT_EQ(notes.size(), 1u + c.low_field + c.large_share) << notes;
    EXPECT_EQ(json["first_stretch"]["first_field"], c.first_field);
    EXPECT_EQ(json["fields"][1]["peak_interval"].size(), 2u);
    EXPECT_DOUBLE_EQ(json["fields"][1]["first_stretch_share"].get<double>(),
                     2 / c.second_column[1]);
  }
}

// On a smoothed run a column whose peak lies on the table's last row loses its interval, with
// the reason; one peaking on the first row or inside keeps it. Fields 1 and 4 T: column 1 peaks
// on the first row (n = 2 there, so it has an interval), column 2 inside; the same table with
// its rows the other way round puts column 1's peak on the last row.
TEST(FirstStretch, SmoothedPeaksOnTheLastRowLoseTheirInterval) {
  ResultTable table;
  table.fields = {1, 4};
  table.temperatures = {1, 2, 3, 4};
  table.columns = {{1, 0.5, 0.25, 0.125}, {8.5, 9, 2.125, 1}};
  std::vector<FirstStretch> stretch = stretch_of(table);
  ASSERT_TRUE(stretch[0].peak_interval && stretch[1].peak_interval);
  EXPECT_TRUE(stretch[0].peak_at_edge);
  EXPECT_FALSE(stretch[0].peak_on_last_row);
  EXPECT_FALSE(stretch[1].peak_at_edge);
  withdraw_smoothed_edge_intervals(&stretch);
  for (const FirstStretch& kept : stretch) {
    EXPECT_TRUE(kept.peak_interval);
    EXPECT_TRUE(kept.interval_reason.empty());
  }

  for (std::vector<double>& column : table.columns) std::reverse(column.begin(), column.end());
  stretch = stretch_of(table);
  ASSERT_TRUE(stretch[0].peak_interval && stretch[1].peak_interval);
  EXPECT_TRUE(stretch[0].peak_at_edge);
  EXPECT_TRUE(stretch[0].peak_on_last_row);
  EXPECT_FALSE(stretch[1].peak_on_last_row);
  withdraw_smoothed_edge_intervals(&stretch);
  EXPECT_FALSE(stretch[0].peak_interval);
  EXPECT_EQ(stretch[0].interval_reason, kSmoothedEdgeIntervalReason);
  EXPECT_TRUE(stretch[1].peak_interval);
  EXPECT_TRUE(stretch[1].interval_reason.empty());
}

// The slopes' interpolation error from a column's bend: none on a straight column, whatever its
// spacing; on y = T^2 (the least-squares parabola is the column, bend 2, also over uneven rows)
// 5/24 h^2 * 2 inside, h the wider spacing beside the row, and 3/8 h^2 * 2 at the end rows.
TEST(FirstStretch, SlopeInterpolationErrorsFollowTheColumnsBend) {
  const std::vector<double> temperatures{10, 11, 13, 14, 15};
  std::vector<double> straight, square;
  for (const double t : temperatures) {
    straight.push_back(3 - 0.5 * t);
    square.push_back(t * t);
  }
  for (const double error : slope_interpolation_errors(temperatures, straight)) {
    EXPECT_NEAR(error, 0, 1e-12);
  }
  const std::vector<double> bent = slope_interpolation_errors(temperatures, square);
  const double expected[] = {3.0 / 8 * 1 * 2, 5.0 / 24 * 4 * 2, 5.0 / 24 * 4 * 2, 5.0 / 24 * 1 * 2,
                             3.0 / 8 * 1 * 2};
  ASSERT_EQ(bent.size(), 5u);
  for (std::size_t r = 0; r < 5; ++r) EXPECT_NEAR(bent[r], expected[r], 1e-9) << r;
  EXPECT_EQ(slope_interpolation_errors({1, 2}, {1, 4}), (std::vector<double>{0, 0}));
}

// A Curie paramagnet, M = H/T, whose peak of -dS = H^2/(2 T^2) lies on the table's first row. Its
// curves hold points 1 K apart from 10.375 K, as an import's bins of 1 K put them, and the table
// is what the engine makes of them: at each grid temperature the derivative of the quadratic
// through the bracketing points and the one nearer to it (the first three in the first
// interval), integrated over field by a rectangle and trapezoids. dM/dT is linear in H, so the
// trapezoids are exact and the rectangle twice the first stretch: the table's only other error
// is the quadratic's, which puts the first row's slope 0.5 % low, so that its peak lies below the
// model's by more than the first stretch's bounds allow. The interval counts it.
TEST(FirstStretch, IntervalHoldsAnEdgePeakPastTheSlopesInterpolation) {
  const std::vector<double> fields{0.05, 0.1, 0.5, 1, 2};
  std::vector<double> points;
  for (int i = 0; i < 12; ++i) points.push_back(10.375 + i);
  const auto quadratic_slope = [](const double* x, const double* y, double t) {
    // The derivative at t of the Lagrange quadratic through (x_i, y_i), i = 0, 1, 2.
    double slope = 0;
    for (int i = 0; i < 3; ++i) {
      const double p = x[(i + 1) % 3], q = x[(i + 2) % 3];
      slope += y[i] * ((t - p) + (t - q)) / ((x[i] - p) * (x[i] - q));
    }
    return slope;
  };
  ResultTable table;
  table.fields = fields;
  for (double t = 11; t <= 20; t += 1) table.temperatures.push_back(t);
  table.columns.assign(fields.size(), {});
  for (const double t : table.temperatures) {
    std::size_t bracket = 0;  // points[bracket] < t <= points[bracket + 1]
    while (points[bracket + 1] < t) ++bracket;
    std::size_t third = bracket == 0 ? 2 : bracket - 1;
    if (bracket > 0 && std::abs(points[bracket + 2] - t) < std::abs(points[bracket - 1] - t)) {
      third = bracket + 2;
    }
    const double x[3] = {points[bracket], points[bracket + 1], points[third]};
    double integral = 0, previous_field = 0, previous_slope = 0;
    for (std::size_t j = 0; j < fields.size(); ++j) {
      const double h = fields[j];
      const double y[3] = {h / x[0], h / x[1], h / x[2]};
      const double slope = -quadratic_slope(x, y, t);  // -dM/dT, positive
      integral += j == 0 ? h * slope : (h - previous_field) * (slope + previous_slope) / 2;
      previous_field = h;
      previous_slope = slope;
      table.columns[j].push_back(integral);
    }
  }
  const auto stretch = stretch_of(table);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const double model = fields[k] * fields[k] / (2 * 11.0 * 11.0);
    ASSERT_TRUE(stretch[k].peak_interval) << fields[k];
    EXPECT_LE((*stretch[k].peak_interval)[0], model) << fields[k] << " T";
    EXPECT_GE((*stretch[k].peak_interval)[1], model) << fields[k] << " T";
    // Not wider than the first stretch's bounds and 10 % of the peak.
    EXPECT_LT((*stretch[k].peak_interval)[1] - (*stretch[k].peak_interval)[0],
              table.columns[0][0] / 2 + 0.1 * model)
        << fields[k] << " T";
  }
}

#if !defined(_WIN32)  // the Windows build does not run programs from these tests
// The run of tests/report/fixtures/mean_field_half_tesla (generate.py): exact model curves at 0.5,
// 1, 2, 3, 4 and 5 T, 4 K apart, through quelvar. The model's peak of every column from 1 T up
// lies inside the interval the table leaves open, although the table's own peak is 7 % low at
// 5 T and 22 % low at 1 T.
// Slopes linear in H are integrated exactly by the trapezoids; slopes s = H^2 err by (b - a)^3/6
// on each step, which the parabola through three fields finds exactly. Fields 1, 2, 4 T:
// y1 = 1, y2 = 1 + (1 + 4)/2 = 3.5, y3 = 3.5 + 2 (4 + 16)/2 = 23.5.
// The table the engine makes of slopes s(T, H) (-dM/dT): a rectangle from 0 T to the first field,
// trapezoids after it; rows every 1 K from 290 K to 320 K, each cell moved by +-`alternating`
// (odd rows up), a noise whose second differences the slopes' noise estimate sees.
ResultTable table_of_slopes(const std::vector<double>& fields,
                            const std::function<double(double, double)>& slope,
                            double alternating = 0.0) {
  ResultTable table;
  table.fields = fields;
  for (int t = 290; t <= 320; ++t) table.temperatures.push_back(t);
  for (std::size_t j = 0; j < fields.size(); ++j) {
    std::vector<double> column;
    for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
      const double t = table.temperatures[r];
      const double exact = j == 0 ? fields[0] * slope(t, fields[0])
                                  : table.columns[j - 1][r] - (r % 2 ? 1 : -1) * alternating +
                                        (fields[j] - fields[j - 1]) / 2 *
                                            (slope(t, fields[j - 1]) + slope(t, fields[j]));
      column.push_back(exact + (r % 2 ? 1 : -1) * alternating);
    }
    table.columns.push_back(std::move(column));
  }
  return table;
}

// A steep step moving 6 K per tesla (dM/dT a 1 K wide Gaussian at 295 K + 6 K/T * H) over a broad
// background: at 298 K, where the 0.5 T curve is steepest, the slope falls from 21.96 at 0.5 T to
// 2.18 at 1 T (n = 1 + ln(2.18/21.96)/ln 2 = -2.3), and the rectangle holds 100 % and 65 % of the
// peaks of 0.5 and 1 T there; the peaks of 2 and 3 T lie at 301 and 307 K, where the first field's
// slope is below the second's. A second-order magnet's slope falls as H^(-1/3) at its peak (mean
// field) or grows as H (paramagnet): never; nor a steep part that falls faster than 1/H where it
// is, without moving (the rectangle then errs low).
TEST(SteepFirstStep, FoundWhereTheSlopeFallsFasterThanOneOverHBeyondItsNoise) {
  const auto bump = [](double t) { return 1 + 10 * std::exp(-(t - 302) * (t - 302) / 50); };
  const auto steep = [](double t, double h) {
    const double centre = 295 + 6 * h;
    return 20 * std::exp(-(t - centre) * (t - centre) / 2) +
           2 * std::exp(-(t - 300) * (t - 300) / 200);
  };
  struct Case {
    const char* name;
    std::function<double(double, double)> slope;
    double alternating;
    std::vector<bool> found;
  };
  const std::vector<Case> cases = {
      {"steep step", steep, 0.0, {true, true, false, false}},
      // Cells +-0.5 move each slope by +-1 from row to row (noise 2.4): 3 sigma of both covers
      // 2.18 against 21.96 / 2.
      {"steep step within its noise", steep, 0.5, {false, false, false, false}},
      // n = -1 at every row, but the steep part stays at 302 K: the rectangle errs low there.
      {"a steep part weakening where it is",
       [&](double t, double h) { return bump(t) / (h * h); },
       0.0,
       {false, false, false, false}},
      {"mean field",
       [&](double t, double h) { return std::pow(h, -1.0 / 3) * bump(t); },
       0.0,
       {false, false, false, false}},
      {"paramagnet",
       [&](double t, double h) { return h * bump(t); },
       0.0,
       {false, false, false, false}},
  };
  for (const Case& c : cases) {
    const ResultTable table = table_of_slopes({0.5, 1, 2, 3}, c.slope, c.alternating);
    const std::vector<double> lifts{3};
    const auto steep_steps = find_steep_first_steps(table, compute_report(table, lifts).fields);
    ASSERT_EQ(steep_steps.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(steep_steps[k].has_value(), c.found[k]) << c.name << ", column " << k;
    }
    if (!c.found[0]) continue;
    EXPECT_EQ(steep_steps[1]->temperature, 298);
    EXPECT_NEAR(steep_steps[1]->first_slope, 21.96, 0.01);
    EXPECT_NEAR(steep_steps[1]->second_slope, 2.18, 0.01);
    EXPECT_NEAR(steep_steps[1]->share, 0.65, 0.01);
  }
  // With a 0 T column the first stretch is a trapezoid through a slope the table lacks: no check.
  ResultTable with_zero = table_of_slopes({0.5, 1, 2, 3}, steep);
  with_zero.fields.insert(with_zero.fields.begin(), 0.0);
  with_zero.columns.insert(with_zero.columns.begin(),
                           std::vector<double>(with_zero.temperatures.size(), 0.0));
  const std::vector<double> lifts{3};
  for (const auto& step :
       find_steep_first_steps(with_zero, compute_report(with_zero, lifts).fields)) {
    EXPECT_FALSE(step);
  }
}

TEST(FirstStretch, FieldStepErrorsOfClosedFormSlopes) {
  const std::vector<double> fields{1, 2, 4};
  const std::vector<double> linear = field_step_errors(fields, {1, 1 + 1.5, 2.5 + 2 * 3});
  for (const double error : linear) EXPECT_NEAR(error, 0, 1e-12);
  const std::vector<double> square = field_step_errors(fields, {1, 3.5, 23.5});
  ASSERT_EQ(square.size(), 3u);
  EXPECT_EQ(square[0], 0);
  EXPECT_NEAR(square[1], 1.0 / 6, 1e-12);
  EXPECT_NEAR(square[2], 1.0 / 6 + 8.0 / 6, 1e-12);
  EXPECT_EQ(field_step_errors({1, 2}, {1, 2}), (std::vector<double>{0, 0}));
}

// A saturating magnet's dM/dT, s(H) = 1 - exp(-H) (grows as H at low field, as a paramagnet's),
// integrated as the engine does (a rectangle to the first field, trapezoids after it) at rows
// scaled by 1, 2, 1: the trapezoids put every column from 0.5 T on too low by 0.9 to 2.6 %, more
// than the first stretch of 0.05 T adds, so the interval must count them to hold the true
// integral H - 1 + exp(-H).
TEST(FirstStretch, IntervalHoldsTheTrueIntegralPastTheFieldSteps) {
  const std::vector<double> fields{0.05, 0.1, 0.5, 1, 2, 3, 4, 5};
  const auto slope = [](double h) { return 1 - std::exp(-h); };
  ResultTable table;
  table.fields = fields;
  table.temperatures = {10, 20, 30};
  const double scales[] = {1, 2, 1};
  double engine = slope(fields[0]) * fields[0];
  for (std::size_t j = 0; j < fields.size(); ++j) {
    if (j > 0)
      engine += (fields[j] - fields[j - 1]) * (slope(fields[j]) + slope(fields[j - 1])) / 2;
    table.columns.push_back({scales[0] * engine, scales[1] * engine, scales[2] * engine});
  }
  const auto stretch = stretch_of(table);
  for (std::size_t k = 1; k < fields.size(); ++k) {
    const double truth = 2 * (fields[k] - 1 + std::exp(-fields[k]));
    ASSERT_TRUE(stretch[k].peak_interval) << fields[k];
    EXPECT_LE((*stretch[k].peak_interval)[0], truth) << fields[k] << " T";
    EXPECT_GE((*stretch[k].peak_interval)[1], truth) << fields[k] << " T";
  }
}

TEST(FirstStretch, ModelPeaksOfTheMeanFieldRunLieInsideTheirIntervals) {
  const std::filesystem::path fixture =
      std::filesystem::path(QUELVAR_SOURCE_DIR) / "tests/report/fixtures/mean_field_half_tesla";
  testing::TemporaryFolder folder;
  for (const auto& entry : std::filesystem::directory_iterator(fixture)) {
    std::filesystem::copy(entry.path(), folder.path() / entry.path().filename());
  }
  const auto run = testing::run_program(QUELVAR_ENGINE_BINARY, {}, folder.path());
  ASSERT_EQ(run.exit_status, 0) << run.error;
  ResultTable table;
  TableError err;
  ASSERT_TRUE(read_result_table(testing::read_file(folder.path() / "Quelvar.dat"), &table, &err))
      << err.message;
  const auto model = nlohmann::json::parse(testing::read_file(fixture / "model_peaks.json"));
  const std::vector<double> lifts{3};
  const Report report = compute_report(table, lifts);
  ASSERT_EQ(report.fields.size(), 6u);
  for (std::size_t k = 1; k < 6; ++k) {
    const double field = report.fields[k].field;
    const double peak = model["peaks"][fmt::format("{:g}", field)].get<double>();
    ASSERT_TRUE(report.first_stretch[k].peak_interval) << field;
    const auto [low, high] = *report.first_stretch[k].peak_interval;
    EXPECT_LT(low, peak) << field << " T";
    EXPECT_GE(high, peak) << field << " T";
    // The table's peak is near the interval's low end (below it by the field steps' error and
    // the slopes' interpolation in temperature, 1 to 3 % here), and it is low: the first stretch
    // at work.
    EXPECT_LE(low, report.fields[k].peak) << field << " T";
    EXPECT_GT(low, 0.96 * report.fields[k].peak) << field << " T";
    EXPECT_LT(report.fields[k].peak, 0.95 * peak) << field << " T";
  }
}

#endif

}  // namespace
}  // namespace quelvar::report
