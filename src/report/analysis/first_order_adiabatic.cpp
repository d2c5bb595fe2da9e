/*
 * Recomputes an adiabatic report's dT_ad when the transition verdict is first order.
 * apply_first_order_adiabatic fits T_t(B) through the field jumps, derives the zero-field jump
 * entropy, and asks cp_excess_entropy whether C_p already holds it. It then builds a copy of the
 * table from the jump-counted curves minus their jump part and passes it, with
 * AdiabaticAdjustments, to compute_adiabatic_change. When any step cannot be taken,
 * mark_transition_window instead recomputes from the engine's table, with the cells near the
 * transition marked unknown. Both paths then drop peaks in fields that have unknown cells, and
 * discard the sigma over samples.
 */
#include "report/analysis/first_order_adiabatic.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "report/analysis/jump_counted_entropy.h"
#include "report/analysis/transition_line.h"

namespace quelvar::report {
namespace {

// C_p straight between its points (within range).
double cp_at(const HeatCapacity& cp, double t) {
  const auto& x = cp.temperatures;
  const auto upper = std::upper_bound(x.begin(), x.end(), t);
  std::size_t i = static_cast<std::size_t>(upper - x.begin());
  // The index is clamped to [0, size - 2], so a t outside the points extends the first or last
  // segment. For example, a t below the first point gives upper_bound 0 and i = 0. A t at the last
  // point gives size - 1, clamped to size - 2. At least two points are needed.
  i = std::min(i == 0 ? 0 : i - 1, x.size() - 2);
  return cp.values[i] + (cp.values[i + 1] - cp.values[i]) * (t - x[i]) / (x[i + 1] - x[i]);
}

// C_p's excess over a straight baseline across t0 +- window, as entropy; empty when C_p does not
// reach a window beyond it on both sides with two points each.
std::optional<double> cp_excess_entropy(const HeatCapacity& cp, double t0, double window) {
  const auto& t = cp.temperatures;
  // Four points are the least that can give two on each side.
  if (t.size() < 4 || t.front() > t0 - window || t.back() < t0 + window) return std::nullopt;
  double n = 0.0, sum_t = 0.0, sum_c = 0.0, sum_tt = 0.0, sum_tc = 0.0;
  std::size_t below = 0, above = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const double d = t[k] - t0;
    // Only points between one and four windows from t0 enter the baseline fit; with a 2 K window,
    // that is |d| from 2 K to 8 K.
    if (std::fabs(d) < window || std::fabs(d) > 4.0 * window) continue;
    (d < 0 ? below : above) += 1;
    n += 1.0;
    sum_t += d;
    sum_c += cp.values[k];
    sum_tt += d * d;
    sum_tc += d * cp.values[k];
  }
  if (below < 2 || above < 2) return std::nullopt;
  // This is an ordinary least-squares line in d = t - t0, so the intercept is the baseline's value
  // at t0.
  const double slope = (sum_tc - sum_t * sum_c / n) / (sum_tt - sum_t * sum_t / n);
  const double intercept = sum_c / n - slope * sum_t / n;
  // The integral by the midpoint rule on steps far finer than C_p's points.
  constexpr int kSteps = 2000;
  // With a 2 K window the step is 4 / 2000 = 0.002 K.
  const double h = 2.0 * window / kSteps;
  double excess = 0.0;
  for (int k = 0; k < kSteps; ++k) {
    const double temperature = t0 - window + (k + 0.5) * h;
    const double baseline = intercept + slope * (temperature - t0);
    // Dividing by temperature turns excess heat capacity into entropy, since dS = C / T dT.
    excess += (cp_at(cp, temperature) - baseline) / temperature * h;
  }
  return excess;
}

double median_spacing(const std::vector<double>& t) {
  std::vector<double> gaps;
  for (std::size_t k = 1; k < t.size(); ++k) gaps.push_back(t[k] - t[k - 1]);
  if (gaps.empty()) return 0.0;
  // With an even count this takes the upper middle; gaps {1, 2, 3, 4} give index 2, that is 3.
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                   gaps.end());
  return gaps[gaps.size() / 2];
}

// The dT_ad sigma over samples was of the engine's table: it does not hold for the recomputed one.
void drop_sigma(AdiabaticReport& adiabatic) {
  if (!adiabatic.sigma) return;
  adiabatic.sigma.reset();
  adiabatic.peak_sigma.clear();
  adiabatic.change.reasons.push_back(
      "no sigma of dT_ad: the samples were of the engine's table, not of the jump-counted -dS_M "
      "it is computed from here");
}

