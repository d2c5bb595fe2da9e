#include "report/analysis/adiabatic.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quelvar::report {
namespace {

// The integral of C/T from t1 to t with C straight from (t1, c1) to (t2, c2): C = a + b T, so the
// integral is a ln(t / t1) + b (t - t1).
double straight_integral(double t1, double c1, double t2, double c2, double t) {
  const double slope = (c2 - c1) / (t2 - t1);
  const double intercept = c1 - slope * t1;
  return intercept * std::log(t / t1) + slope * (t - t1);
}

// The index i of the interval [x[i], x[i+1]] holding `value` (x increasing, value within range).
std::size_t interval_of(const std::vector<double>& x, double value) {
  const auto upper = std::upper_bound(x.begin(), x.end(), value);
  const std::size_t after = static_cast<std::size_t>(upper - x.begin());
  return std::min(after == 0 ? 0 : after - 1, x.size() - 2);
}

// -dS_M of one column, straight between the table's rows.
double column_at(const ResultTable& table, std::size_t field, double temperature) {
  const std::size_t i = interval_of(table.temperatures, temperature);
  const double t1 = table.temperatures[i], t2 = table.temperatures[i + 1];
  const double y1 = table.columns[field][i], y2 = table.columns[field][i + 1];
  return y1 + (y2 - y1) * (temperature - t1) / (t2 - t1);
}

// The first T' from `temperature` in the direction given where `excess` changes sign, searched
// segment by segment between the breakpoints within [low, high] and refined by bisection; empty
// when it changes sign nowhere there (or only outside [low, high], between T and the range).
template <typename Excess>
std::optional<double> search_root(const Excess& excess, double temperature, bool upward, double low,
                                  double high, const std::vector<double>& breakpoints) {
  if (upward ? temperature > high : temperature < low) return std::nullopt;
  std::vector<double> stops = {std::clamp(temperature, low, high)};
  if (upward) {
    for (const double t : breakpoints)
      if (t > stops.front()) stops.push_back(t);
  } else {
    for (auto t = breakpoints.rbegin(); t != breakpoints.rend(); ++t)
      if (*t < stops.front()) stops.push_back(*t);
  }
  double from = stops.front(), excess_from = excess(from);
  // Started at the range's edge: the sign must still be the one at T, else the root lies between.
  if ((excess_from < 0.0) != upward) return std::nullopt;
  for (std::size_t k = 1; k < stops.size(); ++k) {
    const double to = stops[k], excess_to = excess(to);
    if ((excess_to < 0.0) == (excess_from < 0.0) && excess_to != 0.0) {
      from = to;
      excess_from = excess_to;
      continue;
    }
    double a = from, b = to, fa = excess_from;
    for (int step = 0; step < 200; ++step) {
      const double mid = 0.5 * (a + b);
      if (mid == a || mid == b) break;
      const double fm = excess(mid);
      if ((fm < 0.0) == (fa < 0.0)) {
        a = mid;
        fa = fm;
      } else {
        b = mid;
      }
    }
    return 0.5 * (a + b);
  }
  return std::nullopt;
}

}  // namespace

ZeroFieldEntropy::ZeroFieldEntropy(const HeatCapacity& heat_capacity,
                                   std::optional<EntropyStep> step)
    : heat_capacity_(heat_capacity), step_(step) {
  const auto& t = heat_capacity.temperatures;
  const auto& c = heat_capacity.values;
  cumulative_.assign(t.size(), 0.0);
  for (std::size_t i = 1; i < t.size(); ++i)
    cumulative_[i] = cumulative_[i - 1] + straight_integral(t[i - 1], c[i - 1], t[i], c[i], t[i]);
}

double ZeroFieldEntropy::at(double temperature) const {
  const auto& t = heat_capacity_.temperatures;
  const auto& c = heat_capacity_.values;
  const std::size_t i = interval_of(t, temperature);
  const double latent = step_ && temperature >= step_->temperature ? step_->entropy : 0.0;
  return cumulative_[i] + straight_integral(t[i], c[i], t[i + 1], c[i + 1], temperature) + latent;
}

