// What the run's isotherms (isotherms.dat) tell beside the table: the Arrott plot and T_C, the
// Banerjee criterion for the order of the transition, the Curie-Weiss temperature, the critical
// exponents by the modified Arrott plot iterated with Kouvel-Fisher, the critical isotherm's delta,
// and the universal curve of -dS_M. Every figure uses the internal field (mu0 H_int, T) and the
// moment per mass M (A m^2 kg^-1); readings with H_int <= 0 or M <= 0 are passed over.
//
// The methods, with their windows (the constants below):
// - Arrott: per isotherm, the straight line M^2 = a + b H/M fitted (least squares) to its
//   high-field readings, kHighFieldShare to 1 of the highest field every isotherm reaches. T_C is
//   where the intercept a changes sign (positive below: a spontaneous moment), by linear
//   interpolation between the two isotherms around it.
// - Banerjee: any isotherm along which M^2 rises while H/M falls (by more than
//   kBanerjeeTolerance of H/M, and more than kBanerjeeNoiseMultiple times what the isotherm's own
//   noise, estimated from its second differences, could make) between two consecutive readings,
//   both above kBanerjeeLowestShare of the highest common field (below it a sample breaks into
//   domains, and a demagnetised sample's internal field is about 0 while its moment grows), has a
//   negative slope: "first". "second" when no isotherm has one, "undecided" with fewer than three
//   isotherms of three readings. All isotherms are searched, not only those near T_C: a first-order
//   transition's field-induced jump lies above T_C, where Arrott's T_C may not be found.
// - Curie-Weiss: above T_C + kCurieWeissOffset, each isotherm's zero-field susceptibility chi_0
//   from the line H/M = 1/chi_0 + c M^2 through its kCurieWeissReadings lowest-field readings;
//   then 1/chi_0 = (T - theta) / C fitted over those isotherms; mu_eff (Bohr magnetons per
//   formula unit) = sqrt(3 k_B C m_mol / (N_A mu_B^2)) when the molar mass is given.
// - Critical exponents: starting from the 3D Heisenberg values (beta 0.365, gamma 1.386) and the
//   Arrott T_C, each round fits M^(1/beta) = a + b (H/M)^(1/gamma) to each isotherm's high-field
//   readings: M_s = a^beta below T_C (a > 0), 1/chi_0 = (-a/b)^gamma above it (a < 0). Within
//   |T - T_C| <= kCriticalWindow T_C, Kouvel-Fisher's M_s / (dM_s/dT) = (T - T_C) / beta and
//   (1/chi_0) / (d(1/chi_0)/dT) = (T - T_C) / gamma (central differences between neighbouring
//   isotherms) are fitted as straight lines: their slopes give the next beta and gamma, their
//   zeros two T_C whose mean is the next T_C; until beta, gamma and T_C change by less than
//   kCriticalTolerance, at most kCriticalRounds rounds. delta is 1 / the slope of ln M against
//   ln H on the critical isotherm (ln M interpolated linearly in T at T_C between the isotherms
//   around it, over the high-field readings); Widom's delta = 1 + gamma / beta checks it, and
//   n(T_C) = 1 + (beta - 1) / (beta + gamma) is compared with the report's exponent table at the
//   row nearest T_C, at its highest field.
// - Universal curve: -dS_M(T, H) = -integral from 0 to H of dM/dT dH' on the isotherms
//   themselves (M interpolated linearly in H between the usable readings at kUniversalSteps steps
//   up to the highest common field, dM/dT by central differences between neighbouring isotherms,
//   a rectangle of the first step's slope from zero field, then the trapezoid rule in H), at
//   kUniversalFields fields evenly up to that field; each field's peak and half-maximum
//   temperatures as the report's field figures give them (field_figures.h); theta = -(T - T_pk) /
//   (T_left - T_pk) below the peak, (T - T_pk) / (T_right - T_pk) above. The collapse spread is the
//   largest difference between the fields' -dS_M / -dS_M,peak at one theta, over the theta all
//   fields cover within +-kUniversalThetaLimit. The collapse holds for second-order transitions
//   only.
// Pure: no file, clock or random draw.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/analysis/exponent.h"
#include "report/analysis/hysteresis_loss.h"
#include "report/analysis/uncertainty.h"
#include "report/inputs/isotherms_file.h"

