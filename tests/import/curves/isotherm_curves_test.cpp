#include "import/curves/isotherm_curves.h"

#include <gtest/gtest.h>

#include <cmath>

#include "import/import_testing.h"

namespace quelvar::importer {
namespace {

using testing::refusal_of;

const std::vector<std::string> kNames = {"mh.dat"};

// An isotherm at `kelvin` (0.3 K above at 1 T): fields 0, 10000, ..., top Oe and back down a
// fraction of an oersted lower; moment = field * slope.
void add_isotherm(std::vector<Reading>& readings, double kelvin, double top, double slope) {
  std::vector<double> fields;
  for (double h = 0; h <= top; h += 10000) fields.push_back(h);
  for (double h = top - 10000; h >= 0; h -= 10000) fields.push_back(h - 0.2);
  for (double h : fields) {
    readings.push_back({kelvin + (h == 10000 ? 0.3 : 0.0), h, h * slope, 0.01, 0,
                        static_cast<std::int64_t>(readings.size() + 5)});
  }
}

TEST(IsothermCurves, BranchFromTheLowestFieldUp) {
  std::vector<Reading> readings;
  add_isotherm(readings, 300, 50000, 1e-5);
  add_isotherm(readings, 302, 50000, 2e-5);
  const auto isotherms = split_into_isotherms(readings);
  ASSERT_EQ(isotherms.size(), 2u);
  // The way down ends 0.2 Oe below the start: still the start is the first lowest reading.
  EXPECT_EQ(isotherms[0].branch.front(), 0u);
  EXPECT_EQ(isotherms[0].branch.size(), 6u);
  EXPECT_EQ(isotherms[0].end, 11u);
  // The mean over the rising branch only: 0.3 K over six readings (the way down has another).
  EXPECT_NEAR(isotherms[1].temperature, 302.05, 1e-12);
}

// Curves of isotherms, with the plan of what was made.
std::vector<Curve> curves_of(const std::vector<Reading>& readings, std::vector<double> tesla,
                             IsothermPlan* plan = nullptr) {
  IsothermPlan unused;
  return curves_from_isotherms(readings, split_into_isotherms(readings), std::move(tesla), kNames,
                               plan ? plan : &unused);
}

TEST(IsothermCurves, EveryMeasuredFieldByDefault) {
  std::vector<Reading> readings;
  add_isotherm(readings, 300, 50000, 1e-5);
  add_isotherm(readings, 305, 40000, 2e-5);  // reaches 4 T only: the default stops there
  add_isotherm(readings, 315, 50000, 2e-5);
  // The magnet lands a few oersted off on one isotherm: the field is the mean of the readings.
  readings[readings.size() - 9].field = 20003;  // the third isotherm's 2 T reading
  IsothermPlan plan;
  const auto curves = curves_of(readings, {}, &plan);
  ASSERT_EQ(curves.size(), 4u);  // 1 T to 4 T, zero field left out
  EXPECT_EQ(curves[0].field, 10000.0);
  EXPECT_DOUBLE_EQ(curves[1].field, 20001.0);
  EXPECT_EQ(curves[3].field, 40000.0);
  EXPECT_EQ(plan.measured_fields, 4u);
  EXPECT_FALSE(plan.fields_given);
  EXPECT_EQ(plan.isotherms, 3u);
  EXPECT_NEAR(plan.narrowest_gap, 5.0, 0.1);  // 300.05, 305.06, 315.05 K
  EXPECT_NEAR(plan.widest_gap, 10.0, 0.1);
  EXPECT_NEAR(plan.lowest, 300.05, 1e-9);
}

TEST(IsothermCurves, MomentInterpolatedInField) {
  std::vector<Reading> readings;
  add_isotherm(readings, 300, 50000, 1e-5);
  add_isotherm(readings, 302, 40000, 2e-5);
  const auto curves = curves_of(readings, {1.5, 4});
  ASSERT_EQ(curves.size(), 2u);
  const Curve& c = curves[0];  // 1.5 T, between the readings at 1 T and 2 T
  EXPECT_EQ(c.direction, Direction::isotherms);
  ASSERT_EQ(c.points.size(), 2u);
  EXPECT_NEAR(c.points[0].moment, 0.15, 1e-15);
  EXPECT_NEAR(c.points[1].moment, 0.30, 1e-15);
  EXPECT_NEAR(c.points[0].moment_error, 0.01 * std::sqrt(0.5), 1e-15);  // half of each error
  EXPECT_NEAR(c.points[1].temperature, 302.06, 1e-12);  // five readings on its branch
}

TEST(IsothermCurves, TopFieldWithinTheToleranceCounts) {
  std::vector<Reading> readings;
  add_isotherm(readings, 300, 50000, 1e-5);
  readings[5].field = 49999.7;  // the magnet's top reading falls just short of 5 T
  const auto curves = curves_of(readings, {});
  ASSERT_EQ(curves.size(), 5u);
  EXPECT_EQ(curves.back().field, 50000.0);
  EXPECT_EQ(curves.back().points[0].moment, readings[5].moment);  // the end value is taken
}

TEST(IsothermCurves, Refusals) {
  std::vector<Reading> readings;
  add_isotherm(readings, 300, 50000, 1e-5);
  add_isotherm(readings, 302, 30000, 1e-5);
  EXPECT_EQ(refusal_of([&] {
              curves_of(readings, {1, 4});
            }).message,
            "mh.dat:16-22: the isotherm at 302.07 K reaches only 30000 Oe, not 4 T; choose lower "
            "fields with --fields");
  // M(T) sweeps read as isotherms: one reading per temperature.
  std::vector<Reading> sweep;
  for (int k = 0; k < 5; ++k) sweep.push_back({300.0 + 2 * k, 10000, 1.0, 0.0, 0, 7 + k});
  EXPECT_EQ(refusal_of([&] { curves_of(sweep, {}); }).message,
            "mh.dat:7: the isotherm at 300.00 K has a single reading on its rising branch; if the "
            "file holds M(T) sweeps, leave out --isotherms");
  // Readings at zero field only (within the tolerance): no field to make a curve at.
  const std::vector<Reading> low = {{300, 0, 0.0, 0.0, 0, 5}, {300, 3, 1.0, 0.0, 0, 6}};
  EXPECT_EQ(refusal_of([&] { curves_of(low, {}); }).message,
            "mh.dat:5-6: the isotherm at 300.00 K reaches only 3 Oe and has no reading above zero "
            "field that every isotherm shares; if the file holds M(T) sweeps, leave out "
            "--isotherms, else choose the fields with --fields");
}

TEST(IsothermCurves, MoreMeasuredFieldsThanARunHoldsAreThinnedEvenly) {
  // Isotherms up to 60 T in 1 T steps: 60 measured fields, 50 curves from 1 T to 60 T. (The fuzz
  // target once gave a field of 1e30 Oe, whose default fields exhausted the memory: the measured
  // fields are readings, so there are never more of them than readings.)
  std::vector<Reading> readings;
  add_isotherm(readings, 300, 600000, 1e-5);
  add_isotherm(readings, 302, 600000, 2e-5);
  IsothermPlan plan;
  const auto curves = curves_of(readings, {}, &plan);
  EXPECT_EQ(plan.measured_fields, 60u);
  ASSERT_EQ(curves.size(), 50u);
  EXPECT_EQ(curves.front().field, 10000.0);
  EXPECT_EQ(curves.back().field, 600000.0);
  for (size_t i = 1; i < curves.size(); ++i) {
    const double step = curves[i].field - curves[i - 1].field;
    EXPECT_TRUE(step == 10000.0 || step == 20000.0) << i << ": " << step;
  }
  EXPECT_EQ(thinned_evenly({1, 2, 3, 4, 5}, 3), (std::vector<double>{1, 3, 5}));
  EXPECT_EQ(thinned_evenly({1, 2, 3}, 50), (std::vector<double>{1, 2, 3}));
}

TEST(IsothermCurves, InterpolatedErrorNeedsBothReadingsErrors) {
  // Weights 1/4 and 3/4 at 1.25 T between 1 T and 2 T: sqrt((3/4)^2 0.02^2 + (1/4)^2 0.04^2).
  // A zero error taking part is no error; at a reading's own field only that reading counts.
  const struct {
    double below_error, above_error, tesla, expected;
  } cases[] = {
      {0.02, 0.04, 1.25, std::sqrt(0.75 * 0.75 * 4e-4 + 0.25 * 0.25 * 16e-4)},
      {0.0, 0.04, 1.25, std::nan("")},
      {0.02, std::nan(""), 1.25, std::nan("")},
      {0.0, 0.04, 2.0, 0.04},
  };
  for (const auto& c : cases) {
    std::vector<Reading> readings;
    for (int i : {0, 1}) {
      readings.push_back({300.0 + 2 * i, 0, 0, 0.01, 0, 1});
      readings.push_back({300.0 + 2 * i, 10000, 1, c.below_error, 0, 2});
      readings.push_back({300.0 + 2 * i, 20000, 2, c.above_error, 0, 3});
    }
    const auto curves = curves_of(readings, {c.tesla});
    const double error = curves.at(0).points.at(0).moment_error;
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(error)) << c.below_error << " " << c.above_error;
    } else {
      EXPECT_NEAR(error, c.expected, 1e-15) << c.below_error << " " << c.above_error;
    }
  }
}

}  // namespace
}  // namespace quelvar::importer