AdiabaticChange compute_adiabatic_change(const ResultTable& table,
                                         const HeatCapacity& heat_capacity,
                                         const AdiabaticAdjustments* adjustments) {
  AdiabaticChange change;
  change.temperatures = table.temperatures;
  change.fields = table.fields;
  const std::size_t rows = table.temperatures.size(), fields = table.fields.size();
  change.dt_ad.assign(rows, std::vector<std::optional<double>>(fields));
  if (heat_capacity.temperatures.size() < 2 || rows < 2) return change;

  const ZeroFieldEntropy zero_field(heat_capacity,
                                    adjustments ? adjustments->step : std::optional<EntropyStep>());
  const double cp_low = heat_capacity.temperatures.front();
  const double cp_high = heat_capacity.temperatures.back();
  // Where T' may lie: within both curves.
  const double low = std::max(cp_low, table.temperatures.front());
  const double high = std::min(cp_high, table.temperatures.back());
  // The breakpoints of S(T', H) within that range: between two neighbours it is smooth.
  std::vector<double> breakpoints;
  for (const double t : heat_capacity.temperatures)
    if (t >= low && t <= high) breakpoints.push_back(t);
  for (const double t : table.temperatures)
    if (t >= low && t <= high) breakpoints.push_back(t);
  if (adjustments) {
    std::vector<double> jumps = adjustments->jump_temperatures;
    if (adjustments->step) jumps.push_back(adjustments->step->temperature);
    for (const double t : jumps)
      if (t >= low && t <= high) breakpoints.push_back(t);
  }
  std::sort(breakpoints.begin(), breakpoints.end());
  breakpoints.erase(std::unique(breakpoints.begin(), breakpoints.end()), breakpoints.end());

  std::size_t outside_heat_capacity = 0;
  // A cell of -dS_M that is not known at or between the rows that hold T and T'.
  const auto meets_unknown = [&](std::size_t f, double from, double to) {
    if (!adjustments || f >= adjustments->unknown.size()) return false;
    const double a = std::min(from, to), b = std::max(from, to);
    const std::size_t first = interval_of(table.temperatures, a);
    const std::size_t last = std::min(interval_of(table.temperatures, b) + 1, rows - 1);
    for (std::size_t r = first; r <= last; ++r) {
      if (adjustments->unknown[f][r]) return true;
    }
    return false;
  };
  for (std::size_t f = 0; f < fields; ++f) {
    std::size_t beyond = 0, unknown = 0;
    double first_beyond = 0.0, first_unknown = 0.0, last_unknown = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
      const double temperature = table.temperatures[r];
      if (temperature < cp_low || temperature > cp_high) {
        if (f == 0) ++outside_heat_capacity;
        continue;
      }
      const double target = zero_field.at(temperature);
      const auto excess = [&](double t) {
        const double jump =
            adjustments && adjustments->jump_part ? adjustments->jump_part(f, t) : 0.0;
        return zero_field.at(t) - column_at(table, f, t) - jump - target;
      };
      const double at_start =
          table.columns[f][r] +
          (adjustments && adjustments->jump_part ? adjustments->jump_part(f, temperature) : 0.0);
      if (meets_unknown(f, temperature, temperature)) {
        if (unknown++ == 0) first_unknown = temperature;
        last_unknown = temperature;
        continue;
      }
      if (at_start == 0.0) {
        change.dt_ad[r][f] = 0.0;
        continue;
      }
      // S(T', H) - S(T, 0) is below zero at T' = T when -dS_M is positive: the root lies above.
      const bool upward = at_start > 0.0;
      const std::optional<double> root =
          search_root(excess, temperature, upward, low, high, breakpoints);
      if (root && meets_unknown(f, temperature, *root)) {
        if (unknown++ == 0) first_unknown = temperature;
        last_unknown = temperature;
      } else if (root) {
        change.dt_ad[r][f] = *root - temperature;
      } else {
        if (beyond++ == 0) first_beyond = temperature;
      }
    }
    if (beyond > 0) {
      change.reasons.push_back(fmt::format(
          "{:g} T: from {:g} K on, at {} temperature(s), T + dT_ad lies beyond the table or the "
          "heat capacity ({:g} K to {:g} K): not extrapolated",
          table.fields[f], first_beyond, beyond, low, high));
    }
    if (adjustments) change.unknown_cells.push_back(unknown);
    if (unknown > 0) {
      change.reasons.push_back(fmt::format(
          "{:g} T: from {:g} K to {:g} K, at {} temperature(s), "
          "dT_ad is no result: {}",
          table.fields[f], first_unknown, last_unknown, unknown, adjustments->unknown_reason));
    }
  }
  if (outside_heat_capacity > 0) {
    change.reasons.insert(
        change.reasons.begin(),
        fmt::format("the heat capacity covers {:g} K to {:g} K: dT_ad is not known at the {} "
                    "table temperature(s) outside it",
                    cp_low, cp_high, outside_heat_capacity));
  }
  return change;
}

std::vector<AdiabaticPeak> adiabatic_peaks(const AdiabaticChange& change) {
  std::vector<AdiabaticPeak> peaks(change.fields.size());
  for (std::size_t r = 0; r < change.temperatures.size(); ++r) {
    for (std::size_t f = 0; f < change.fields.size(); ++f) {
      const auto& cell = change.dt_ad[r][f];
      if (cell && (!peaks[f].value || *cell > *peaks[f].value)) {
        peaks[f].value = *cell;
        peaks[f].temperature = change.temperatures[r];
      }
    }
  }
  return peaks;
}

AdiabaticReport compute_adiabatic_report(const ResultTable& table, HeatCapacity heat_capacity,
                                         std::string cp_source) {
  AdiabaticReport adiabatic;
  adiabatic.cp_source = std::move(cp_source);
  adiabatic.heat_capacity = std::move(heat_capacity);
  adiabatic.change = compute_adiabatic_change(table, adiabatic.heat_capacity);
  adiabatic.peaks = adiabatic_peaks(adiabatic.change);
  return adiabatic;
}

}  // namespace quelvar::report
