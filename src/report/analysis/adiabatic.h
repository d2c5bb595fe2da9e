// The adiabatic temperature change dT_ad(T, H) from the zero-field heat capacity and the table of
// -dS_M, by the entropy-curve method:
//   S(T, 0) - S(T0, 0) = integral from T0 to T of C_p(T', 0) / T' dT'   (T0: the first C_p point)
//   S(T, H) = S(T, 0) - (-dS_M(T, H))
//   dT_ad(T, H) = T' - T where S(T', H) = S(T, 0).
// Only differences of entropy enter, so no absolute entropy is needed. C_p is taken as straight
// between its points (so C_p / T integrates exactly: a ln(T2/T1) + b (T2 - T1)), -dS_M as straight
// between the table's rows. The root is searched from T in the direction -dS_M points (upward
// for a positive one), segment by segment between the breakpoints of both curves, and refined by
// bisection within the first segment where S(T', H) - S(T, 0) changes sign: a jump of C_p at a
// transition (a steep segment) does not disturb it. Nothing is extrapolated: dT_ad is given only
// where T lies within the heat capacity's range and T' within both the heat capacity's and the
// table's; elsewhere it is empty, and `reasons` says why, once per cause and field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/analysis/uncertainty.h"
#include "report/inputs/table_file.h"

namespace quelvar::report {

// The zero-field heat capacity per mass: temperatures (K, increasing), C_p and its standard error
// (J kg^-1 K^-1; the error 0 where unknown).
struct HeatCapacity {
  std::vector<double> temperatures;
  std::vector<double> values;
  std::vector<double> sigmas;
};

// S(T, 0) - S(T0, 0) in J kg^-1 K^-1 for T within the heat capacity's range.
class ZeroFieldEntropy {
 public:
  explicit ZeroFieldEntropy(const HeatCapacity& heat_capacity);
  double at(double temperature) const;

 private:
  const HeatCapacity& heat_capacity_;
  std::vector<double> cumulative_;  // the integral up to each point
};

struct AdiabaticChange {
  std::vector<double> temperatures;  // the table's
  std::vector<double> fields;        // the table's, T
  // dt_ad[r][f] in K, indexed [temperature][field]; empty where it is not known.
  std::vector<std::vector<std::optional<double>>> dt_ad;
  std::vector<std::string> reasons;
};

AdiabaticChange compute_adiabatic_change(const ResultTable& table,
                                         const HeatCapacity& heat_capacity);

// Per field: the largest dT_ad and its table temperature; empty when no cell of the field is known.
struct AdiabaticPeak {
  std::optional<double> value;
  std::optional<double> temperature;
};
std::vector<AdiabaticPeak> adiabatic_peaks(const AdiabaticChange& change);

// What a report holds of the adiabatic temperature change: where C_p came from, the curve, dT_ad
// and its peaks; with --samples, sigma of every cell ([temperature][field]) and of each peak.
struct AdiabaticReport {
  std::string cp_source;
  HeatCapacity heat_capacity;
  AdiabaticChange change;
  std::vector<AdiabaticPeak> peaks;
  std::optional<std::vector<std::vector<std::optional<double>>>> sigma;
  std::vector<std::optional<double>> peak_sigma;
};

AdiabaticReport compute_adiabatic_report(const ResultTable& table, HeatCapacity heat_capacity,
                                         std::string cp_source);

// What sigma of dT_ad covers besides the moments' noise, said in the summary and the JSON.
inline constexpr const char* kAdiabaticSigmaNote =
    "sigma of dT_ad also covers the heat capacity's errors: each sample draws every C_p point "
    "from its sigma column, independently";

// The note that goes with every dT_ad: it inherits the first stretch's error of -dS_M.
inline constexpr const char* kAdiabaticFirstStretchNote =
    "dT_ad carries the error of -dS_M's first stretch (see the peak interval): -dS_M is too low "
    "near the transition and too high above it, where T + dT_ad lies, so dT_ad near its peak may "
    "err either way; a curve at a lower first field reduces this";

}  // namespace quelvar::report