namespace quelvar::importer {
namespace {

// The readings kept for isotherms.dat: the rising branches only, at each isotherm's temperature,
// the moment per mass, the applied field as given beside the reading's own (internal) one.
TEST(IsothermReadings, RisingBranchesPerMassWithBothFields) {
  std::vector<Reading> readings;
  add_isotherm(readings, 300, 50000, 1e-5);
  add_isotherm(readings, 302, 30000, 2e-5);
  std::vector<double> applied;
  for (const Reading& r : readings) applied.push_back(r.field + 100.0);
  const auto isotherms = split_into_isotherms(readings);
  const std::vector<IsothermReading> kept = isotherm_readings(readings, isotherms, applied, 0.0125);
  ASSERT_EQ(kept.size(), 6u + 4u);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::size_t i = k < 6 ? k : 11 + (k - 6);  // the second isotherm starts at reading 11
    EXPECT_EQ(kept[k].temperature, isotherms[k < 6 ? 0 : 1].temperature);
    EXPECT_DOUBLE_EQ(kept[k].internal_field, readings[i].field * 1e-4);
    EXPECT_DOUBLE_EQ(kept[k].applied_field, (readings[i].field + 100.0) * 1e-4);
    EXPECT_DOUBLE_EQ(kept[k].moment, readings[i].moment / 0.0125);
  }
  EXPECT_DOUBLE_EQ(kept[9].internal_field, 3.0);
}

}  // namespace
}  // namespace quelvar::importer

