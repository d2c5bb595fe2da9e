#include "import/curves/sweep_grouping.h"

#include <gtest/gtest.h>

#include <cmath>

#include "import/import_testing.h"

namespace quelvar::importer {
namespace {

using testing::refusal_of;

// Rows of one file: (temperature, field) pairs, moment 1, lines from 10.
std::vector<Reading> rows(const std::vector<std::pair<double, double>>& points,
                          std::uint32_t file = 0) {
  std::vector<Reading> readings;
  std::int64_t line = 10;
  for (const auto& [t, h] : points) readings.push_back({t, h, 1.0, 0.0, file, line++});
  return readings;
}

std::vector<std::pair<double, double>> sweep(double from, double to, double step, double field) {
  std::vector<std::pair<double, double>> points;
  const int n = static_cast<int>(std::lround(std::fabs(to - from) / step));
  for (int k = 0; k <= n; ++k) points.emplace_back(from + (to > from ? step : -step) * k, field);
  return points;
}

std::vector<std::pair<double, double>> joined(
    std::initializer_list<std::vector<std::pair<double, double>>> parts) {
  std::vector<std::pair<double, double>> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<std::string> kNames = {"a.dat", "b.dat"};

TEST(SweepGrouping, FieldJitterIsOneSweep) {
  // Readings of 999.71 to 999.87 Oe are one 1000 Oe sweep; 5 Oe away from 1000 still is, as is
  // 0.5 % of 20000 Oe; the next field starts a new one.
  const auto readings = rows({{300, 999.71},
                              {301, 999.87},
                              {302, 999.80},
                              {303, 1004.5},
                              {300, 20000},
                              {301, 20099},
                              {302, 19950},
                              {303, 20030},
                              {300, 30000}});
  const auto sweeps = split_into_sweeps(readings);
  ASSERT_EQ(sweeps.size(), 3u);
  EXPECT_EQ(sweeps[0].end, 4u);
  EXPECT_EQ(sweeps[1].end, 8u);
  EXPECT_NEAR(sweeps[0].mean_field, 1000.97, 0.01);
}

TEST(SweepGrouping, WarmingAndCoolingApartAtATurn) {
  // Cooled from 320 K to 280 K and warmed back at one field: two sweeps sharing 280 K.
  const auto readings = rows(joined({sweep(320, 280, 2, 1000), sweep(282, 320, 2, 1000)}));
  const auto sweeps = split_into_sweeps(readings);
  ASSERT_EQ(sweeps.size(), 2u);
  EXPECT_EQ(sweeps[0].direction, Direction::cooling);
  EXPECT_EQ(sweeps[1].direction, Direction::warming);
  EXPECT_EQ(readings[sweeps[0].end - 1].temperature, 280.0);
  EXPECT_EQ(readings[sweeps[1].begin].temperature, 280.0);
  // Temperature noise below a kelvin is no turn.
  const auto noisy =
      rows({{300, 1000}, {300.6, 1000}, {300.2, 1000}, {301.5, 1000}, {301.0, 1000}, {303, 1000}});
  EXPECT_EQ(split_into_sweeps(noisy).size(), 1u);
}

TEST(SweepGrouping, CurvesJoinFilesAndOrderFields) {
  std::vector<Reading> readings =
      rows(joined({sweep(280, 300, 2, 20000), sweep(280, 300, 2, 5000)}), 0);
  const auto more = rows(joined({sweep(301, 320, 1, 5002)}), 1);
  readings.insert(readings.end(), more.begin(), more.end());
  std::vector<std::string> left_out;
  const auto curves =
      curves_from_sweeps(readings, split_into_sweeps(readings), {}, kNames, left_out);
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].field, 5001.0);  // mean of 11 readings at 5000 and 20 at 5002, to whole Oe
  EXPECT_EQ(curves[0].points.size(), 31u);
  ASSERT_EQ(curves[0].sources.size(), 2u);
  EXPECT_EQ(place_of(curves[0].sources[1], kNames), "b.dat:10-29");
  EXPECT_EQ(curves[1].field, 20000.0);
  EXPECT_TRUE(left_out.empty());
}

TEST(SweepGrouping, DirectionChoice) {
  const auto readings = rows(joined({sweep(320, 280, 2, 1000), sweep(282, 320, 2, 1000),
                                     sweep(280, 320, 2, 10000), sweep(320, 280, 2, 20000)}));
  const auto sweeps = split_into_sweeps(readings);
  std::vector<std::string> left_out;
  const auto refusal =
      refusal_of([&] { curves_from_sweeps(readings, sweeps, {}, kNames, left_out); });
  EXPECT_EQ(refusal.status, 1);
  EXPECT_EQ(refusal.message,
            "fields measured both warming and cooling:\n  1000 Oe: warming in a.dat:30-50; cooling "
            "in a.dat:10-30\nchoose one with --direction warming or --direction cooling");
  // Where every field has both directions, keeping both is named as a way out too.
  const auto both_everywhere = rows(joined({sweep(320, 280, 2, 1000), sweep(282, 320, 2, 1000)}));
  const auto both_refusal = refusal_of([&] {
    curves_from_sweeps(both_everywhere, split_into_sweeps(both_everywhere), {}, kNames, left_out);
  });
  EXPECT_NE(both_refusal.message.find("or keep both with --direction both"), std::string::npos)
      << both_refusal.message;
  EXPECT_EQ(refusal.message.find("--direction both"), std::string::npos);

  const auto curves =
      curves_from_sweeps(readings, sweeps, {Direction::warming, {}}, kNames, left_out);
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].direction, Direction::warming);
  EXPECT_EQ(curves[0].points.front().temperature, 280.0);
  EXPECT_EQ(curves[1].field, 10000.0);
  EXPECT_EQ(left_out,
            std::vector<std::string>{"20000 Oe: measured cooling only, --direction warming"});

  // --direction both asks for both at every field: the fields swept one way are named.
  const auto one_way = refusal_of([&] {
    curves_from_sweeps(readings, sweeps, {Direction::warming, {}, true}, kNames, left_out);
  });
  EXPECT_EQ(one_way.status, 1);
  EXPECT_EQ(one_way.message.rfind("--direction both needs sweeps warming and cooling at every "
                                  "field; swept one way only: 10000 Oe (warming only), 20000 Oe "
                                  "(cooling only). ",
                                  0),
            0u)
      << one_way.message;
  const auto both =
      curves_from_sweeps(readings, sweeps, {Direction::cooling, {0.1}, true}, kNames, left_out);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].direction, Direction::cooling);
  EXPECT_EQ(both[0].points.front().temperature, 320.0);
}

