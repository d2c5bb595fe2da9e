#include "report/analysis/jump_counted_entropy.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "report/analysis/transition_order.h"

namespace quelvar::report {
namespace {

// The derivative at t of the quadratic through (x[i], y[i]), i = 0, 1, 2.
double quadratic_slope(const double* x, const double* y, double t) {
  const double d01 = x[0] - x[1], d02 = x[0] - x[2], d12 = x[1] - x[2];
  return y[0] * ((t - x[1]) + (t - x[2])) / (d01 * d02) -
         y[1] * ((t - x[0]) + (t - x[2])) / (d01 * d12) +
         y[2] * ((t - x[0]) + (t - x[1])) / (d02 * d12);
}

// dM at B by straight lines between the fields with a jump, held at the ends; and its sigma.
struct Interpolated {
  double dm = 0.0, dm_sigma = 0.0;
};
Interpolated jump_at(const std::vector<FieldJump>& jumps, double field) {
  if (field <= jumps.front().field) {
    return {jumps.front().jump.dm, jumps.front().jump.dm_sigma};
  }
  for (std::size_t i = 1; i < jumps.size(); ++i) {
    if (field > jumps[i].field) continue;
    const FieldJump& a = jumps[i - 1];
    const FieldJump& b = jumps[i];
    const double w = (field - a.field) / (b.field - a.field);
    return {(1.0 - w) * a.jump.dm + w * b.jump.dm,
            (1.0 - w) * a.jump.dm_sigma + w * b.jump.dm_sigma};
  }
  return {jumps.back().jump.dm, jumps.back().jump.dm_sigma};
}

// The field B* in [0, top] where T_t(B*) = t, when t lies between T_t(0) and T_t(top): at B* the
// moment jumps at t, so the isothermal change from 0 to any field above B* crosses the jump once.
// Half open on the side of T_t(top): just beyond it the magnet at `top` has passed the jump too.
std::optional<double> field_of_transition_at(const TransitionLine& line, double top, double t) {
  const double t0 = line.along(0.0), t1 = line.along(top);
  if (!(t0 != t1)) return std::nullopt;
  const bool rising = t1 > t0;
  if (rising ? !(t >= t0 && t < t1) : !(t <= t0 && t > t1)) return std::nullopt;
  double low = 0.0, high = top;
  for (int step = 0; step < 100; ++step) {
    const double mid = 0.5 * (low + high);
    if ((line.along(mid) < t) == rising) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return 0.5 * (low + high);
}

// A curve cut at its jump: the points [0, below_end) lie below T_t, [above_first, n) above it.
struct Branches {
  double temperature = 0.0;
  std::size_t below_end = 0, above_first = 0;
};

// The import's bins average the points as read, so the bin that holds T_t mixes both sides of
// the jump: its point lies between the two branches and would give either a slope as steep as
// the jump itself. Of the two points next to T_t, the one farther from its own branch (the
// quadratic through the branch's next three points, carried to it) is left out when it lies more
// than kMixedPointShare of the jump away from it: one bin holds T_t, so one point at most.
Branches split_at_jump(const CurvePerMass& c, const companion::MomentJump& jump) {
  const std::vector<double>& t = c.temperatures;
  const std::vector<double>& m = c.moments;
  const std::size_t n = t.size();
  const auto split =
      static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), jump.temperature) - t.begin());
  Branches b{jump.temperature, split, split};
  // How far point `i` lies from the quadratic through points i + step, i + 2 step, i + 3 step,
  // as a share of the jump; empty when its branch has no three more points.
  const auto share_off = [&](std::size_t i, int step) -> std::optional<double> {
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(i) + 3 * step;
    if (last < 0 || last >= static_cast<std::ptrdiff_t>(n)) return std::nullopt;
    double x[3], y[3];
    for (int q = 0; q < 3; ++q) {
      const auto index = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + (q + 1) * step);
      x[q] = t[index];
      y[q] = m[index];
    }
    const double d01 = x[0] - x[1], d02 = x[0] - x[2], d12 = x[1] - x[2];
    const double u = t[i];
    const double carried = y[0] * (u - x[1]) * (u - x[2]) / (d01 * d02) -
                           y[1] * (u - x[0]) * (u - x[2]) / (d01 * d12) +
                           y[2] * (u - x[0]) * (u - x[1]) / (d02 * d12);
    return std::fabs(m[i] - carried) / std::fabs(jump.dm);
  };
  const std::optional<double> below = split > 0 ? share_off(split - 1, -1) : std::nullopt;
  const std::optional<double> above = split < n ? share_off(split, +1) : std::nullopt;
  const bool drop_below = below && *below > kMixedPointShare && (!above || *below >= *above);
  const bool drop_above = above && *above > kMixedPointShare && !drop_below;
  if (drop_below) b.below_end = split - 1;
  if (drop_above) b.above_first = split + 1;
  return b;
}

