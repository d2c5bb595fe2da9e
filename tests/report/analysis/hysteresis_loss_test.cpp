// The loss of each loop between an isotherm's rising and falling branches and the net refrigerant
// capacity, on branches straight between their readings, where the trapezoid rule is exact.
#include "report/analysis/hysteresis_loss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quelvar::report {
namespace {

// The rising branch M = 10 H (A m^2 kg^-1, H in T) from 0 to 2.5 T, and a falling one above it by
// a tent of height `height` at 1 T over 0 to 2 T: the loop's area is `height` J/kg. The falling
// branch has readings of its own (0, 0.25, 1, 1.5, 2 T), the rising one every 0.5 T.
MeasuredIsotherm rising_at(double t) {
  MeasuredIsotherm isotherm{t, {}, {}, {}};
  for (const double h : {0.0, 0.5, 1.0, 1.5, 2.0, 2.5}) {
    isotherm.applied_field.push_back(h + 0.1);  // the analysis stands on the internal field
    isotherm.internal_field.push_back(h);
    isotherm.moment.push_back(10 * h);
  }
  return isotherm;
}

MeasuredIsotherm falling_at(double t, double height) {
  MeasuredIsotherm isotherm{t, {}, {}, {}};
  for (const double h : {0.0, 0.25, 1.0, 1.5, 2.0}) {
    isotherm.applied_field.push_back(h + 0.1);
    isotherm.internal_field.push_back(h);
    isotherm.moment.push_back(10 * h + height * std::min(h, 2.0 - h));
  }
  return isotherm;
}

FieldFigures figures_at(double field, double t_left, double t_right, double rc) {
  FieldFigures figures;
  figures.field = field;
  figures.t_left = t_left;
  figures.t_right = t_right;
  figures.fwhm = t_right - t_left;
  figures.rc = rc;
  return figures;
}

TEST(HysteresisLoss, LoopAreasAndTheNetRefrigerantCapacity) {
  // Heights 2, 6, 10, 14 J/kg at 299, 301, 303, 305 K: straight in T, so that the mean over
  // 300 K to 304 K is the loss at 302 K, 8 J/kg. The falling branches come in another order, and
  // one at 307 K has no rising branch.
  std::vector<MeasuredIsotherm> rising, falling;
  for (const double t : {299.0, 301.0, 303.0, 305.0}) rising.push_back(rising_at(t));
  for (const double t : {303.0, 299.0, 305.0, 301.0, 307.0}) {
    falling.push_back(falling_at(t, 2.0 * (t - 298.0)));
  }
  const std::vector<FieldFigures> fields = {figures_at(1.0, 300, 304, 50),
                                            figures_at(2.0, 300, 304, 100)};
  const HysteresisResult result = analyse_hysteresis(rising, falling, fields);
  ASSERT_EQ(result.losses.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    const LoopLoss& loop = result.losses[k];
    EXPECT_EQ(loop.temperature, 299.0 + 2.0 * static_cast<double>(k));
    EXPECT_NEAR(loop.loss, 2.0 * (loop.temperature - 298.0), 1e-12);
    EXPECT_EQ(loop.field_low, 0.0);
    EXPECT_EQ(loop.field_high, 2.0);  // the falling branch's top, below the rising one's
  }
  ASSERT_TRUE(result.net);
  EXPECT_EQ(result.net->field, 2.0);
  EXPECT_NEAR(result.net->mean_loss, 8.0, 1e-12);
  EXPECT_NEAR(result.net->net, 92.0, 1e-12);
  ASSERT_EQ(result.reasons.size(), 1u);
  EXPECT_NE(result.reasons[0].find("307 K has no rising branch"), std::string::npos);
}

TEST(HysteresisLoss, NoNetRefrigerantCapacityWithoutItsGroundsSaysWhy) {
  std::vector<MeasuredIsotherm> rising, falling;
  for (const double t : {299.0, 301.0, 303.0, 305.0}) {
    rising.push_back(rising_at(t));
    falling.push_back(falling_at(t, 4.0));
  }
  FieldFigures no_rc = figures_at(2.0, 300, 304, 100);
  no_rc.rc.reset();
  const struct {
    const char* why;
    std::vector<FieldFigures> fields;
    const char* says;
  } cases[] = {
      {"the table's field is not the loops' top",
       {figures_at(1.9, 300, 304, 100)},
       "the loops reach 2 T (internal) and the table has no field within 2 %"},
      {"no table field at all", {}, "the table has no field within"},
      {"RC unavailable", {no_rc}, "RC is not available there"},
      {"the width beyond the loops",
       {figures_at(2.0, 300, 306, 100)},
       "the loops cover 299 K to 305 K, not the whole width 300 K to 306 K"},
  };
  for (const auto& c : cases) {
    const HysteresisResult result = analyse_hysteresis(rising, falling, c.fields);
    EXPECT_EQ(result.losses.size(), 4u) << c.why;
    EXPECT_FALSE(result.net) << c.why;
    ASSERT_EQ(result.reasons.size(), 1u) << c.why;
    EXPECT_NE(result.reasons[0].find(c.says), std::string::npos)
        << c.why << ": " << result.reasons[0];
  }
  // Within 2 % of the top the loops count as made to the table's field.
  EXPECT_TRUE(analyse_hysteresis(rising, falling, {{figures_at(1.961, 300, 304, 100)}}).net);
}

}  // namespace
}  // namespace quelvar::report
