// The isotherm analysis on closed forms whose answers are known exactly: the Landau magnet
// mu0 H = a (T - T_C) M + b M^3 (straight Arrott lines, beta 1/2, gamma 1, delta 3, theta = T_C,
// C = 1/a) and one with a negative quartic term, mu0 H = a (T - T0) M - b M^3 + c M^5, whose Arrott
// lines bend down at low field (Banerjee: first order).
#include "report/analysis/isotherm_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>

namespace quelvar::report {
namespace {

constexpr double kTc = 300.0;
constexpr double kA = 0.005;  // T kg A^-1 m^-2 K^-1
constexpr double kB = 2e-5;   // T kg^3 A^-3 m^-6

// The M > 0 with field(M) = h, by bisection (field rising with M on the branch searched).
double solve_moment(const std::function<double(double)>& field, double h, double high) {
  double low = 0.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (low + high);
    (field(mid) < h ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

// Isotherms every `step` K over tc +- span, fields 0 to 1 T in 0.02 T steps; below T_C at zero
// field the spontaneous moment.
std::vector<MeasuredIsotherm> landau_isotherms(double step = 0.5, double span = 20.0) {
  std::vector<MeasuredIsotherm> isotherms;
  for (double t = kTc - span; t <= kTc + span + 1e-9; t += step) {
    MeasuredIsotherm iso;
    iso.temperature = t;
    const auto field = [t](double m) { return kA * (t - kTc) * m + kB * m * m * m; };
    for (int k = 0; k <= 50; ++k) {
      const double h = 0.02 * k;
      double m = 0.0;
      if (h > 0.0) {
        m = solve_moment(field, h, 1e4);
      } else if (t < kTc) {
        m = std::sqrt(kA * (kTc - t) / kB);
      }
      iso.applied_field.push_back(h);
      iso.internal_field.push_back(h);
      iso.moment.push_back(m);
    }
    isotherms.push_back(std::move(iso));
  }
  return isotherms;
}

TEST(IsothermAnalysis, LandauMagnetGivesItsExactFigures) {
  // Every 0.25 K: the universal curve's narrowest peak (0.2 T) spans a few kelvin.
  const IsothermAnalysis a = analyse_isotherms(landau_isotherms(0.25), {}, std::nullopt);
  EXPECT_EQ(a.isotherms, 161u);
  EXPECT_DOUBLE_EQ(a.common_field, 1.0);
  // The Arrott lines are exact: their intercept b^-1 a (T_C - T) is linear in T.
  ASSERT_TRUE(a.arrott.tc);
  EXPECT_NEAR(*a.arrott.tc, kTc, 1e-6);
  EXPECT_EQ(a.arrott.banerjee, "second");
  ASSERT_TRUE(a.curie_weiss.theta && a.curie_weiss.c);
  EXPECT_NEAR(*a.curie_weiss.theta, kTc, 1e-6);
  EXPECT_NEAR(*a.curie_weiss.c, 1.0 / kA, 1e-6 / kA);
  EXPECT_FALSE(a.curie_weiss.mu_eff);
  const CriticalResult& c = a.critical;
  ASSERT_TRUE(c.tc && c.beta && c.gamma && c.delta);
  EXPECT_TRUE(c.converged);
  // Kouvel-Fisher takes dM_s/dT by central differences over 1 K: near T_C they round sqrt's cusp.
  EXPECT_NEAR(*c.tc, kTc, 0.2);
  EXPECT_NEAR(*c.beta, 0.5, 0.01);
  EXPECT_NEAR(*c.gamma, 1.0, 0.01);
  EXPECT_NEAR(*c.delta, 3.0, 0.05);  // the critical isotherm interpolated at c.tc
  EXPECT_NEAR(*c.widom_delta, 1.0 + *c.gamma / *c.beta, 1e-12);
  EXPECT_NEAR(*c.n_tc, 1.0 + (*c.beta - 1.0) / (*c.beta + *c.gamma), 1e-12);
  EXPECT_FALSE(c.n_tc_table);  // no exponent table given
  // The Landau magnet scales exactly: the curves collapse but for the sampling of 0.25 K.
  ASSERT_TRUE(a.universal.collapse_spread) << ::testing::PrintToString(a.reasons);
  EXPECT_LE(*a.universal.collapse_spread, 0.05);
  EXPECT_GE(a.universal.fields.size(), 2u);
  for (const UniversalField& field : a.universal.fields) {
    // -dS_M = a/2 (M(T, H)^2 - M(T, 0)^2) peaks at T_C for this magnet.
    EXPECT_NEAR(field.t_peak, kTc, 0.5) << field.field;
  }
}

// The table's n at the row nearest T_C, at its highest field with a value.
TEST(IsothermAnalysis, ComparesNWithTheTablesExponentNearestTc) {
  ExponentTable exponent;
  exponent.temperatures = {290, 299.5, 310};
  exponent.fields = {0.5, 1.0};
  exponent.n = {{1.0, 1.0}, {0.7, std::nullopt}, {1.9, 1.9}};
  const IsothermAnalysis a = analyse_isotherms(landau_isotherms(), exponent, 100.0);
  ASSERT_TRUE(a.critical.n_tc_table);
  EXPECT_EQ(*a.critical.n_tc_table, 0.7);
  EXPECT_EQ(*a.critical.n_tc_table_temperature, 299.5);
  EXPECT_EQ(*a.critical.n_tc_table_field, 0.5);
  // mu_eff = sqrt(3 k_B C m_mol / (N_A mu_B^2)) with C = 1/a and 100 g/mol.
  ASSERT_TRUE(a.curie_weiss.mu_eff);
  EXPECT_NEAR(*a.curie_weiss.mu_eff,
              std::sqrt(3 * 1.380649e-23 / kA * 0.1 /
                        (6.02214076e23 * 9.2740100783e-24 * 9.2740100783e-24)),
              1e-6);
}

// Gaussian noise of `share` of the largest moment on every reading but the zero-field ones, drawn
// by Box-Muller from the engine-independent mt19937 stream (the same draws on every platform).
std::vector<MeasuredIsotherm> with_noise(std::vector<MeasuredIsotherm> isotherms, double share,
                                         std::uint32_t seed) {
  double largest = 0.0;
  for (const MeasuredIsotherm& iso : isotherms) {
    for (double m : iso.moment) largest = std::max(largest, m);
  }
  std::mt19937 draws(seed);
  const auto uniform = [&] { return (static_cast<double>(draws()) + 0.5) / 4294967296.0; };
  for (MeasuredIsotherm& iso : isotherms) {
    for (std::size_t k = 0; k < iso.moment.size(); ++k) {
      if (iso.applied_field[k] == 0.0) continue;
      const double gauss =
          std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * std::numbers::pi * uniform());
      iso.moment[k] += share * largest * gauss;
    }
  }
  return isotherms;
}

// A noisy second-order magnet is not called first by the dips its noise makes in H/M, while a
// first-order magnet's dip stands out of the same noise.
TEST(IsothermAnalysis, BanerjeeLooksPastTheNoise) {
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    const IsothermAnalysis noisy =
        analyse_isotherms(with_noise(landau_isotherms(), 1e-3, seed), {}, std::nullopt);
    EXPECT_EQ(noisy.arrott.banerjee, "second") << "seed " << seed;
  }
}

std::vector<MeasuredIsotherm> negative_quartic_isotherms() {
  // Above T0 by enough that H rises with M everywhere: a (T - T0) > 9 b^2 / (20 c).
  constexpr double a = 0.002, b = 2e-5, c = 1e-8, t0 = 300.0;
  std::vector<MeasuredIsotherm> isotherms;
  for (double t = 310.0; t <= 325.0; t += 1.0) {
    MeasuredIsotherm iso;
    iso.temperature = t;
    const auto field = [&](double m) {
      return a * (t - t0) * m - b * m * m * m + c * std::pow(m, 5);
    };
    for (int k = 0; k <= 50; ++k) {
      const double h = 0.02 * k;
      iso.applied_field.push_back(h);
      iso.internal_field.push_back(h);
      iso.moment.push_back(h > 0 ? solve_moment(field, h, 1e3) : 0.0);
    }
    isotherms.push_back(std::move(iso));
  }
  return isotherms;
}

TEST(IsothermAnalysis, NegativeQuarticTermIsFirstOrderByBanerjee) {
  const IsothermAnalysis analysis =
      analyse_isotherms(negative_quartic_isotherms(), {}, std::nullopt);
  EXPECT_EQ(analysis.arrott.banerjee, "first");
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    const IsothermAnalysis noisy =
        analyse_isotherms(with_noise(negative_quartic_isotherms(), 1e-3, seed), {}, std::nullopt);
    EXPECT_EQ(noisy.arrott.banerjee, "first") << "seed " << seed;
  }
  ASSERT_TRUE(analysis.arrott.negative_slope_temperature);
  EXPECT_NE(analysis.reasons.front().find("negative slope"), std::string::npos)
      << analysis.reasons.front();
}

TEST(IsothermAnalysis, TooFewIsothermsSayWhy) {
  std::vector<MeasuredIsotherm> isotherms = landau_isotherms();
  isotherms.resize(2);
  const IsothermAnalysis a = analyse_isotherms(isotherms, {}, std::nullopt);
  EXPECT_EQ(a.isotherms, 2u);
  EXPECT_FALSE(a.arrott.tc);
  EXPECT_EQ(a.arrott.banerjee, "undecided");
  ASSERT_EQ(a.reasons.size(), 1u);
  EXPECT_NE(a.reasons[0].find("fewer than three isotherms"), std::string::npos);
}

// Isotherms all above T_C: no Arrott T_C, and what needs it says so.
TEST(IsothermAnalysis, NoTcWithinTheIsothermsIsAReasonNotAGuess) {
  std::vector<MeasuredIsotherm> isotherms = landau_isotherms();
  isotherms.erase(isotherms.begin(), isotherms.begin() + 50);  // 305 K and up
  const IsothermAnalysis a = analyse_isotherms(isotherms, {}, std::nullopt);
  EXPECT_FALSE(a.arrott.tc);
  EXPECT_FALSE(a.critical.beta);
  EXPECT_EQ(a.arrott.banerjee, "second");
  std::string all;
  for (const std::string& reason : a.reasons) all += reason + "\n";
  EXPECT_NE(all.find("T_C is not within the isotherms"), std::string::npos) << all;
  EXPECT_NE(all.find("no Arrott T_C to start from"), std::string::npos) << all;
}

}  // namespace
}  // namespace quelvar::report
