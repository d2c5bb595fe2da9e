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
#include <functional>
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

// An entropy step that C_p does not hold: the latent heat of a first-order transition that a
// relaxation calorimeter misses, added to S(T, 0) at its temperature.
struct EntropyStep {
  double temperature = 0.0;  // K
  double entropy = 0.0;      // J kg^-1 K^-1
};

// S(T, 0) - S(T0, 0) in J kg^-1 K^-1 for T within the heat capacity's range, with the step (from
// its temperature on) when there is one.
class ZeroFieldEntropy {
 public:
  explicit ZeroFieldEntropy(const HeatCapacity& heat_capacity,
                            std::optional<EntropyStep> step = std::nullopt);
  double at(double temperature) const;

 private:
  const HeatCapacity& heat_capacity_;
  std::vector<double> cumulative_;  // the integral up to each point
  std::optional<EntropyStep> step_;
};

struct AdiabaticChange {
  std::vector<double> temperatures;  // the table's
  std::vector<double> fields;        // the table's, T
  // dt_ad[r][f] in K, indexed [temperature][field]; empty where it is not known.
  std::vector<std::vector<std::optional<double>>> dt_ad;
  std::vector<std::string> reasons;
  // Per field, the cells that are no result because -dS_M is not known on their span (only with
  // AdiabaticAdjustments; else empty).
  std::vector<std::size_t> unknown_cells;
};

// What a first-order transition changes in the computation: the latent heat's step of S(T, 0),
// and the cells of -dS_M that are not known ([field][row]); a dT_ad whose span from T to
// T + dT_ad meets one (or starts at one) is no result, and `unknown_reason` says why, per field.
struct AdiabaticAdjustments {
  std::optional<EntropyStep> step;
  // Added to the table's -dS_M between its rows, which then hold the rest: a part with jumps that
  // straight lines between the rows would smear (the jump's part of a first-order magnet's), and
  // the temperatures where it jumps, at which the root search stops.
  std::function<double(std::size_t field, double temperature)> jump_part;
  std::vector<double> jump_temperatures;
  std::vector<std::vector<bool>> unknown;
  std::string unknown_reason;
};

AdiabaticChange compute_adiabatic_change(const ResultTable& table,
                                         const HeatCapacity& heat_capacity,
                                         const AdiabaticAdjustments* adjustments = nullptr);

// Per field: the largest dT_ad and its table temperature; empty when no cell of the field is known.
struct AdiabaticPeak {
  std::optional<double> value;
  std::optional<double> temperature;
};
std::vector<AdiabaticPeak> adiabatic_peaks(const AdiabaticChange& change);

// The latent heat of a first-order transition at zero field and what the calorimeter's C_p holds
// of it (first_order_adiabatic.h).
struct LatentHeat {
  bool added = false;         // added to S(T, 0) at t_transition
  double t_transition = 0.0;  // T_t(0), K
  double entropy = 0.0;      // the jump's entropy at zero field by Clausius-Clapeyron, J kg^-1 K^-1
  double latent_heat = 0.0;  // t_transition x entropy, J kg^-1
  double cp_entropy = 0.0;   // C_p's excess over its baseline across T_t(0), as entropy
  double cp_window = 0.0;    // K: that excess is taken over T_t(0) +- cp_window
};

// What a report holds of the adiabatic temperature change: where C_p came from, the curve, dT_ad
// and its peaks; with --samples, sigma of every cell ([temperature][field]) and of each peak. For a
// first-order transition, `latent_heat` (set when -dS_M is the jump-counted curve).
struct AdiabaticReport {
  std::optional<LatentHeat> latent_heat;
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
