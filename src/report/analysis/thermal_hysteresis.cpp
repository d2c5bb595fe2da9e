/*
 * Pairs warming jumps with cooling jumps at matching fields and derives, for each pair, the width,
 * the midpoint T_t and an entropy estimate between both directions' Clausius-Clapeyron values. The
 * cooling curves are first reduced to jumps sorted by field. Each direction's values are computed
 * once over its whole line, and pairing then looks them up by index.
 */
#include "report/analysis/thermal_hysteresis.h"

#include <algorithm>
#include <cmath>

namespace quelvar::report {
namespace {

// The two directions' mean fields at one nominal field differ by the field reading's jitter.
constexpr double kPairingTolerance = 0.01;

// Each direction's Clausius-Clapeyron values at its jumps, where T_t(B) moves with the jump's
// sense (a value against it is no bound of anything).
std::vector<std::optional<ClausiusClapeyron>> along_one_direction(
    const std::vector<FieldJump>& jumps) {
  std::vector<std::optional<ClausiusClapeyron>> values(jumps.size());
  // A line through fewer than two fields has no slope, so every entry stays empty.
  if (jumps.size() < 2) return values;
  const TransitionLine line(jumps);
  for (std::size_t k = 0; k < jumps.size(); ++k) {
    std::optional<ClausiusClapeyron> cc = clausius_clapeyron_at(line, jumps[k]);
    // Only a positive ds is kept: a value whose slope runs against the jump's sense bounds
    // nothing.
    if (cc && cc->ds > 0.0) values[k] = cc;
  }
  return values;
}

}  // namespace

ThermalHysteresis thermal_hysteresis(const std::vector<FieldJump>& run,
                                     const std::vector<companion::CurveTransition>& cooling,
                                     double field_match) {
  ThermalHysteresis result;
  // Each direction's T_t(B) over all its jumps, as the run's own Clausius-Clapeyron values are.
  std::vector<FieldJump> cooling_jumps;
  for (const companion::CurveTransition& curve : cooling) {
    // The leading 0 fills the column slot, which is never read from the cooling side.
    if (curve.jump) cooling_jumps.push_back({0, curve.field, *curve.jump});
  }
  std::sort(cooling_jumps.begin(), cooling_jumps.end(),
            [](const FieldJump& a, const FieldJump& b) { return a.field < b.field; });
  const auto warming_values = along_one_direction(run);
  const auto cooling_values = along_one_direction(cooling_jumps);
  for (std::size_t k = 0; k < run.size(); ++k) {
    // Example: at 5 T with field_match 0.02 the tolerance is max(0.02, 0.05) = 0.05 T. The first
    // cooling jump within it is taken, which is the lowest such field because the list is sorted.
    const double tolerance = std::max(field_match, kPairingTolerance * run[k].field);
    const auto match = std::find_if(
        cooling_jumps.begin(), cooling_jumps.end(),
        [&](const FieldJump& jump) { return std::fabs(jump.field - run[k].field) <= tolerance; });
    if (match == cooling_jumps.end()) continue;
    FieldHysteresis h;
    h.column = run[k].column;
    h.field = run[k].field;
    h.warming = run[k].jump;
    h.cooling = match->jump;
    h.width = h.warming.temperature - h.cooling.temperature;
    h.midpoint = 0.5 * (h.warming.temperature + h.cooling.temperature);
    // Example: width 2 K and sigmas 0.3 and 0.4 K give noise 0.25 K and midpoint_sigma = hypot(1,
    // 0.25) ≈ 1.03 K.
    const double noise = 0.5 * std::hypot(h.warming.temperature_sigma, h.cooling.temperature_sigma);
    h.midpoint_sigma = std::hypot(0.5 * h.width, noise);
    h.warming_clausius_clapeyron = warming_values[k];
    h.cooling_clausius_clapeyron =
        cooling_values[static_cast<std::size_t>(match - cooling_jumps.begin())];
    if (h.warming_clausius_clapeyron && h.cooling_clausius_clapeyron) {
      const ClausiusClapeyron &w = *h.warming_clausius_clapeyron,
                              &c = *h.cooling_clausius_clapeyron;
      h.entropy_estimate = 0.5 * (w.ds + c.ds);
      h.entropy_sigma = std::hypot(0.5 * std::fabs(w.ds - c.ds),
                                   std::max(w.sigma.value_or(0.0), c.sigma.value_or(0.0)));
    }
    result.fields.push_back(h);
  }
  if (result.fields.empty()) {
    result.reason =
        "no field has a jump in both directions: the thermal hysteresis needs the warming and the "
        "cooling T_t at one field";
  }
  return result;
}

}  // namespace quelvar::report
