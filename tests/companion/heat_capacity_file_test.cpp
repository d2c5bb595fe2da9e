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
  std::string err, key;
  const std::string run = run_key("1\r\n250 1 340\r\n");
  ASSERT_TRUE(
      parse_heat_capacity_file(format_heat_capacity_file(points, "hc.dat", run), &back, &key, &err))
      << err;
  EXPECT_EQ(key, run);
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
    EXPECT_FALSE(parse_heat_capacity_file(text, &back, &key, &err)) << text;
    EXPECT_EQ(err, says);
  }
}

TEST(HeatCapacityFile, RunKeysTellRunsApart) {
  // FNV-1a of the empty text is its offset basis; one byte more changes it.
  EXPECT_EQ(run_key(""), "cbf29ce484222325");
  EXPECT_EQ(run_key("a"), "af63dc4c8601ec8c");
  EXPECT_NE(run_key("1\r\n250 1 340\r\n"), run_key("1\r\n250 1 341\r\n"));
}

// A file's digest taken chunk by chunk is the digest of its bytes whole, wherever the chunks end.
TEST(HeatCapacityFile, ADigestInPiecesIsTheDigestOfTheWhole) {
  const std::string text = "[Header]\r\nINFO,12.5,SAMPLE_MASS\r\n[Data]\r\n1,2,3\r\n";
  for (std::size_t cut = 0; cut <= text.size(); cut += 7) {
    ContentDigest digest;
    digest.add(std::string_view(text).substr(0, cut));
    digest.add(std::string_view(text).substr(cut));
    EXPECT_EQ(digest.text(), content_digest(text)) << cut;
  }
  EXPECT_EQ(ContentDigest().text(), "cbf29ce484222325");
  EXPECT_EQ(content_digest(text), run_key(text));
}

}  // namespace
}  // namespace quelvar::companion
