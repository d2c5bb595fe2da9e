// The run folder's jumps of the moment: what is written reads back bit for bit, a curve without a
// jump stays one, and what cannot be a jump is refused with its line.
#include "companion/transitions_file.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quelvar::companion {
namespace {

// Each field, curve name and jump number must come back as the very same double, so values like
// 1/3 or 2e-7 that no short decimal holds test that the written text carries enough digits; the
// three curves cover a jump, no jump (nullopt), and a jump with negative dM and zero sigmas.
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
    // Asserting that both sides agree on having a jump stops this curve's checks before the
    // dereferences below could touch an empty optional.
    ASSERT_EQ(back[i].jump.has_value(), curves[i].jump.has_value());
    // A curve without a jump has only its field and curve name to compare, both checked above.
    if (!curves[i].jump) continue;
    EXPECT_EQ(back[i].jump->temperature, curves[i].jump->temperature);
    EXPECT_EQ(back[i].jump->temperature_sigma, curves[i].jump->temperature_sigma);
    EXPECT_EQ(back[i].jump->dm, curves[i].jump->dm);
    EXPECT_EQ(back[i].jump->dm_sigma, curves[i].jump->dm_sigma);
    EXPECT_EQ(back[i].jump->interval, curves[i].jump->interval);
  }
}

TEST(TransitionsFile, RefusesWhatIsNoJumpWithItsLine) {
  // One message serves both seven and ten words, since a line may hold eight words (no direction)
  // or nine (with one).
  const std::string eight =
      "line 1: not eight or nine words (field, found, T_t, sigma, dM, sigma, interval, curve "
      "file, direction)";
  // A line with "-" for its curve file belongs to the other direction: it must state a direction,
  // that direction must differ from the run's, and no run curve may follow it.
  const std::pair<std::string, std::string> refused[] = {
      {"# h\n0.1 yes 300 0.1 5 0.1 0.2 a.dat\n0.2 maybe 300 0.1 5 0.1 0.2 b.dat\n",
       "line 3: the second word is neither yes nor no"},
      {"0.1 yes 300 0.1 5 0.1 a.dat\n", eight},
      {"0.1 yes 300 0.1 5 0.1 0.2 a.dat extra\n",
       "line 1: the ninth word is neither warming nor cooling"},
      {"0.1 yes 300 0.1 5 0.1 0.2 a.dat warming more\n", eight},
      {"0.1 yes 300 0.1 5 0.1 0.2 a.dat warming\n0.1 yes 290 0.1 5 0.1 0.2 -\n",
       "line 2: a line without a curve file does not say its direction"},
      {"0.1 yes 300 0.1 5 0.1 0.2 a.dat warming\n0.1 yes 290 0.1 5 0.1 0.2 - warming\n",
       "line 2: a line without a curve file is of the run's own direction"},
      {"0.1 yes 300 0.1 5 0.1 0.2 a.dat warming\n0.1 yes 290 0.1 5 0.1 0.2 - cooling\n"
       "0.2 no - - - - - b.dat warming\n",
       "line 3: a curve of the run after the other direction's lines"},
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
  // The same outputs are reused for every case; only the return value and the message are checked.
  std::vector<CurveTransition> back;
  std::string err;
  for (const auto& [text, says] : refused) {
    EXPECT_FALSE(parse_transitions_file(text, &back, &err)) << text;
    EXPECT_EQ(err, says);
  }
}

// Both directions of a hysteretic magnet: the run's curves keep their direction, the other
// direction's jumps read back apart from them, and a reader that does not ask for the other
// direction gets exactly the run's curves.
TEST(TransitionsFile, CarriesTheOtherDirectionsJumpsApartFromTheRunsCurves) {
  // The run's own curves name real curve files and are marked warming.
  const std::vector<CurveTransition> run = {
      {0.1, MomentJump{305.5, 0.01, 12.0, 0.1, 0.1}, "M_vs_T_1000Oe_w.dat",
       SweepDirection::warming},
      {5.0, std::nullopt, "M_vs_T_50000Oe_w.dat", SweepDirection::warming}};
  // The other direction's lines carry kNoCurveFile instead of a file name and are marked cooling,
  // as the refusals above require of such lines.
  const std::vector<CurveTransition> other = {
      {0.1, MomentJump{290.25, 0.02, 11.5, 0.2, 0.1}, std::string(kNoCurveFile),
       SweepDirection::cooling},
      {5.0, std::nullopt, std::string(kNoCurveFile), SweepDirection::cooling}};
  const std::string text = format_transitions_file(run, "found before binning", other);
  std::vector<CurveTransition> curves, back;
  std::string err;
  // The fourth argument receives the other direction's lines, kept apart from the run's curves in
  // `curves`.
  ASSERT_TRUE(parse_transitions_file(text, &curves, &err, &back)) << err;
  ASSERT_EQ(curves.size(), 2u);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(curves[0].direction, SweepDirection::warming);
  EXPECT_EQ(curves[0].curve, "M_vs_T_1000Oe_w.dat");
  EXPECT_EQ(back[0].direction, SweepDirection::cooling);
  ASSERT_TRUE(back[0].jump);
  EXPECT_EQ(back[0].jump->temperature, 290.25);
  EXPECT_EQ(back[0].jump->dm, 11.5);
  EXPECT_FALSE(back[1].jump);
  EXPECT_EQ(back[1].field, 5.0);

  // Without the fourth argument the same text still parses, and only the two run curves are
  // returned.
  std::vector<CurveTransition> run_only;
  ASSERT_TRUE(parse_transitions_file(text, &run_only, &err)) << err;
  ASSERT_EQ(run_only.size(), 2u);
  EXPECT_EQ(run_only[1].curve, "M_vs_T_50000Oe_w.dat");

  // A file of one direction is written as before: eight words a line, no direction stated.
  std::vector<CurveTransition> unstated = run;
  // With no direction stated, each line is written with eight words, so neither "warming" nor
  // "cooling" appears.
  for (CurveTransition& curve : unstated) curve.direction = SweepDirection::unstated;
  EXPECT_EQ(format_transitions_file(unstated, "x").find("warming"), std::string::npos);
  // `back` still holds two entries from the earlier parse; the empty check below shows the parser
  // leaves it empty when the text has no other-direction lines.
  ASSERT_TRUE(parse_transitions_file(format_transitions_file(unstated, "x"), &curves, &err, &back));
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(curves[0].direction, SweepDirection::unstated);
}

}  // namespace
}  // namespace quelvar::companion