namespace quelvar::report {

inline constexpr double kHighFieldShare = 0.3;
inline constexpr double kBanerjeeTolerance = 1e-6;
// A dip of H/M counts when it exceeds this many standard deviations of the readings' noise.
inline constexpr double kBanerjeeNoiseMultiple = 5.0;
inline constexpr double kBanerjeeLowestShare = 0.02;
inline constexpr double kCurieWeissOffset = 5.0;  // K
inline constexpr std::size_t kCurieWeissReadings = 5;
inline constexpr double kStartBeta = 0.365;
inline constexpr double kStartGamma = 1.386;
inline constexpr double kCriticalWindow = 0.035;  // of T_C
inline constexpr double kCriticalTolerance = 1e-6;
inline constexpr int kCriticalRounds = 200;
inline constexpr std::size_t kUniversalSteps = 50;
inline constexpr std::size_t kUniversalFields = 5;
inline constexpr double kUniversalThetaLimit = 2.0;

// One isotherm as a plot shows it: its readings as (x, y) and the straight line fitted to its
// high-field readings, y = intercept + slope x (absent when too few readings).
struct IsothermLine {
  double temperature = 0.0;
  std::vector<double> x, y;
  std::optional<double> intercept, slope;
};

struct ArrottResult {
  std::optional<double> tc;            // K
  std::string banerjee = "undecided";  // "first", "second" or "undecided"
  std::optional<double> negative_slope_temperature, negative_slope_field;  // K, T
  double field_low = 0.0, field_high = 0.0;  // T: the high-field window of the fits
  std::vector<IsothermLine> lines;           // M^2 against H/M
};

struct CurieWeissResult {
  std::optional<double> theta;   // K
  std::optional<double> c;       // A m^2 K kg^-1 T^-1
  std::optional<double> mu_eff;  // Bohr magnetons per formula unit, with a molar mass
  std::size_t isotherms = 0;
  double temperature_from = 0.0;  // K
};

struct CriticalResult {
  std::optional<double> tc, tc_from_ms, tc_from_chi;  // K
  std::optional<double> beta, gamma, delta;
  std::optional<double> widom_delta;  // 1 + gamma / beta
  std::optional<double> n_tc;         // 1 + (beta - 1) / (beta + gamma)
  std::optional<double> n_tc_table, n_tc_table_temperature, n_tc_table_field;
  int rounds = 0;
  bool converged = false;
  std::vector<IsothermLine> lines;  // M^(1/beta) against (H/M)^(1/gamma), the last round's
};

struct UniversalField {
  double field = 0.0;  // T
  double peak = 0.0, t_peak = 0.0, t_left = 0.0, t_right = 0.0;
  std::vector<double> theta, ratio;  // -dS_M / -dS_M,peak against theta
};

struct UniversalCurve {
  std::optional<double> collapse_spread;
  double theta_low = 0.0, theta_high = 0.0;
  std::vector<UniversalField> fields;  // those whose peak and both half maxima were found
};

// The spread of the figures over the report's samples (--samples), each the sample standard
// deviation over the samples, given only when every sample has the figure (as uncertainty.h's
// are).
struct IsothermSigmas {
  std::size_t samples = 0;
  std::optional<double> arrott_tc, critical_tc, beta, gamma, delta, theta;
};

struct IsothermAnalysis {
  std::size_t isotherms = 0;
  double t_low = 0.0, t_high = 0.0;  // K
  double common_field = 0.0;         // T: the highest internal field every isotherm reaches
  ArrottResult arrott;
  CurieWeissResult curie_weiss;
  CriticalResult critical;
  UniversalCurve universal;
  // Set when the run holds the falling branches too (isotherms_falling.dat): analyse_hysteresis's.
  std::optional<HysteresisResult> hysteresis;
  // Set when the report was sampled; `sigma_reason` says why it is not, when it could not be.
  std::optional<IsothermSigmas> sigma;
  std::string sigma_reason;
  std::vector<std::string> reasons;
};

// Adds the samples' analyses one by one, in the order of their index.
class IsothermSigmaAccumulator {
 public:
  void add(const IsothermAnalysis& sample);
  IsothermSigmas finish() const;

 private:
  std::size_t samples_ = 0;
  SampleMoments arrott_tc_, critical_tc_, beta_, gamma_, delta_, theta_;
};

// The analysis of `isotherms` (any order; of two at one temperature the first is used).
// `exponent` is the report's table of n(T, H); `molar_mass` (g/mol) gives mu_eff.
IsothermAnalysis analyse_isotherms(const std::vector<MeasuredIsotherm>& isotherms,
                                   const ExponentTable& exponent, std::optional<double> molar_mass);

}  // namespace quelvar::report
