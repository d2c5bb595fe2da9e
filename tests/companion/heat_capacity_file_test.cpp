// The run folder's heat capacity file: what is written reads back bit for bit, and what cannot be
// a heat capacity is refused with its line.
#include "companion/heat_capacity_file.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quelvar::companion {
namespace {

TEST(HeatCapacityFile, ReadsBackWhatItWritesBitForBit) {
  const std::vector<HeatCapacityPoint> points = {
      {250.1, 1.0 / 3.0, 0.0}, {251.25, 2e-7, 1e-9}, {300.0, 123456.789, 0.1}};
  std::vector<HeatCapacityPoint> back;
  std::string err;
  ASSERT_TRUE(parse_heat_capacity_file(format_heat_capacity_file(points, "hc.dat"), &back, &err))
      << err;
  ASSERT_EQ(back.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(back[i].temperature, points[i].temperature);
    EXPECT_EQ(back[i].value, points[i].value);
    EXPECT_EQ(back[i].sigma, points[i].sigma);
  }
  const std::pair<const char*, const char*> refused[] = {
      {"# h\n250 1 0\n240 1 0\n260 1 0\n", "line 3: the temperature is not above the one before"},
      {"250 1 0\n260 0 0\n270 1 0\n", "line 2: C_p is not above zero"},
      {"250 1 0\n260 1\n270 1 0\n", "line 2: not three numbers (temperature, C_p, sigma)"},
      {"250 1 0\n260 1 0\n", "fewer than 3 points"},
  };
  for (const auto& [text, says] : refused) {
    EXPECT_FALSE(parse_heat_capacity_file(text, &back, &err)) << text;
    EXPECT_EQ(err, says);
  }
}

}  // namespace
}  // namespace quelvar::companion