// A field whose cells near the transition are no result may have its peak among them: the largest
// of the others is not given as the peak.
void drop_peaks_among_unknown(AdiabaticReport& adiabatic) {
  const AdiabaticChange& change = adiabatic.change;
  std::vector<std::string> dropped;
  // The loop is bounded by both sizes, so a shorter peaks list is not read past its end.
  for (std::size_t f = 0; f < change.unknown_cells.size() && f < adiabatic.peaks.size(); ++f) {
    if (change.unknown_cells[f] == 0 || !adiabatic.peaks[f].value) continue;
    adiabatic.peaks[f] = AdiabaticPeak{};
    dropped.push_back(fmt::format("{:g}", change.fields[f]));
  }
  if (dropped.empty()) return;
  adiabatic.change.reasons.push_back(fmt::format(
      "no peak of dT_ad at {} T: it may lie among the cells that are no result near the transition",
      fmt::join(dropped, ", ")));
}

// The fallback: the cells whose span meets the transition's window are no result.
void mark_transition_window(const ResultTable& table, const TransitionAssessment& transition,
                            AdiabaticReport& adiabatic, const std::string& why) {
  const auto& jumps = transition.field_jumps;
  const std::size_t rows = table.temperatures.size();
  if (rows < 2) return;
  double low = 0.0, high = 0.0;
  // With two jumps or more, the window reaches down to the fitted line's zero-field temperature
  // when that lies below the first jump.
  if (jumps.size() >= 2) {
    const TransitionLine line(jumps);
    low = std::min(line.along(0.0), jumps.front().jump.temperature);
    high = low;
  } else if (!jumps.empty()) {
    low = high = jumps.front().jump.temperature;
  } else if (transition.t_n_max) {
    low = high = *transition.t_n_max;
  } else {
    return;
  }
  for (const FieldJump& j : jumps) {
    low = std::min(low, j.jump.temperature);
    high = std::max(high, j.jump.temperature);
  }
  // The mean row spacing widens the window by one row on each side. The reason text subtracts it
  // again, so it reports the unwidened interval.
  const double row_step =
      (table.temperatures.back() - table.temperatures.front()) / static_cast<double>(rows - 1);
  low -= row_step;
  high += row_step;
  AdiabaticAdjustments adjustments;
  adjustments.unknown.assign(table.fields.size(), std::vector<bool>(rows, false));
  for (std::size_t f = 0; f < table.fields.size(); ++f) {
    for (std::size_t r = 0; r < rows; ++r) {
      const double t = table.temperatures[r];
      adjustments.unknown[f][r] = t >= low && t <= high;
    }
  }
  adjustments.unknown_reason =
      fmt::format("a first-order transition lies between {:.2f} K and {:.2f} K, and {}",
                  low + row_step, high - row_step, why);
  // This recomputes from the engine's own table, not from a jump-counted one; only the marked
  // cells change.
  adiabatic.change = compute_adiabatic_change(table, adiabatic.heat_capacity, &adjustments);
  adiabatic.peaks = adiabatic_peaks(adiabatic.change);
  drop_peaks_among_unknown(adiabatic);
  drop_sigma(adiabatic);
}

}  // namespace

