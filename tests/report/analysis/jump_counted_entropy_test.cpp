// -dS with the jump counted once: the slope on one branch of a curve, and the whole computation on
// a first-order magnet whose entropy change is known in closed form.
#include "report/analysis/jump_counted_entropy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "report/analysis/report.h"
#include "report/outputs/json_output.h"

namespace quelvar::report {
namespace {

// The slope at t of a branch: exact for a parabola inside it and beyond its ends (the quadratic
// is the parabola), the secant for two points, nothing for one.
TEST(BranchSlope, TheEnginesQuadraticOnOneBranch) {
  const std::vector<double> t{300, 301, 302.5, 303, 305};
  std::vector<double> m;
  for (const double x : t) m.push_back(2.0 - 0.3 * (x - 300) + 0.05 * (x - 300) * (x - 300));
  const auto exact = [](double x) { return -0.3 + 0.1 * (x - 300); };
  for (const double at : {300.5, 302.0, 302.5, 304.9, 299.2, 305.6}) {
    const std::optional<double> slope = branch_slope(t, m, at);
    ASSERT_TRUE(slope) << at;
    EXPECT_NEAR(*slope, exact(at), 1e-9) << at;
  }
  const std::vector<double> two_t{300, 302}, two_m{1.0, 0.0};
  EXPECT_DOUBLE_EQ(*branch_slope(two_t, two_m, 301.0), -0.5);
  const std::vector<double> one{300};
  EXPECT_FALSE(branch_slope(one, one, 300.0));
}

// The magnet: dM/dT = -c at every field away from the jump, and a jump of dM = D at
// T_t(B) = T0 + s B. The exact -dS(T, 0 -> B) is c B, plus D / s where T0 <= T < T_t(B).
constexpr double kC = 0.8, kD = 40.0, kT0 = 294.5, kS = 2.2;
double moment(double t, double b, bool jumps) {
  return 150.0 - kC * t - (jumps && t >= kT0 + kS * b ? kD : 0.0);
}
double exact(double t, double b) { return kC * b + (t >= kT0 && t < kT0 + kS * b ? kD / kS : 0.0); }

struct Magnet {
  ResultTable table;
  std::vector<CurvePerMass> curves;
  std::vector<FieldJump> jumps;
};

// Curves every 0.25 K from 280 K to 320 K at `fields`, a jump at those up to `last_jump` (the
// others continuous, as above a critical field); rows every 1 K from 285 K to 315 K.
Magnet magnet(const std::vector<double>& fields, double last_jump) {
  Magnet m;
  m.table.fields = fields;
  for (int t = 285; t <= 315; ++t) m.table.temperatures.push_back(t);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const double b = fields[k];
    const bool jumps = b <= last_jump;
    CurvePerMass curve{b, {}, {}, {}};
    for (int i = 0; i <= 160; ++i) {
      const double t = 280.0 + 0.25 * i;
      curve.temperatures.push_back(t);
      curve.moments.push_back(moment(t, b, jumps));
    }
    m.curves.push_back(curve);
    m.table.columns.emplace_back(m.table.temperatures.size(), 0.0);  // not read
    if (jumps) m.jumps.push_back({k, b, {kT0 + kS * b, 0.01, kD, 0.4, 0.25}});
  }
  return m;
}

TEST(JumpCountedEntropy, CountsTheJumpOnceAtEveryField) {
  Magnet m = magnet({0.1, 0.5, 1, 2, 3}, 3);
  // A bin across T_t at 1 T mixes both branches: its point is left out.
  CurvePerMass& one = m.curves[2];
  const double t_t = kT0 + kS;
  for (std::size_t i = 0; i < one.temperatures.size(); ++i) {
    if (one.temperatures[i] > t_t) {
      one.temperatures.insert(one.temperatures.begin() + static_cast<std::ptrdiff_t>(i),
                              t_t + 0.02);
      one.moments.insert(one.moments.begin() + static_cast<std::ptrdiff_t>(i),
                         moment(t_t + 0.02, 1, false) - 0.5 * kD);
      break;
    }
  }
  const double lifts[] = {3.0};
  std::string why;
  const auto result = jump_counted_entropy(m.table, m.curves, m.jumps, lifts, &why);
  ASSERT_TRUE(result) << why;
  ASSERT_EQ(result->size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    const JumpCountedEntropy& e = (*result)[k];
    const double b = m.table.fields[k];
    for (std::size_t r = 0; r < e.temperatures.size(); ++r) {
      ASSERT_TRUE(e.values[r]) << b << " T, " << e.temperatures[r] << " K";
      EXPECT_NEAR(*e.values[r], exact(e.temperatures[r], b), 1e-6)
          << b << " T, " << e.temperatures[r] << " K";
    }
  }
  // At 0.1 T the jump's window, 294.5 K to 294.72 K, holds no row: no figures, and why.
  EXPECT_FALSE((*result)[0].figures);
  EXPECT_NE((*result)[0].reason.find("holds no row"), std::string::npos) << (*result)[0].reason;
  // At 3 T the peak is the plateau's first row, its sigma the jump's (dM's 1 %).
  const JumpCountedEntropy& top = (*result)[4];
  ASSERT_TRUE(top.figures);
  EXPECT_NEAR(top.figures->peak, exact(295, 3), 1e-6);
  EXPECT_GE(top.figures->t_peak, 295);
  EXPECT_LE(top.figures->t_peak, 301);
  ASSERT_TRUE(top.sigma);
  EXPECT_GE(*top.sigma, kD / kS * 0.01);
  EXPECT_LT(*top.sigma, kD / kS * 0.02);
  ASSERT_TRUE(top.figures->fwhm);
}

// Beyond the highest field with a jump the step across the critical field is not resolved: the
// cells from T_t there to T_t at the next field, widened by the shift, are empty, and the width
// that runs into them says so.
TEST(JumpCountedEntropy, LeavesTheStepAcrossTheCriticalFieldEmpty) {
  const Magnet m = magnet({0.5, 1, 2, 4}, 2);
  const double lifts[] = {3.0};
  std::string why;
  const auto result = jump_counted_entropy(m.table, m.curves, m.jumps, lifts, &why);
  ASSERT_TRUE(result) << why;
  const JumpCountedEntropy& e = (*result)[3];
  const double from = kT0 + kS * 2, to = kT0 + kS * 4 + kS * 2;  // 298.9 K to 307.7 K
  for (std::size_t r = 0; r < e.temperatures.size(); ++r) {
    const double t = e.temperatures[r];
    if (t > from && t < to) {
      EXPECT_FALSE(e.values[r]) << t;
    } else {
      ASSERT_TRUE(e.values[r]) << t;
      EXPECT_NEAR(*e.values[r], kC * 4 + (t >= kT0 && t < from ? kD / kS : 0.0), 1e-6) << t;
    }
  }
  ASSERT_TRUE(e.beyond_critical);
  ASSERT_TRUE(e.figures);
  EXPECT_FALSE(e.figures->fwhm);
  ASSERT_EQ(e.figures->width_reasons.size(), 1u);
  EXPECT_NE(e.figures->width_reasons[0].find("highest field with a jump"), std::string::npos);
  // The fields at and below it are whole.
  for (const auto& value : (*result)[2].values) EXPECT_TRUE(value);
}

// A branch's slope carries its points' errors by the quadratic's weights: on three points 1 K
// apart the slope at the middle one is (m_2 - m_0)/2, sigma e/sqrt(2) for errors e; at the first,
// (-3 m_0 + 4 m_1 - m_2)/2, sigma e sqrt(26)/2; two points give their secant's.
TEST(BranchSlope, SigmaFromThePointsErrors) {
  const std::vector<double> t{300, 301, 302}, errors{0.1, 0.1, 0.1};
  EXPECT_NEAR(branch_slope_sigma(t, errors, 301.0), 0.1 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(branch_slope_sigma(t, errors, 300.0), 0.1 * std::sqrt(26.0) / 2, 1e-12);
  const std::vector<double> two_t{300, 302}, two_errors{0.3, 0.4};
  EXPECT_NEAR(branch_slope_sigma(two_t, two_errors, 301.0), 0.25, 1e-12);
  EXPECT_EQ(branch_slope_sigma(t, {}, 301.0), 0.0);
}

// The jump-counted peak's sigma against its spread over independent noisy measurements: the
// magnet above at 0.5 to 3 T, every curve point drawn with a Gaussian error of 0.1 (its stated
// error), the jumps as found without noise. Near T_t each branch's slope comes from the few points
// nearest its jump, one side only, and the continuous part's noise is several times the jump's
// sigma (dM's 1 %): sigma must count it, so that the peak lies within 2 sigma of the noise-free
// one in most measurements and sigma is near the peak's spread. With the jump's part alone,
// sigma was a fraction of the spread and the share within 2 sigma far short.
TEST(JumpCountedEntropy, PeakSigmaCountsTheCurvesNoise) {
  const Magnet exact_magnet = magnet({0.5, 1, 2, 3}, 3);
  const double lifts[] = {3.0};
  std::string why;
  const auto exact_result = jump_counted_entropy(exact_magnet.table, exact_magnet.curves,
                                                 exact_magnet.jumps, lifts, &why);
  ASSERT_TRUE(exact_result) << why;
  constexpr double kError = 0.1;
  constexpr int kMeasurements = 200;
  std::mt19937_64 engine(7);
  const auto uniform = [&] { return (static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53; };
  const auto normal = [&] {
    return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * std::acos(-1.0) * uniform());
  };
  const std::size_t fields = exact_magnet.table.fields.size();
  std::vector<int> within(fields, 0), counted(fields, 0);
  std::vector<double> sum(fields, 0), sum_squares(fields, 0), sigma_squares(fields, 0);
  for (int i = 0; i < kMeasurements; ++i) {
    Magnet noisy = exact_magnet;
    for (CurvePerMass& curve : noisy.curves) {
      for (double& moment : curve.moments) moment += kError * normal();
      curve.errors.assign(curve.moments.size(), kError);
    }
    const auto result = jump_counted_entropy(noisy.table, noisy.curves, noisy.jumps, lifts, &why);
    ASSERT_TRUE(result) << why;
    for (std::size_t k = 1; k < fields; ++k) {
      const JumpCountedEntropy& e = (*result)[k];
      const JumpCountedEntropy& reference = (*exact_result)[k];
      if (!e.figures || !e.sigma || !reference.figures) continue;
      ++counted[k];
      within[k] += std::abs(e.figures->peak - reference.figures->peak) <= 2 * *e.sigma;
      sum[k] += e.figures->peak;
      sum_squares[k] += e.figures->peak * e.figures->peak;
      sigma_squares[k] += *e.sigma * *e.sigma;
    }
  }
  for (std::size_t k = 1; k < fields; ++k) {
    ASSERT_GT(counted[k], kMeasurements / 2) << exact_magnet.table.fields[k];
    const double n = counted[k];
    const double spread = std::sqrt((sum_squares[k] - sum[k] * sum[k] / n) / (n - 1));
    const double ratio = std::sqrt(sigma_squares[k] / n) / spread;
    EXPECT_GE(within[k], 0.85 * n) << exact_magnet.table.fields[k] << " T";
    EXPECT_GT(ratio, 0.7) << exact_magnet.table.fields[k] << " T";
    EXPECT_LT(ratio, 1.6) << exact_magnet.table.fields[k] << " T";
  }
}

TEST(JumpCountedEntropy, RefusesCurvesOfAnotherTable) {
  Magnet m = magnet({0.5, 1, 2}, 2);
  const double lifts[] = {3.0};
  std::string why;
  m.curves[1].field = 1.5;
  EXPECT_FALSE(jump_counted_entropy(m.table, m.curves, m.jumps, lifts, &why));
  EXPECT_NE(why.find("curve 2 of the run is at 1.5 T"), std::string::npos) << why;
  m.curves.pop_back();
  EXPECT_FALSE(jump_counted_entropy(m.table, m.curves, m.jumps, lifts, &why));
  EXPECT_NE(why.find("lists 2 curves"), std::string::npos) << why;
}

// A first-order report's JSON has "first_order_entropy" per field (null where it is not known);
// a second-order report's has no such key, so its JSON is as before.
TEST(JumpCountedEntropy, InTheJson) {
  const Magnet m = magnet({0.5, 1, 2}, 2);
  const double lifts[] = {3.0};
  std::string why;
  const auto result = jump_counted_entropy(m.table, m.curves, m.jumps, lifts, &why);
  ASSERT_TRUE(result);
  Report report = compute_report(m.table, lifts);
  TransitionAssessment transition;
  transition.verdict = "first";
  transition.clausius_clapeyron.resize(3);
  transition.unreliable.assign(3, std::vector<bool>(m.table.temperatures.size(), false));
  transition.field_reasons.resize(3);
  transition.peak_unreliable.assign(3, false);
  transition.jump_counted.assign(result->begin(), result->end());
  transition.jump_counted[0].reset();
  report.transition = transition;
  const nlohmann::json json = report_to_json(report, "t.dat");
  EXPECT_TRUE(json["fields"][0]["first_order_entropy"].is_null());
  const nlohmann::json& e = json["fields"][2]["first_order_entropy"];
  EXPECT_NEAR(e["peak"].get<double>(), kC * 2 + kD / kS, 1e-6);
  EXPECT_EQ(e["values"].size(), m.table.temperatures.size());
  EXPECT_EQ(e["temperatures"], nlohmann::json(m.table.temperatures));
  for (const char* key : {"t_peak", "sigma", "fwhm", "rcp", "rc"}) {
    EXPECT_TRUE(e.contains(key)) << key;
  }
  report.transition->verdict = "second";
  EXPECT_FALSE(report_to_json(report, "t.dat")["fields"][2].contains("first_order_entropy"));
}

}  // namespace
}  // namespace quelvar::report