namespace quelvar::importer {
namespace {

// Isotherms 0.5 K apart, within the temperature tolerance of each other, are told apart where the
// field starts again from its lowest; an isotherm's own way down to zero is not a new one.
TEST(IsothermCurves, CloseIsothermsSplitWhereTheFieldStartsAgain) {
  std::vector<Reading> readings;
  add_isotherm(readings, 300.0, 30000, 1e-5);   // up and down: 7 readings
  for (double h = 0; h <= 30000; h += 10000) {  // up only, 0.5 K higher
    readings.push_back({300.5, h, h * 2e-5, 0.01, 0, static_cast<std::int64_t>(readings.size())});
  }
  for (double h = 0; h <= 30000; h += 10000) {  // 0.5 K higher again
    readings.push_back({301.0, h, h * 3e-5, 0.01, 0, static_cast<std::int64_t>(readings.size())});
  }
  const auto isotherms = split_into_isotherms(readings);
  ASSERT_EQ(isotherms.size(), 3u);
  EXPECT_EQ(isotherms[0].end, 7u);
  EXPECT_EQ(isotherms[1].end, 11u);
  EXPECT_EQ(isotherms[2].branch.size(), 4u);
  EXPECT_NEAR(isotherms[1].temperature, 300.5, 1e-12);
}

}  // namespace
}  // namespace quelvar::importer

namespace quelvar::importer {
namespace {

// The way back down is kept as a branch of its own, from the rising branch's top on, each
// reading below the last one kept (a step back up on the way down is passed over), and written
// with the field rising. An isotherm measured only up has none, and a run without a way back has
// no falling readings at all.
TEST(IsothermReadings, FallingBranchesFromTheTopDown) {
  std::vector<Reading> readings;
  const auto add = [&](double kelvin, double oersted, double emu) {
    readings.push_back({kelvin, oersted, emu, 0.01, 0, static_cast<std::int64_t>(readings.size())});
  };
  add(300, 0, 0.0);  // up: M = 0, 10, 30
  add(300, 10000, 0.10);
  add(300, 20000, 0.30);
  add(300, 15000, 0.35);  // down: 35, (35.1 back up), 32, 5
  add(300, 15000.5, 0.351);
  add(300, 10000, 0.32);
  add(300, 0, 0.05);
  add(302, 0, 0.0);  // up only
  add(302, 10000, 0.2);
  add(302, 20000, 0.4);
  std::vector<double> applied;
  for (const Reading& r : readings) applied.push_back(r.field + 50.0);
  const auto isotherms = split_into_isotherms(readings);
  ASSERT_EQ(isotherms.size(), 2u);
  const std::vector<IsothermReading> falling =
      isotherm_readings(readings, isotherms, applied, 0.01, IsothermBranch::falling);
  const std::vector<std::size_t> expected = {6, 5, 3, 2};  // the field rising
  ASSERT_EQ(falling.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const Reading& r = readings[expected[k]];
    EXPECT_EQ(falling[k].temperature, isotherms[0].temperature);
    EXPECT_DOUBLE_EQ(falling[k].internal_field, r.field * 1e-4);
    EXPECT_DOUBLE_EQ(falling[k].applied_field, (r.field + 50.0) * 1e-4);
    EXPECT_DOUBLE_EQ(falling[k].moment, r.moment / 0.01);
  }
  // The rising branch is unchanged by the way down.
  EXPECT_EQ(isotherm_readings(readings, isotherms, applied, 0.01).size(), 3u + 3u);

  readings.erase(readings.begin() + 3, readings.begin() + 7);
  applied.erase(applied.begin() + 3, applied.begin() + 7);
  EXPECT_TRUE(isotherm_readings(readings, split_into_isotherms(readings), applied, 0.01,
                                IsothermBranch::falling)
                  .empty());
}

}  // namespace
}  // namespace quelvar::importer