// The figures of the stretch of known values around the largest one, on the table's rules.
std::optional<FieldFigures> stretch_figures(double field, const std::vector<double>& t,
                                            const std::vector<std::optional<double>>& values,
                                            std::span<const double> lifts) {
  std::optional<std::size_t> top;
  for (std::size_t r = 0; r < values.size(); ++r) {
    if (values[r] && (!top || std::fabs(*values[r]) > std::fabs(*values[*top]))) top = r;
  }
  if (!top) return std::nullopt;
  std::size_t first = *top, last = *top;
  while (first > 0 && values[first - 1]) --first;
  while (last + 1 < values.size() && values[last + 1]) ++last;
  if (last - first < 2) return std::nullopt;  // the figures need three rows
  std::vector<double> rows(t.begin() + static_cast<std::ptrdiff_t>(first),
                           t.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  std::vector<double> y;
  for (std::size_t r = first; r <= last; ++r) y.push_back(*values[r]);
  return compute_field_figures(field, rows, y, lifts);
}

}  // namespace

double jump_entropy(const std::vector<FieldJump>& jumps, const TransitionLine& line, double field,
                    double t) {
  const double top = std::min(field, jumps.back().field);
  const std::optional<double> field_star = field_of_transition_at(line, top, t);
  if (!field_star) return 0.0;
  return jump_at(jumps, *field_star).dm / std::fabs(line.slope_along(*field_star));
}

std::vector<CurvePerMass> curves_per_mass(const RunFolder& run) {
  std::vector<CurvePerMass> curves;
  for (const CurveEntry& entry : run.curves) {
    CurvePerMass curve;
    curve.field = static_cast<double>(entry.field);
    const std::vector<PointRead>& points = run.files[entry.file].points;
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return points[a].temperature < points[b].temperature;
    });
    const bool any_error = std::any_of(points.begin(), points.end(),
                                       [](const PointRead& point) { return point.error; });
    for (const std::size_t i : order) {
      // The engine keeps the moment times the scale factor in single precision.
      const float moment = static_cast<float>(static_cast<double>(points[i].moment) *
                                              static_cast<double>(entry.scale));
      curve.temperatures.push_back(static_cast<double>(points[i].temperature));
      curve.moments.push_back(static_cast<double>(moment) / static_cast<double>(run.divisor));
      if (any_error) {
        curve.errors.push_back(std::fabs(static_cast<double>(points[i].error.value_or(0.0f)) *
                                         static_cast<double>(entry.scale) /
                                         static_cast<double>(run.divisor)));
      }
    }
    curves.push_back(std::move(curve));
  }
  return curves;
}

namespace {

// The first of the three points whose quadratic gives a branch's slope at t (n >= 3).
std::size_t slope_stencil(std::span<const double> temperatures, double t) {
  const std::size_t n = temperatures.size();
  // The first point at or above t: the interval [d - 1, d] brackets t.
  const std::size_t d = static_cast<std::size_t>(
      std::lower_bound(temperatures.begin(), temperatures.end(), t) - temperatures.begin());
  if (d == 0) return 0;
  if (d >= n) return n - 3;
  // The interval d - 1, d and its nearer neighbour: d - 2, unless d + 1 is strictly nearer.
  const bool below = d >= 2;
  const bool above = d + 1 < n;
  if (below && (!above || !(temperatures[d + 1] - t < t - temperatures[d - 2]))) return d - 2;
  return d - 1;
}

}  // namespace

std::optional<double> branch_slope(std::span<const double> temperatures,
                                   std::span<const double> moments, double t) {
  const std::size_t n = temperatures.size();
  if (n < 2) return std::nullopt;
  if (n == 2) return (moments[1] - moments[0]) / (temperatures[1] - temperatures[0]);
  const std::size_t first = slope_stencil(temperatures, t);
  return quadratic_slope(&temperatures[first], &moments[first], t);
}

double branch_slope_sigma(std::span<const double> temperatures, std::span<const double> errors,
                          double t) {
  const std::size_t n = temperatures.size();
  if (n < 2 || errors.size() != n) return 0.0;
  if (n == 2)
    return std::hypot(errors[0], errors[1]) / std::fabs(temperatures[1] - temperatures[0]);
  const std::size_t first = slope_stencil(temperatures, t);
  // The slope is linear in the moments: point i's weight is the slope of the quadratic through
  // a 1 at point i and 0 at the other two.
  double variance = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    double unit[3] = {0.0, 0.0, 0.0};
    unit[i] = 1.0;
    const double weight = quadratic_slope(&temperatures[first], unit, t);
    variance += weight * weight * errors[first + i] * errors[first + i];
  }
  return std::sqrt(variance);
}