// Fields swept one way each, warming at some and cooling at others, are never mixed silently:
// the import names the fields of each direction, and --direction keeps one.
TEST(SweepGrouping, OneDirectionPerFieldIsNotMixed) {
  const auto readings = rows(
      joined({sweep(280, 320, 2, 5000), sweep(280, 320, 2, 10000), sweep(320, 280, 2, 20000)}));
  const auto sweeps = split_into_sweeps(readings);
  std::vector<std::string> left_out;
  const auto refusal =
      refusal_of([&] { curves_from_sweeps(readings, sweeps, {}, kNames, left_out); });
  EXPECT_EQ(refusal.status, 1);
  EXPECT_EQ(refusal.message.rfind("each field was swept one way, but not all the same way: warming "
                                  "at 5000 Oe, 10000 Oe; cooling at 20000 Oe. ",
                                  0),
            0u)
      << refusal.message;
  EXPECT_NE(refusal.message.find("--direction warming or --direction cooling"), std::string::npos);
  const auto curves =
      curves_from_sweeps(readings, sweeps, {Direction::cooling, {}}, kNames, left_out);
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0].field, 20000.0);
  EXPECT_EQ(left_out.size(), 2u);
  // All one way is a run as before.
  const auto warming = rows(joined({sweep(280, 320, 2, 5000), sweep(280, 320, 2, 10000)}));
  left_out.clear();
  EXPECT_EQ(curves_from_sweeps(warming, split_into_sweeps(warming), {}, kNames, left_out).size(),
            2u);
}

