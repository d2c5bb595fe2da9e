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

TEST(IsothermCurves, MomentInterpolatedInFieldAtDefaultFields) {
  std::vector<Reading> readings;
  add_isotherm(readings, 300, 50000, 1e-5);
  add_isotherm(readings, 302, 40000, 2e-5);  // reaches 4 T only: the default stops there
  const auto curves = curves_from_isotherms(readings, split_into_isotherms(readings), {}, kNames);
  ASSERT_EQ(curves.size(), 8u);  // 0.5 T to 4 T
  EXPECT_EQ(curves[0].field, 5000.0);
  EXPECT_EQ(curves[7].field, 40000.0);
  const Curve& c = curves[2];  // 1.5 T, between the readings at 1 T and 2 T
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
  const auto curves = curves_from_isotherms(readings, split_into_isotherms(readings), {}, kNames);
  ASSERT_EQ(curves.size(), 10u);
  EXPECT_EQ(curves.back().points[0].moment, readings[5].moment);  // the end value is taken
}

TEST(IsothermCurves, Refusals) {
  std::vector<Reading> readings;
  add_isotherm(readings, 300, 50000, 1e-5);
  add_isotherm(readings, 302, 30000, 1e-5);
  EXPECT_EQ(refusal_of([&] {
              curves_from_isotherms(readings, split_into_isotherms(readings), {1, 4}, kNames);
            }).message,
            "mh.dat:16-22: the isotherm at 302.07 K reaches only 30000 Oe, not 4 T; choose lower "
            "fields with --fields");
  // M(T) sweeps read as isotherms: one reading per temperature.
  std::vector<Reading> sweep;
  for (int k = 0; k < 5; ++k) sweep.push_back({300.0 + 2 * k, 10000, 1.0, 0.0, 0, 7 + k});
  EXPECT_EQ(refusal_of([&] {
              curves_from_isotherms(sweep, split_into_isotherms(sweep), {}, kNames);
            }).message,
            "mh.dat:7: the isotherm at 300.00 K has a single reading on its rising branch; if the "
            "file holds M(T) sweeps, leave out --isotherms");
  std::vector<Reading> low;
  add_isotherm(low, 300, 0, 1e-5);
  low.push_back({300, 3000, 1.0, 0.0, 0, 9});
  EXPECT_EQ(refusal_of([&] {
              curves_from_isotherms(low, split_into_isotherms(low), {}, kNames);
            }).message,
            "mh.dat:5-9: the isotherm at 300.00 K reaches only 3000 Oe, below the first default "
            "field of 0.5 T; if the file holds M(T) sweeps, leave out --isotherms, else choose the "
            "fields with --fields");
}

TEST(IsothermCurves, DefaultFieldsBeyondTheCapacityAreRefusedAtOnce) {
  // Isotherms up to 30 T would give 60 default fields (found by the fuzz target with a field of
  // 1e30 Oe, which made the list of fields exhaust the memory).
  std::vector<Reading> readings;
  add_isotherm(readings, 300, 300000, 1e-5);
  add_isotherm(readings, 302, 300000, 2e-5);
  const auto refusal = refusal_of(
      [&] { curves_from_isotherms(readings, split_into_isotherms(readings), {}, kNames); });
  EXPECT_EQ(refusal.status, 2);
  EXPECT_EQ(refusal.message,
            "the isotherms reach 300000 Oe: fields every 0.5 T up to there would make more than 50 "
            "curves; choose the fields with --fields");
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
    const auto curves =
        curves_from_isotherms(readings, split_into_isotherms(readings), {c.tesla}, kNames);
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