std::optional<std::vector<JumpCountedEntropy>> jump_counted_entropy(
    const ResultTable& table, const std::vector<CurvePerMass>& curves,
    const std::vector<FieldJump>& jumps, std::span<const double> lifts, std::string* why) {
  const std::size_t field_count = table.fields.size();
  if (curves.size() != field_count) {
    *why = fmt::format("the run lists {} curves and the table has {} fields", curves.size(),
                       field_count);
    return std::nullopt;
  }
  for (std::size_t k = 0; k < field_count; ++k) {
    if (std::fabs(curves[k].field - table.fields[k]) > kFieldMatch) {
      *why = fmt::format("curve {} of the run is at {:g} T, the table's column at {:g} T", k + 1,
                         curves[k].field, table.fields[k]);
      return std::nullopt;
    }
  }
  if (jumps.size() < 2) {
    *why = "T_t(B) needs jumps at two fields or more";
    return std::nullopt;
  }
  const TransitionLine line(jumps);

  // Each curve's branches: the points below its jump and those above it, without a point that
  // mixes both.
  std::vector<std::optional<Branches>> branches(field_count);
  for (const FieldJump& j : jumps) branches[j.column] = split_at_jump(curves[j.column], j.jump);
  // Curve k's slope at t on the branch where t lies, or on the other one, and its sigma.
  struct Slope {
    double value = 0.0, sigma = 0.0;
  };
  const auto slope = [&](std::size_t k, double t,
                         bool other_branch = false) -> std::optional<Slope> {
    const CurvePerMass& c = curves[k];
    std::span<const double> temperatures(c.temperatures), moments(c.moments), errors(c.errors);
    if (branches[k]) {
      const Branches& b = *branches[k];
      const bool below = (t < b.temperature) != other_branch;
      const std::size_t first = below ? 0 : b.above_first;
      const std::size_t count = below ? b.below_end : c.temperatures.size() - b.above_first;
      temperatures = temperatures.subspan(first, count);
      moments = moments.subspan(first, count);
      if (!errors.empty()) errors = errors.subspan(first, count);
    }
    const std::optional<double> value = branch_slope(temperatures, moments, t);
    if (!value) return std::nullopt;
    return Slope{*value, branch_slope_sigma(temperatures, errors, t)};
  };

  std::vector<JumpCountedEntropy> result(field_count);
  std::vector<std::vector<std::optional<double>>> jump_sigma(
      field_count, std::vector<std::optional<double>>(table.temperatures.size()));
  // The continuous part's sigma at each row and field, from the curve points' errors.
  std::vector<std::vector<double>> continuous_sigma(
      field_count, std::vector<double>(table.temperatures.size(), 0.0));
  for (JumpCountedEntropy& e : result) {
    e.temperatures = table.temperatures;
    e.values.assign(table.temperatures.size(), std::nullopt);
  }
  const double highest_jump = jumps.back().field;
  for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
    const double t = table.temperatures[r];
    // The continuous part, by the engine's rule (a rectangle from zero field, then trapezoids),
    // except over the field step that holds B*: the magnet is on one side of its jump below B*
    // and on the other above it, so each part takes the slope of its own side (a rectangle each,
    // the first stretch's lower part from the first curve's other branch).
    const std::optional<double> star = field_of_transition_at(line, highest_jump, t);
    double integral = 0.0, previous = 0.0;
    // Each curve's slope's weight in the integral so far, and its sigma (independent curves);
    // the first curve's other branch, where the first stretch is split, apart.
    std::vector<double> weights(field_count, 0.0), sigmas(field_count, 0.0);
    double other_variance = 0.0;
    bool known = true;  // every curve up to this field has a slope here
    for (std::size_t k = 0; k < field_count; ++k) {
      const std::optional<Slope> slope_here = slope(k, t);
      known = known && slope_here.has_value();
      if (!known) break;
      const double g = slope_here->value;
      sigmas[k] = slope_here->sigma;
      const double from = k == 0 ? 0.0 : table.fields[k - 1], to = table.fields[k];
      const bool split = star && *star > from && *star < to;
      if (k == 0) {
        const std::optional<Slope> other = split ? slope(0, t, true) : std::nullopt;
        integral += other ? other->value * *star + g * (to - *star) : g * to;
        weights[0] += other ? to - *star : to;
        if (other) other_variance = std::pow(other->sigma * *star, 2);
      } else if (split) {
        integral += previous * (*star - from) + g * (to - *star);
        weights[k - 1] += *star - from;
        weights[k] += to - *star;
      } else {
        integral += (to - from) * 0.5 * (previous + g);
        weights[k - 1] += 0.5 * (to - from);
        weights[k] += 0.5 * (to - from);
      }
      previous = g;
      double variance = other_variance;
      for (std::size_t j = 0; j <= k; ++j) variance += std::pow(weights[j] * sigmas[j], 2);
      continuous_sigma[k][r] = std::sqrt(variance);
      // The jump, met once at B*.
      double jump = 0.0;
      const double top = std::min(table.fields[k], highest_jump);
      if (const std::optional<double> field_star = field_of_transition_at(line, top, t)) {
        const Interpolated at = jump_at(jumps, *field_star);
        const double transition_slope = line.slope_along(*field_star);
        jump = at.dm / std::fabs(transition_slope);
        jump_sigma[k][r] = std::fabs(jump) *
                           std::hypot(at.dm_sigma / std::fabs(at.dm),
                                      line.slope_sigma(std::clamp(*field_star, line.lowest_field(),
                                                                  line.highest_field())) /
                                          std::fabs(transition_slope));
      }
      result[k].values[r] = -integral + jump;
    }
  }
  // Beyond the highest field with a jump the moment's jump dies out at a critical field, where
  // the curves turn steep but continuous; when the step to the next field moves T_t by more than
  // the jump's spread, the field integral meets that steep change at some fields and misses it at
  // others, as the table's own cells do (transition_order.h): from T_t there to T_t at the next
  // field, widened by that shift beyond it, the cells of every higher field are no result.
  const FieldJump& last = jumps.back();
  if (last.column + 1 < field_count) {
    const double t_last = line.along(highest_jump);
    const double t_next = line.along(table.fields[last.column + 1]);
    const double shift = std::fabs(t_next - t_last);
    const double spread = last.jump.interval > 0.0 ? last.jump.interval : 0.0;
    if (shift > spread) {
      const double from = t_next > t_last ? t_last : t_next - shift;
      const double to = t_next > t_last ? t_next + shift : t_last;
      for (std::size_t k = last.column + 1; k < field_count; ++k) {
        for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
          const double t = table.temperatures[r];
          if (t > from && t < to && result[k].values[r]) {
            result[k].values[r].reset();
            result[k].beyond_critical = {from, to};
          }
        }
      }
    }
  }

  for (std::size_t k = 0; k < field_count; ++k) {
    JumpCountedEntropy& e = result[k];
    const double top = std::min(table.fields[k], highest_jump);
    const double t0 = line.along(0.0), t1 = line.along(top);
    const bool window_has_row =
        std::any_of(jump_sigma[k].begin(), jump_sigma[k].end(),
                    [](const std::optional<double>& sigma) { return sigma.has_value(); });
    if (top > 0.0 && t0 != t1 && !window_has_row) {
      e.reason = fmt::format(
          "the jump's window, from T_t(0) = {:.2f} K to T_t({:g} T) = {:.2f} K, holds no row of "
          "the table: the rows do not resolve the entropy of the jump at this field, and its peak "
          "lies there",
          t0, top, t1);
      continue;
    }
    e.figures = stretch_figures(table.fields[k], e.temperatures, e.values, lifts);
    if (!e.figures) {
      e.reason = "fewer than three rows around the peak have a value";
      continue;
    }
    if (e.beyond_critical && !e.figures->fwhm) {
      e.figures->width_reasons = {fmt::format(
          "the values from {:g} K to {:g} K are no result (the field step beyond {:g} T, the "
          "highest field with a jump, does not resolve where the jump dies out) and the half "
          "maximum is not crossed before them",
          (*e.beyond_critical)[0], (*e.beyond_critical)[1], highest_jump)};
    }
    // The peak's sigma: that of the jump's part and the continuous part's at the row nearest the
    // peak.
    std::size_t nearest = 0;
    for (std::size_t r = 1; r < e.temperatures.size(); ++r) {
      if (std::fabs(e.temperatures[r] - e.figures->t_peak) <
          std::fabs(e.temperatures[nearest] - e.figures->t_peak)) {
        nearest = r;
      }
    }
    if (jump_sigma[k][nearest]) {
      e.sigma = std::hypot(*jump_sigma[k][nearest], continuous_sigma[k][nearest]);
    }
  }
  return result;
}

}  // namespace quelvar::report