TEST(SweepGrouping, FieldsSelection) {
  const auto readings = rows(
      joined({sweep(280, 300, 2, 5000), sweep(280, 300, 2, 10000), sweep(280, 300, 2, 20000)}));
  const auto sweeps = split_into_sweeps(readings);
  std::vector<std::string> left_out;
  const auto curves = curves_from_sweeps(readings, sweeps, {{}, {0.5, 2}}, kNames, left_out);
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[1].field, 20000.0);
  EXPECT_EQ(left_out, std::vector<std::string>{"10000 Oe: not in --fields"});
  const auto refusal = refusal_of([&] {
    curves_from_sweeps(readings, sweeps, {{}, {3}}, kNames, left_out);
  });
  // A field that was not measured is the data's answer, like a --grid outside a curve: status 1.
  EXPECT_EQ(refusal.status, 1);
  EXPECT_EQ(refusal.message, "--fields: no sweep at 3 T; the fields measured are (T): 0.5, 1, 2");
}

TEST(SweepGrouping, Refusals) {
  std::vector<std::pair<double, double>> isotherm;
  for (int k = 0; k <= 10; ++k) isotherm.emplace_back(300.0 + 0.01 * k, 5000.0 * k);
  std::vector<std::pair<double, double>> many;
  for (int f = 1; f <= 51; ++f) {
    const auto part = sweep(280, 290, 5, 1000.0 * f);
    many.insert(many.end(), part.begin(), part.end());
  }
  const struct {
    std::vector<Reading> readings;
    const char* message;
  } cases[] = {
      {rows(isotherm),
       "a.dat:10: the temperature stays within 0 K over 1 row at 0 Oe: a sweep must move by 1 K "
       "or more"},
      {rows(joined({sweep(280, 300, 2, 1000),
                    {{300.2, 1000}, {300.5, 1000}, {300.1, 1000}, {300.4, 1000}}})),
       // warming, then readings that wander back by less than a kelvin: one sweep, no turn
       "(no refusal)"},
      {rows(many),
       "51 fields found, but a run holds at most 50 curves; choose the fields with --fields "
       "(tesla, comma-separated)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> left_out;
    const auto refusal = refusal_of([&] {
      curves_from_sweeps(c.readings, split_into_sweeps(c.readings), {}, kNames, left_out);
    });
    EXPECT_EQ(refusal.message, c.message);
  }
  const auto still = rows({{300, 1000}, {300.3, 1000}, {300.5, 1000}, {300.2, 1000}});
  std::vector<std::string> left_out;
  EXPECT_EQ(refusal_of([&] {
              curves_from_sweeps(still, split_into_sweeps(still), {}, kNames, left_out);
            }).message,
            "a.dat:10-13: the temperature stays within 0.5 K over 4 rows at 1000 Oe: a sweep must "
            "move by 1 K or more");
}

std::vector<double> temperatures_of(const std::vector<Reading>& readings) {
  std::vector<double> t;
  for (const Reading& r : readings) t.push_back(r.temperature);
  return t;
}

TEST(SweepGrouping, ReadingsBetweenSweepsAreSetAside) {
  {
    // Two readings while the magnet ramps from 1 T to 2 T at 300 K, between two sweeps.
    auto readings = rows(joined(
        {sweep(280, 300, 1, 10000), {{300, 15000}, {300.1, 18000}}, sweep(280, 300, 1, 20000)}));
    const auto aside = set_aside_readings_between_sweeps(readings, kNames);
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_EQ(aside[0].line, 31);
    EXPECT_EQ(aside[1].field, 18000.0);
    EXPECT_EQ(readings.size(), 42u);
    EXPECT_EQ(split_into_sweeps(readings).size(), 2u);
  }
  {
    // A glitch of the field reading to -0 Oe within a sweep, and one a row before its end: the
    // sweep stays one, without the glitches.
    auto points = sweep(280, 300, 1, 10000);
    points.insert(points.begin() + 10, {289.5, -0.0});
    points.insert(points.end() - 1, {299.5, -0.0});
    auto readings = rows(points);
    const auto aside = set_aside_readings_between_sweeps(readings, kNames);
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_EQ(aside[0].line, 20);
    EXPECT_EQ(aside[1].line, 31);
    const auto sweeps = split_into_sweeps(readings);
    ASSERT_EQ(sweeps.size(), 1u);
    EXPECT_EQ(sweeps[0].end - sweeps[0].begin, 21u);
    EXPECT_EQ(temperatures_of(readings), temperatures_of(rows(sweep(280, 300, 1, 10000))));
  }
  {
    // A ramp of six readings at 300 K between two sweeps is no M(H) measurement: the sweeps
    // hold most of the rows.
    std::vector<std::pair<double, double>> ramp;
    for (int k = 1; k <= 6; ++k) ramp.emplace_back(300.0 + 0.01 * k, 10000.0 + 1500.0 * k);
    auto readings = rows(joined({sweep(280, 300, 1, 10000), ramp, sweep(300, 280, 1, 20000)}));
    EXPECT_EQ(set_aside_readings_between_sweeps(readings, kNames).size(), 6u);
  }
}

TEST(SweepGrouping, IsothermAdviceOnlyForMHMeasurements) {
  // Three isotherms of eleven fields each: the advice.
  std::vector<std::pair<double, double>> isotherms;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k <= 10; ++k) isotherms.emplace_back(300.0 + 2 * i + 0.01 * k, 5000.0 * k);
  }
  auto mh = rows(isotherms);
  EXPECT_EQ(refusal_of([&] { set_aside_readings_between_sweeps(mh, kNames); }).message,
            "a.dat:10-14: the field changes from reading to reading (0 Oe to 20000 Oe) while the "
            "temperature stays within 0.04 K, and most rows of the file are like these: it holds "
            "M(H) measurements (isotherms), not M(T) sweeps; import it with --isotherms");
  // A field reading that jitters by 12 Oe about 0 Oe (more than the 5 Oe tolerance) at one
  // temperature is no M(H) measurement: no advice.
  std::vector<std::pair<double, double>> jitter;
  for (int k = 0; k < 30; ++k) jitter.emplace_back(300.0 + 0.001 * k, 12.0 * (k % 3 - 1));
  auto jittery = rows(jitter);
  EXPECT_EQ(refusal_of([&] {
              set_aside_readings_between_sweeps(jittery, kNames);
            }).message.find("--isotherms"),
            std::string::npos);
  // Three rows at three fields: no sweep, and no advice either.
  auto few = rows({{300, 0}, {300.01, 10000}, {300.02, 20000}});
  const auto refusal = refusal_of([&] { set_aside_readings_between_sweeps(few, kNames); });
  EXPECT_EQ(refusal.status, 1);
  EXPECT_EQ(refusal.message,
            "a.dat:10: no temperature sweep: in all 3 rows the field changes before the "
            "temperature has moved by 1 K; a sweep holds one field while the temperature moves");
}

