// The run folder's jumps of the moment: what is written reads back bit for bit, a curve without a
// jump stays one, and what cannot be a jump is refused with its line.
#include "companion/transitions_file.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quelvar::companion {
namespace {

TEST(TransitionsFile, ReadsBackWhatItWritesBitForBit) {
  const std::vector<CurveTransition> curves = {
      {0.1, MomentJump{312.125, 0.25 / 3.4641016151377544, 1.0 / 3.0, 2e-7, 0.3},
       "M_vs_T_1000Oe_w.dat"},
      {5.0, std::nullopt, "M_vs_T_50000Oe_w_2.dat"},
      {0.5, MomentJump{302.0, 0.0, -12.5, 0.0, 0.0}, "M_vs_T_5000Oe_c.dat"}};
  std::vector<CurveTransition> back;
  std::string err;
  ASSERT_TRUE(
      parse_transitions_file(format_transitions_file(curves, "found before binning"), &back, &err))
      << err;
  ASSERT_EQ(back.size(), curves.size());
  for (std::size_t i = 0; i < curves.size(); ++i) {
    EXPECT_EQ(back[i].field, curves[i].field);
    EXPECT_EQ(back[i].curve, curves[i].curve);
    ASSERT_EQ(back[i].jump.has_value(), curves[i].jump.has_value());
    if (!curves[i].jump) continue;
    EXPECT_EQ(back[i].jump->temperature, curves[i].jump->temperature);
    EXPECT_EQ(back[i].jump->temperature_sigma, curves[i].jump->temperature_sigma);
    EXPECT_EQ(back[i].jump->dm, curves[i].jump->dm);
    EXPECT_EQ(back[i].jump->dm_sigma, curves[i].jump->dm_sigma);
    EXPECT_EQ(back[i].jump->interval, curves[i].jump->interval);
  }
}

TEST(TransitionsFile, RefusesWhatIsNoJumpWithItsLine) {
  const std::string eight =
      "line 1: not eight words (field, found, T_t, sigma, dM, sigma, "
      "interval, curve file)";
  const std::pair<std::string, std::string> refused[] = {
      {"# h\n0.1 yes 300 0.1 5 0.1 0.2 a.dat\n0.2 maybe 300 0.1 5 0.1 0.2 b.dat\n",
       "line 3: the second word is neither yes nor no"},
      {"0.1 yes 300 0.1 5 0.1 a.dat\n", eight},
      {"0.1 yes 300 0.1 5 0.1 0.2 a.dat extra\n", eight},
      {"0.1 yes 0 0.1 5 0.1 0.2 a.dat\n", "line 1: T_t is not above 0 K"},
      {"0.1 yes 300 -0.1 5 0.1 0.2 a.dat\n", "line 1: a sigma is negative"},
      {"0.1 yes 300 0.1 5 0.1 -0.2 a.dat\n", "line 1: the interval is negative"},
      {"0.1 yes 300 0.1 nan 0.1 0.2 a.dat\n",
       "line 1: T_t, its sigma, dM, its sigma and the interval are not five finite numbers"},
      {"0.1 no 300 - - - - a.dat\n",
       "line 1: a curve without a jump has \"-\" for its five numbers"},
      {"-0.1 no - - - - - a.dat\n", "line 1: the field is not a number of tesla at or above 0"},
      {"# only a header\n", "no curve"},
  };
  std::vector<CurveTransition> back;
  std::string err;
  for (const auto& [text, says] : refused) {
    EXPECT_FALSE(parse_transitions_file(text, &back, &err)) << text;
    EXPECT_EQ(err, says);
  }
}

}  // namespace
}  // namespace quelvar::companion