void apply_first_order_adiabatic(const ResultTable& table, const TransitionAssessment& transition,
                                 AdiabaticReport& adiabatic) {
  // The verdict is compared as a string; any verdict other than "first" leaves the report
  // untouched.
  if (transition.verdict != "first") return;
  const std::size_t fields = table.fields.size(), rows = table.temperatures.size();
  // The full path needs jumps at two fields and one jump-counted slot per table field.
  if (transition.field_jumps.size() < 2 || transition.jump_counted.size() != fields) {
    mark_transition_window(
        table, transition, adiabatic,
        "the latent heat C_p may miss and the jump-counted -dS_M need T_t(B) from jumps at two "
        "fields or more and the run's curves");
    return;
  }
  const TransitionLine line(transition.field_jumps);
  LatentHeat latent;
  latent.t_transition = line.along(0.0);
  const double slope = line.slope_along(0.0);
  // Clausius-Clapeyron gives dS = dM / (dT_t/dB). A zero slope yields 0, and a NaN also fails the
  // positivity test below, so both cases fall back.
  latent.entropy = slope != 0.0 ? transition.field_jumps.front().jump.dm / slope : 0.0;
  if (!(latent.entropy > 0.0)) {
    mark_transition_window(table, transition, adiabatic,
                           "dM and the slope of T_t(B) at zero field do not give the jump a "
                           "positive entropy");
    return;
  }
  latent.latent_heat = latent.t_transition * latent.entropy;
  // For example, a median C_p spacing of 1.5 K gives a window of max(2, 3) = 3 K.
  latent.cp_window =
      std::max(kLatentWindow, 2.0 * median_spacing(adiabatic.heat_capacity.temperatures));
  const std::optional<double> held =
      cp_excess_entropy(adiabatic.heat_capacity, latent.t_transition, latent.cp_window);
  if (!held) {
    mark_transition_window(
        table, transition, adiabatic,
        fmt::format("the heat capacity does not reach {:g} K beyond T_t(0) = {:.2f} K on both "
                    "sides, so whether it holds the latent heat is not known",
                    4.0 * latent.cp_window, latent.t_transition));
    return;
  }
  latent.cp_entropy = *held;
  // Latent heat is added only when C_p holds less than kLatentHeldShare of the jump's entropy.
  latent.added = latent.cp_entropy < kLatentHeldShare * latent.entropy;

  // -dS_M: the jump-counted curve; its unknown cells.
  ResultTable counted = table;
  AdiabaticAdjustments adjustments;
  // Every cell starts unknown. Only rows where a jump-counted value exists become known, so a
  // field with no usable curve stays unknown throughout.
  adjustments.unknown.assign(fields, std::vector<bool>(rows, true));
  for (std::size_t f = 0; f < fields; ++f) {
    const auto& curve = transition.jump_counted[f];
    if (!curve || curve->values.size() != rows) continue;
    // The rows hold the continuous part; the jump's part, which steps at T_t(0) and T_t(B), is
    // added between them exactly.
    for (std::size_t r = 0; r < rows; ++r) {
      if (!curve->values[r]) continue;
      // Subtracting the jump part leaves the continuous part in the table. jump_part restores the
      // step exactly between rows.
      counted.columns[f][r] =
          *curve->values[r] -
          jump_entropy(transition.field_jumps, line, table.fields[f], table.temperatures[r]);
      adjustments.unknown[f][r] = false;
    }
    adjustments.jump_temperatures.push_back(
        line.along(std::min(table.fields[f], transition.field_jumps.back().field)));
  }
  // This captures `line`, a local, by reference, so it must not be called after this function
  // returns.
  adjustments.jump_part = [&transition, &line, &table](std::size_t f, double t) {
    return jump_entropy(transition.field_jumps, line, table.fields[f], t);
  };
  adjustments.unknown_reason =
      "the jump-counted -dS_M is not known between T and T + dT_ad (see first_order_entropy)";
  // The entropy step goes into S(T, 0) at T_t(0) only when C_p was found to miss the latent heat.
  if (latent.added) adjustments.step = EntropyStep{latent.t_transition, latent.entropy};
  adiabatic.change = compute_adiabatic_change(counted, adiabatic.heat_capacity, &adjustments);
  adiabatic.peaks = adiabatic_peaks(adiabatic.change);
  drop_peaks_among_unknown(adiabatic);
  // Inserted at the front, so the first-order explanation leads the change's reasons.
  adiabatic.change.reasons.insert(
      adiabatic.change.reasons.begin(),
      latent.added
          ? fmt::format("first-order transition: the heat capacity holds {:.2f} J/kg/K across "
                        "T_t(0) = {:.2f} K +- {:g} K, short of the jump's {:.2f} J/kg/K "
                        "(Clausius-Clapeyron at zero field), as a relaxation calorimeter's does: "
                        "the latent heat {:.0f} J/kg is added to S(T, 0) at T_t(0), and dT_ad is "
                        "computed across the jump from the jump-counted -dS_M",
                        latent.cp_entropy, latent.t_transition, latent.cp_window, latent.entropy,
                        latent.latent_heat)
          : fmt::format("first-order transition: the heat capacity holds {:.2f} J/kg/K across "
                        "T_t(0) = {:.2f} K +- {:g} K, the jump's {:.2f} J/kg/K (Clausius-Clapeyron "
                        "at zero field) or more: no latent heat is added; dT_ad is computed from "
                        "the jump-counted -dS_M",
                        latent.cp_entropy, latent.t_transition, latent.cp_window, latent.entropy));
  adiabatic.latent_heat = latent;
  // The sigma is dropped after the recomputation, so its reason is appended to the new change's
  // reasons.
  drop_sigma(adiabatic);
}

}  // namespace quelvar::report