TEST(SweepGrouping, DriftingFieldIsRefused) {
  // 1 T drifting by 4 Oe a row over 101 rows, 250 K to 300 K: 400 Oe in all, beyond the 50 Oe
  // the readings of one sweep may stray.
  std::vector<std::pair<double, double>> drifting;
  for (int k = 0; k <= 100; ++k) drifting.emplace_back(250.0 + 0.5 * k, 10000.0 + 4.0 * k);
  auto readings = rows(drifting);
  const auto refusal = refusal_of([&] { set_aside_readings_between_sweeps(readings, kNames); });
  EXPECT_EQ(refusal.status, 1);
  EXPECT_EQ(refusal.message,
            "a.dat:10-109: the field drifts within the sweep: from 10048 Oe (lines 10-34) to "
            "10348 Oe (lines 85-109), by 300 Oe (3 %), more than the 50 Oe that the readings of "
            "one sweep may stray from its mean; a sweep has one field: check the field readings, "
            "or measure again with the magnet holding its field");
  // Readings that scatter by 24 Oe about 1 T, but hold it, are one sweep.
  std::vector<std::pair<double, double>> scattered;
  for (int k = 0; k <= 100; ++k) {
    scattered.emplace_back(250.0 + 0.5 * k, 10000.0 + 24.0 * (k % 3 - 1));
  }
  auto held = rows(scattered);
  EXPECT_TRUE(set_aside_readings_between_sweeps(held, kNames).empty());
  EXPECT_EQ(split_into_sweeps(held).size(), 1u);
}

}  // namespace
}  // namespace quelvar::importer
