// Figures of merit on small curves whose answers are derived by hand in the comments.
#include "report/analysis/field_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace quelvar::report {
namespace {

constexpr double kTight = 1e-12;

struct Expected {
  double peak, t_peak;
  bool peak_at_edge, inverse;
  std::optional<double> t_left, t_right, fwhm, rcp, rc;
  // TEC for lifts 2 and 1: value and centre.
  std::optional<double> tec2, tec2_mid, tec1, tec1_mid;
};

struct Case {
  const char* why;
  std::vector<double> t, y;
  Expected expected;
};

void expect_near(const std::optional<double>& got, const std::optional<double>& want,
                 const char* what, const char* why) {
  ASSERT_EQ(got.has_value(), want.has_value()) << why << ": " << what;
  if (want) {
    EXPECT_NEAR(*got, *want, kTight * (1 + std::abs(*want))) << why << ": " << what;
  }
}

TEST(FieldFigures, HandDerivedCurves) {
  const Case cases[] = {
      // Triangle 0,1,3,1,0 at t = 0..4. peak 3 at 2, h = 1.5; rows 1 and 3 (y = 1) are the first
      // below h, so t_left = 1 + (1.5 - 1) / (3 - 1) = 1.25 and t_right = 2.75, fwhm 1.5,
      // rcp 4.5, rc = 2 * (1.5 + 3) / 2 * 0.75 = 3.375. TEC 2 K: F'(c) = y(c+1) - y(c-1) = 0 at
      // c = 2, F = integral over [1, 3] = 4, mean 2. TEC 1 K: at c = 2, integral over [1.5, 2.5]
      // = 2 * (2 + 3) / 2 * 0.5 = 2.5.
      {"triangle",
       {0, 1, 2, 3, 4},
       {0, 1, 3, 1, 0},
       {3, 2, false, false, 1.25, 2.75, 1.5, 4.5, 3.375, 2.0, 2.0, 2.5, 2.0}},
      // The same triangle negated: an inverse effect, analysed on -y, same figures.
      {"inverse effect",
       {0, 1, 2, 3, 4},
       {0, -1, -3, -1, -0},
       {3, 2, false, true, 1.25, 2.75, 1.5, 4.5, 3.375, 2.0, 2.0, 2.5, 2.0}},
      // Plateau 2 from t = 2 to 4. The peak is its first row (t_peak 2). h = 1: t_left between
      // (1, 0) and (2, 2) is 1.5; walking right the rows at 3 and 4 are not below h, row 5 is:
      // t_right 4.5. fwhm 3, rcp 6, rc = 0.75 + 4 + 0.75 = 5.5. TEC 2 K: only the window [2, 4]
      // lies on the plateau, mean 2 at c = 3. TEC 1 K: every centre in [2.5, 3.5] gives mean 2;
      // the lowest, 2.5, is reported.
      {"plateau",
       {0, 1, 2, 3, 4, 5, 6},
       {0, 0, 2, 2, 2, 0, 0},
       {2, 2, false, false, 1.5, 4.5, 3, 6, 5.5, 2.0, 3.0, 2.0, 2.5}},
      // Peak at the first row: nothing to the left, so no t_left, fwhm, rcp or rc. Right: row 2
      // (y = 1) is the first below h = 2, t_right = 2 + (2 - 1) / (3 - 1) * (1 - 2) = 1.5.
      // TEC 2 K: F' = y(c+1) - y(c-1) < 0 everywhere, so the best is the lowest centre, 1:
      // integral over [0, 2] = 3.5 + 2 = 5.5, mean 2.75. TEC 1 K likewise at 0.5: (4 + 3) / 2.
      {"peak at the edge",
       {0, 1, 2, 3},
       {4, 3, 1, 0},
       {4, 0, true, false, std::nullopt, 1.5, std::nullopt, std::nullopt, std::nullopt, 2.75, 1.0,
        3.5, 0.5}},
      // Half maximum not reached on the right: peak 4 at 2, h = 2; left crossing between (1, 1)
      // and (2, 4) at 1 + 1/3; right rows 3 and 4 stay at 3 and 2.5 (not below 2).
      // TEC 2 K: for c in [2, 3], y(c+1) = 3 - 0.5 s and y(c-1) = 1 + 3 s (s = c - 2) are equal
      // at s = 4/7, both 19/7; F = (19/7 + 4)/2 * 3/7 + (4 + 3)/2 + (3 + 19/7)/2 * 4/7
      // = 141/98 + 343/98 + 160/98 = 644/98, mean 322/98 at c = 18/7 (F rises before, falls after).
      // TEC 1 K: for c in [2, 2.5], y(c+0.5) = 3.5 - s and y(c-0.5) = 2.5 + 3 s meet at s = 1/4,
      // both 3.25; F = (3.25 + 4)/2 * 0.25 + (4 + 3.25)/2 * 0.75 = 3.625 at c = 2.25.
      {"half maximum not reached on one side",
       {0, 1, 2, 3, 4},
       {0, 1, 4, 3, 2.5},
       {4, 2, false, false, 1.0 + 1.0 / 3.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        322.0 / 98.0, 18.0 / 7.0, 3.625, 2.25}},
      // Two peaks: the higher one (6 at t = 2) sets the width; the walk stops at row 3 (y = 2 <
      // h = 3), so the second peak does not widen it: t_left = 1 + (3 - 2)/(6 - 2) = 1.25,
      // t_right = 3 + (3 - 2)/(6 - 2) * (2 - 3) = 2.75, fwhm 1.5, rcp 9, rc = 2 * 4.5 * 0.75 =
      // 6.75. TEC 2 K: around the first peak F(2) = 8; around the second, for c in [5, 6],
      // y(c+1) = 5 - 4s and y(c-1) = 1 + 3s (s = c - 5) are equal at s = 4/7 (between rows),
      // both 19/7, and F = 141/98 + 441/98 + 216/98 = 57/7 > 8: mean 57/14 at c = 39/7.
      // TEC 1 K: first peak, c in [1.5, 2.5]: y(c+0.5) = 6 - 4(c - 1.5), y(c-0.5) = 2 + 4(c - 1.5)
      // meet at c = 2 (y = 4), F = 2 * (4 + 6)/2 * 0.5 = 5; second peak at most
      // max of a window of 1 over [5, 6] = 4.5 < 5.
      {"two peaks",
       {0, 1, 2, 3, 4, 5, 6, 7, 8},
       {0, 2, 6, 2, 1, 4, 5, 1, 0},
       {6, 2, false, false, 1.25, 2.75, 1.5, 9, 6.75, 57.0 / 14.0, 39.0 / 7.0, 5.0, 2.0}},
      // Uneven spacing t = 0, 1, 3, 4, 10: peak 4 at 3, h = 2; rows 1 and 3 hold exactly 2 (not
      // below h), so the crossings come from rows 0 and 4: t_left = 1, t_right = 10 + (2 - 0) /
      // (2 - 0) * (4 - 10) = 4. fwhm 3, rcp 12, rc = (2 + 4)/2 * 2 + (4 + 2)/2 = 9.
      // TEC 2 K: for c in [2, 3], y(c+1) = 4 - 2s, y(c-1) = 2 + s (s = c - 2) meet at s = 2/3,
      // y = 8/3, F = (8/3 + 4)/2 * 4/3 + (4 + 8/3)/2 * 2/3 = 40/9 + 20/9, mean 10/3 at 8/3.
      // TEC 1 K: for c in [2.5, 3.5], y(c+0.5) = 4 - 2 s and y(c-0.5) = 3 + s (s = c - 2.5) meet
      // at s = 1/3, y = 10/3; F over [7/3, 10/3] = 11/3 * 2/3 + 11/3 * 1/3 = 11/3 at c = 17/6.
      {"uneven spacing",
       {0, 1, 3, 4, 10},
       {0, 2, 4, 2, 0},
       {4, 3, false, false, 1, 4, 3, 12, 9, 10.0 / 3.0, 8.0 / 3.0, 11.0 / 3.0, 17.0 / 6.0}},
  };
  const std::vector<double> lifts{2.0, 1.0};
  for (const Case& c : cases) {
    const FieldFigures f = compute_field_figures(1.5, c.t, c.y, lifts);
    const Expected& e = c.expected;
    EXPECT_EQ(f.field, 1.5) << c.why;
    EXPECT_EQ(f.peak, e.peak) << c.why;
    EXPECT_EQ(f.t_peak, e.t_peak) << c.why;
    EXPECT_EQ(f.peak_at_edge, e.peak_at_edge) << c.why;
    EXPECT_EQ(f.inverse, e.inverse) << c.why;
    expect_near(f.t_left, e.t_left, "t_left", c.why);
    expect_near(f.t_right, e.t_right, "t_right", c.why);
    expect_near(f.fwhm, e.fwhm, "fwhm", c.why);
    expect_near(f.rcp, e.rcp, "rcp", c.why);
    expect_near(f.rc, e.rc, "rc", c.why);
    ASSERT_EQ(f.tec.size(), 2u) << c.why;
    EXPECT_EQ(f.tec[0].lift, 2.0);
    EXPECT_EQ(f.tec[1].lift, 1.0);
    expect_near(f.tec[0].value, e.tec2, "tec 2 K", c.why);
    expect_near(f.tec[0].t_mid, e.tec2_mid, "tec 2 K centre", c.why);
    expect_near(f.tec[1].value, e.tec1, "tec 1 K", c.why);
    expect_near(f.tec[1].t_mid, e.tec1_mid, "tec 1 K centre", c.why);
    // A width that is not available always comes with its reason, and only then.
    EXPECT_EQ(f.fwhm.has_value(), f.width_reasons.empty()) << c.why;
  }
}

TEST(FieldFigures, ReasonsNameTheSideAndTheLift) {
  // Peak at the last row: the right side never drops below h.
  const std::vector<double> t{10, 20, 30}, y{0, 1, 2};
  const std::vector<double> lifts{5, 25};
  const FieldFigures f = compute_field_figures(1, t, y, lifts);
  EXPECT_TRUE(f.peak_at_edge);
  EXPECT_EQ(f.t_peak, 30);
  ASSERT_TRUE(f.t_left);
  EXPECT_DOUBLE_EQ(*f.t_left, 20);  // y = 1 is h itself, not below it: the crossing is at row 0-1
  ASSERT_EQ(f.width_reasons.size(), 1u);
  EXPECT_NE(f.width_reasons[0].find("last row (30 K)"), std::string::npos) << f.width_reasons[0];
  ASSERT_TRUE(f.tec[0].value);
  // The table spans 20 K, narrower than 25 K.
  EXPECT_FALSE(f.tec[1].value);
  EXPECT_FALSE(f.tec[1].t_mid);
  EXPECT_NE(f.tec[1].reason.find("spans 20 K, narrower than the 25 K lift"), std::string::npos);
  EXPECT_EQ(f.reasons().size(), 2u);
}

TEST(FieldFigures, TecOverTheWholeSpanAndAZeroColumn) {
  // A lift equal to the span has one window, the whole table: the curve 0, 2, 0 over [0, 2] has
  // integral 2, mean 1, centre 1.
  const std::vector<double> t{0, 1, 2}, y{0, 2, 0};
  const std::vector<double> lifts{2};
  const FieldFigures f = compute_field_figures(1, t, y, lifts);
  ASSERT_TRUE(f.tec[0].value);
  EXPECT_DOUBLE_EQ(*f.tec[0].value, 1);
  EXPECT_DOUBLE_EQ(*f.tec[0].t_mid, 1);

  // A column of zeros: no effect, not an inverse one; no width, TEC zero at the lowest centre.
  const std::vector<double> zeros{0, 0, 0};
  const FieldFigures z = compute_field_figures(0, t, zeros, lifts);
  EXPECT_FALSE(z.inverse);
  EXPECT_EQ(z.peak, 0);
  EXPECT_FALSE(z.fwhm);
  ASSERT_EQ(z.width_reasons.size(), 1u);
  EXPECT_NE(z.width_reasons[0].find("zero throughout"), std::string::npos);
  EXPECT_EQ(*z.tec[0].value, 0);
}

// An oracle for the TEC: the best window found by a fine scan of centres can never beat the
// exact maximum, and comes within the scan's step of it, on irregular curves.
TEST(FieldFigures, TecIsNeverBeatenByAScan) {
  std::vector<double> t, y;
  double temperature = 100;
  for (int i = 0; i < 40; ++i) {
    t.push_back(temperature);
    temperature += 0.5 + (i * 7 % 5) * 0.37;  // uneven steps
    y.push_back(5 + 3 * std::sin(i * 0.7) + (i * 13 % 7) * 0.4);
  }
  for (const double lift : {0.3, 1.7, 3.0, 10.0, 25.0}) {
    const std::vector<double> lifts{lift};
    const FieldFigures f = compute_field_figures(1, t, y, lifts);
    ASSERT_TRUE(f.tec[0].value);
    // The scan integrates by the trapezoid rule on a fine grid that includes every row inside.
    double best_scan = -1e300;
    const double low = t.front() + lift / 2, high = t.back() - lift / 2;
    for (int k = 0; k <= 4000; ++k) {
      const double c = low + (high - low) * k / 4000.0;
      std::vector<double> xs{c - lift / 2};
      for (const double row : t) {
        if (row > c - lift / 2 && row < c + lift / 2) xs.push_back(row);
      }
      xs.push_back(c + lift / 2);
      const auto at = [&](double x) {
        std::size_t i = 0;
        while (i + 2 < t.size() && t[i + 1] <= x) ++i;
        return y[i] + (x - t[i]) / (t[i + 1] - t[i]) * (y[i + 1] - y[i]);
      };
      double integral = 0;
      for (std::size_t i = 1; i < xs.size(); ++i)
        integral += (at(xs[i - 1]) + at(xs[i])) / 2 * (xs[i] - xs[i - 1]);
      best_scan = std::max(best_scan, integral / lift);
    }
    EXPECT_GE(*f.tec[0].value, best_scan - 1e-12) << "lift " << lift;
    EXPECT_LE(*f.tec[0].value - best_scan, 1e-3) << "lift " << lift;
  }
}

}  // namespace
}  // namespace quelvar::report
