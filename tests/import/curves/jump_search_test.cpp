// The search for jumps of the moment: a step is found where the slopes beside it cannot explain
// it, at the right place and of the right size, and nothing is found in kinks, steep continuous
// changes or noise; the import writes what it found to transitions.dat and the summary.
#include "import/curves/jump_search.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "import/import_testing.h"
#include "import/run/import_summary.h"

namespace quelvar::importer {
namespace {

using testing::plan;
using testing::text_input;

// A deterministic normal: Box-Muller over the 64-bit Mersenne twister (whose sequence the
// standard fixes, unlike its distributions').
class Normal {
 public:
  explicit Normal(std::uint64_t seed) : engine_(seed) {}
  double operator()() {
    const double u1 = (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53;
    const double u2 = static_cast<double>(engine_() >> 11) * 0x1p-53;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::mt19937_64 engine_;
};

std::vector<CurvePoint> sampled(double low, double high, double step,
                                const std::function<double(double)>& moment, double noise = 0.0,
                                std::uint64_t seed = 1) {
  Normal normal(seed);
  std::vector<CurvePoint> points;
  for (int k = 0; low + k * step <= high + 1e-9; ++k) {
    CurvePoint p;
    p.temperature = low + k * step;
    p.moment = moment(p.temperature) + noise * normal();
    points.push_back(p);
  }
  return points;
}

// A ferromagnet-like curve that falls steadily: 100 - 0.8 (T - 280).
double sloped(double t) { return 100.0 - 0.8 * (t - 280.0); }

// Columns T (kelvin), B (tesla) and M (emu) of a 12.5 mg sample, as the sweeps below write them.
ImportOptions tesla_and_emu_of_12_5_mg() {
  ImportOptions options;
  options.columns.temperature = "T";
  options.columns.field = "B";
  options.columns.moment = "M";
  options.columns.field_unit = FieldUnit::tesla;
  options.columns.moment_unit = MomentUnit::emu;
  options.mass_grams = 0.0125;
  return options;
}

TEST(MomentJump, FoundWhereTheSidesCannotExplainTheStep) {
  const struct {
    const char* what;
    std::vector<CurvePoint> points;
    double t_t, dm;  // expected
  } cases[] = {
      // A sharp drop of 40 between 300.25 and 300.5 K on a sloped curve: T_t is the middle of
      // that segment, dM the gap between the side lines there.
      {"sharp step",
       sampled(280, 320, 0.25, [](double t) { return sloped(t) - (t > 300.3 ? 40 : 0); }), 300.375,
       40.0},
      // The same step spread over 0.4 K (a real sample's), measured every 0.05 K.
      {"broadened step",
       sampled(290, 310, 0.05,
               [](double t) { return sloped(t) - 20.0 * (1.0 + std::tanh((t - 300.0) / 0.1)); }),
       300.0, 40.0},
      // An inverse transition: the moment rises by 15 on warming.
      {"inverse step", sampled(280, 320, 0.5, [](double t) { return 30.0 + (t > 305.2 ? 15 : 0); }),
       305.25, -15.0},
  };
  for (const auto& c : cases) {
    const std::optional<companion::MomentJump> jump = find_moment_jump(c.points);
    ASSERT_TRUE(jump.has_value()) << c.what;
    EXPECT_NEAR(jump->temperature, c.t_t, 0.06) << c.what;
    EXPECT_NEAR(jump->dm, c.dm, 0.02 * std::fabs(c.dm)) << c.what;
    EXPECT_GT(jump->temperature_sigma, 0.0) << c.what;
  }
}

// A step of 4 in noise of 0.1 per point (40 sigma), 200 seeds: the step is found every time at
// the right place; dM is unbiased, its sigma covers its error, and the sides' lines, widened as the
// noise allows to 4 K, scatter as such lines do (0.069), well below the search's 1 K lines (0.13)
// and lines of ten points (0.09).
TEST(MomentJump, StepInNoiseMeasuredOverAsManyPointsAsTheNoiseAllows) {
  constexpr int kSeeds = 200;
  double sum = 0.0, sum_squares = 0.0;
  int covered = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const auto jump = find_moment_jump(sampled(
        280, 320, 0.25, [](double t) { return sloped(t) - (t > 300.3 ? 4 : 0); }, 0.1,
        static_cast<std::uint64_t>(seed)));
    ASSERT_TRUE(jump.has_value()) << seed;
    EXPECT_NEAR(jump->temperature, 300.375, 0.06) << seed;
    const double error = jump->dm - 4.0;
    sum += error;
    sum_squares += error * error;
    if (std::fabs(error) <= 2.0 * jump->dm_sigma) ++covered;
  }
  const double mean = sum / kSeeds;
  const double rms = std::sqrt(sum_squares / kSeeds);
  EXPECT_LT(std::fabs(mean), 3.0 * rms / std::sqrt(kSeeds));
  EXPECT_LT(rms, 0.08);
  EXPECT_GE(covered, 0.9 * kSeeds);
}

// Sides that bend toward the jump within half a kelvin of it (as near a critical field), without
// noise. The step is sharp (one segment, its neighbours no steeper than a bend), so the lines start
// from the three points nearest the jump: they miss the bend by 0.35 a side, where the search's
// 1 K lines miss it by 0.68; dM's sigma says by how much.
TEST(MomentJump, SigmaCoversWhatStraightSidesMissOfABend) {
  const double t_t = 300.375;
  const auto bent = [t_t](double t) {
    const double u = t - t_t;
    return u < 0 ? 84.0 - 0.8 * u - 3.0 * (std::exp(u / 0.5) - 1.0)
                 : 44.0 - 0.8 * u + 3.0 * (std::exp(-u / 0.5) - 1.0);
  };
  const auto jump = find_moment_jump(sampled(280, 320, 0.25, bent));
  ASSERT_TRUE(jump.has_value());
  EXPECT_NEAR(jump->temperature, t_t, 1e-9);
  EXPECT_NEAR(jump->dm, 40.0 + 2 * 0.3547, 0.01);
  EXPECT_LE(std::fabs(jump->dm - 40.0), 2.0 * jump->dm_sigma);
  EXPECT_LT(jump->dm_sigma, 0.1 * 40.0);
}

TEST(MomentJump, NoneInKinksSteepContinuousChangesOrNoise) {
  const struct {
    const char* what;
    std::vector<CurvePoint> points;
  } cases[] = {
      // The mean-field magnet at zero field: M ~ sqrt(Tc - T), flat above Tc, sampled finely
      // and coarsely.
      {"kink, 0.25 K",
       sampled(250, 350, 0.25,
               [](double t) { return t < 293.0 ? 50.0 * std::sqrt(293.0 - t) : 0.0; })},
      {"kink, 0.02 K",
       sampled(285, 300, 0.02,
               [](double t) { return t < 293.0 ? 50.0 * std::sqrt(293.0 - t) : 0.0; })},
      // A continuous drop of 40 over 2 K, steep but resolved.
      {"steep continuous change",
       sampled(280, 320, 0.25,
               [](double t) { return sloped(t) - 20.0 * (1.0 + std::tanh((t - 300.0) / 1.0)); })},
      // Noise of 1 % of the moment on a sloped line, three seeds.
      {"noise, seed 1", sampled(250, 350, 0.25, sloped, 1.0, 1)},
      {"noise, seed 2", sampled(250, 350, 0.25, sloped, 1.0, 2)},
      {"noise, seed 3", sampled(250, 350, 0.25, sloped, 1.0, 3)},
      // Too few points to have two sides.
      {"nine points", sampled(296, 304, 1.0, [](double t) { return t > 300.5 ? 0.0 : 50.0; })},
  };
  for (const auto& c : cases) {
    const std::optional<companion::MomentJump> jump = find_moment_jump(c.points);
    EXPECT_FALSE(jump.has_value())
        << c.what << ": found at " << jump->temperature << " K, dM " << jump->dm;
  }
}

TEST(MomentJump, PointsInAnyOrderAndRepeatedTemperatures) {
  std::vector<CurvePoint> points =
      sampled(280, 320, 0.25, [](double t) { return sloped(t) - (t > 300.3 ? 40 : 0); });
  std::vector<CurvePoint> cooling(points.rbegin(), points.rend());
  cooling.push_back(cooling[10]);  // a reading repeated
  const auto warming = find_moment_jump(points);
  const auto reversed = find_moment_jump(cooling);
  ASSERT_TRUE(warming && reversed);
  EXPECT_EQ(warming->temperature, reversed->temperature);
  EXPECT_NEAR(warming->dm, reversed->dm, 1e-9);
}

// The import writes every curve's result and prints it, dM per mass: 12.5 mg and emu, so emu/g.
TEST(MomentJump, TheImportWritesTransitionsDat) {
  // Each field a sweep of its own: 1 T with a step, 2 T without.
  std::string text = "T,B,M\n";
  for (const double field : {1.0, 2.0}) {
    for (int k = 0; k <= 160; ++k) {
      const double t = 280.0 + 0.25 * k;
      const double moment = field == 1.0 ? sloped(t) - (t > 300.3 ? 40 : 0) : 1.1 * sloped(t);
      text += fmt::format("{},{},{}\n", t, field, 0.0125 * moment);
    }
  }
  ImportOptions options = tesla_and_emu_of_12_5_mg();
  const testing::Plan run = plan({text_input("step.csv", text)}, options);
  std::vector<companion::CurveTransition> written;
  std::string err;
  ASSERT_TRUE(companion::parse_transitions_file(run.text("transitions.dat"), &written, &err))
      << err;
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].field, 1.0);
  EXPECT_EQ(written[0].curve, "M_vs_T_10000Oe_w.dat");
  ASSERT_TRUE(written[0].jump.has_value());
  EXPECT_EQ(written[0].jump->temperature, 300.375);
  EXPECT_NEAR(written[0].jump->dm, 40.0, 1e-6);
  EXPECT_FALSE(written[1].jump.has_value());
  const std::string summary = summary_text(run.result, "run");
  EXPECT_NE(summary.find("jumps of the moment (searched before binning, written to "
                         "transitions.dat): 1 of 2 curves\n"
                         "     10000 Oe  warming    T_t 300.38 +- 0.07 K  dM 40 +- "),
            std::string::npos)
      << summary;
  EXPECT_EQ(summary.find("     20000 Oe  warming    T_t"), std::string::npos) << summary;
  // The grid (0.5 K) is coarser than the points (0.25 K), but across a jump the direct sum is a
  // spike of dM over the spacing: no loss of the peaks is claimed against it.
  EXPECT_FALSE(run.result.grid.coarse_loss);
  EXPECT_NE(summary.find("coarser than the data, 0.25 K apart: how low its peaks come out is not "
                         "estimated where the moment jumps"),
            std::string::npos)
      << summary;
  // Smoothed, the curve with the jump is smoothed apart at it, and says so; the other is not.
  options.smooth = true;
  const testing::Plan smoothed = plan({text_input("step.csv", text)}, options);
  ASSERT_EQ(smoothed.result.curves.size(), 2u);
  ASSERT_TRUE(smoothed.result.curves[0].smoothing.has_value());
  EXPECT_EQ(smoothed.result.curves[0].smoothing->apart_at, std::optional(300.375));
  EXPECT_FALSE(smoothed.result.curves[1].smoothing->apart_at.has_value());
  const std::string smoothed_summary = summary_text(smoothed.result, "run");
  EXPECT_NE(smoothed_summary.find("degrees of freedom; apart at the jump at 300.38 K)"),
            std::string::npos)
      << smoothed_summary;
  EXPECT_EQ(smoothed_summary.find("apart at the jump"),
            smoothed_summary.rfind("apart at the jump"));
}

// --direction both: each field swept up and back down, the moment dropping 4 K higher on warming
// than it rises on cooling (a hysteretic transition). The run's curves are the warming sweeps; the
// cooling sweeps' jumps are found too and reach transitions.dat after them, each at its own T_t.
TEST(MomentJump, BothDirectionsJumpsReachTransitionsDat) {
  const auto sweeps_text = [](bool cooling_at_2_tesla) {
    std::string text = "T,B,M\n";
    for (const double field : {1.0, 2.0}) {
      const double warming_tt = 300.3 + 2.0 * field, cooling_tt = warming_tt - 4.0;
      for (int k = 0; k <= 160; ++k) {
        const double t = 280.0 + 0.25 * k;
        text +=
            fmt::format("{},{},{}\n", t, field, 0.0125 * (sloped(t) - (t > warming_tt ? 40 : 0)));
      }
      if (field == 2.0 && !cooling_at_2_tesla) continue;
      for (int k = 160; k >= 0; --k) {
        const double t = 280.0 + 0.25 * k;
        text +=
            fmt::format("{},{},{}\n", t, field, 0.0125 * (sloped(t) - (t > cooling_tt ? 36 : 0)));
      }
    }
    return text;
  };
  ImportOptions options = tesla_and_emu_of_12_5_mg();
  options.direction = Direction::warming;
  options.both_directions = true;
  const testing::Plan run = plan({text_input("loops.csv", sweeps_text(true))}, options);
  ASSERT_EQ(run.result.curves.size(), 2u);
  EXPECT_EQ(run.result.curves[0].direction, Direction::warming);
  std::vector<companion::CurveTransition> written, other;
  std::string err;
  ASSERT_TRUE(
      companion::parse_transitions_file(run.text("transitions.dat"), &written, &err, &other))
      << err;
  ASSERT_EQ(written.size(), 2u);
  ASSERT_EQ(other.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const double field = 1.0 + static_cast<double>(k);
    EXPECT_EQ(written[k].direction, companion::SweepDirection::warming);
    EXPECT_EQ(other[k].direction, companion::SweepDirection::cooling);
    EXPECT_EQ(other[k].curve, "-");
    EXPECT_EQ(other[k].field, field);
    ASSERT_TRUE(written[k].jump && other[k].jump) << k;
    // T_t is the middle of the two points around the step, 0.25 K apart.
    EXPECT_NEAR(written[k].jump->temperature, 300.3 + 2.0 * field, 0.125 + 1e-9);
    EXPECT_NEAR(other[k].jump->temperature, 296.3 + 2.0 * field, 0.125 + 1e-9);
    EXPECT_NEAR(written[k].jump->dm, 40.0, 1e-6);
    EXPECT_NEAR(other[k].jump->dm, 36.0, 1e-6);
  }
  const std::string summary = summary_text(run.result, "run");
  EXPECT_NE(summary.find("the cooling sweeps were searched for jumps only"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("     20000 Oe  cooling    T_t 300.38"), std::string::npos) << summary;

  // A field swept one way only is refused, named.
  const auto refusal =
      testing::refusal_of([&] { plan({text_input("loops.csv", sweeps_text(false))}, options); });
  EXPECT_EQ(refusal.status, 1);
  EXPECT_NE(refusal.message.find("--direction both needs sweeps warming and cooling at every "
                                 "field; swept one way only: 20000 Oe (warming only)"),
            std::string::npos)
      << refusal.message;
}

}  // namespace
}  // namespace quelvar::importer

namespace quelvar::importer {
namespace {

// Isotherms every 1 K of a magnet whose moment jumps by about 40 A m^2/kg at T_t(B) = 300.3 K +
// 4 K/T B, both sides straight: each M(T) curve made from them has its jump between the two
// isotherms around T_t, and dM is the gap between the sides' lines there.
TEST(MomentJump, FoundAlongTheCurvesMadeFromIsotherms) {
  const auto moment = [](double t, double b) {
    return t < 300.3 + 4.0 * b ? 60.0 + 10.0 * b - 0.5 * (t - 300.0)
                               : 20.0 + 10.0 * b - 0.2 * (t - 300.0);
  };
  std::string text = "T,B,M\n";
  for (int t = 290; t <= 320; ++t) {
    for (int step = 0; step <= 20; ++step) {
      text += fmt::format("{},{},{}\n", t, 0.1 * step, moment(t, 0.1 * step));
    }
  }
  ImportOptions options;
  options.columns.temperature = "T";
  options.columns.field = "B";
  options.columns.moment = "M";
  options.columns.field_unit = FieldUnit::tesla;
  options.columns.moment_unit = MomentUnit::emu_per_gram;
  options.isotherms = true;
  options.fields_tesla = {0.5, 1.0, 2.0};
  const testing::Plan run = plan({text_input("isotherms.csv", text)}, options);
  std::vector<companion::CurveTransition> written;
  std::string err;
  ASSERT_TRUE(companion::parse_transitions_file(run.text("transitions.dat"), &written, &err))
      << err;
  ASSERT_EQ(written.size(), 3u);
  for (const companion::CurveTransition& curve : written) {
    ASSERT_TRUE(curve.jump.has_value()) << curve.field;
    const double t_t = 300.3 + 4.0 * curve.field;
    EXPECT_EQ(curve.jump->temperature, std::floor(t_t) + 0.5) << curve.field;
    EXPECT_NEAR(curve.jump->dm, 40.0 - 0.3 * (curve.jump->temperature - 300.0), 1e-9)
        << curve.field;
    EXPECT_EQ(curve.jump->interval, 1.0) << curve.field;  // one isotherm to the next
  }
}

}  // namespace
}  // namespace quelvar::importer
