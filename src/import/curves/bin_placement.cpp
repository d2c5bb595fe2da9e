#include "import/curves/bin_placement.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quelvar::importer {
namespace {

// The smallest double that rounds to `bound` or above in single precision: points below it are
// below `bound` for the reading program, whatever the rounding of the halfway case.
double least_rounding_to(float bound) {
  const float below = std::nextafter(bound, -std::numeric_limits<float>::infinity());
  const double halfway = (static_cast<double>(below) + static_cast<double>(bound)) / 2.0;
  return static_cast<float>(halfway) >= bound
             ? halfway
             : std::nextafter(halfway, std::numeric_limits<double>::infinity());
}

// The slope at `at` of a weighted least-squares cubic through points [begin, end), in the
// coordinate u = (T - at) / radius; the slope of a weighted line when the cubic is not
// determined (fewer than four distinct temperatures), 0 when neither is.
double local_cubic_slope(const std::vector<CurvePoint>& sorted, size_t begin, size_t end, double at,
                         double radius) {
  const size_t stride = (end - begin + kMostFitPoints - 1) / kMostFitPoints;
  Eigen::Matrix4d normal = Eigen::Matrix4d::Zero();
  Eigen::Vector4d right = Eigen::Vector4d::Zero();
  double weights = 0.0, sum_u = 0.0, sum_y = 0.0;
  for (size_t i = begin; i < end; i += stride) {
    const double u = (sorted[i].temperature - at) / radius;
    const double reach = 1.0 - std::fabs(u) * std::fabs(u) * std::fabs(u);
    if (reach <= 0.0) continue;
    const double weight = reach * reach * reach;  // tricube
    const Eigen::Vector4d row(1.0, u, u * u, u * u * u);
    normal.noalias() += weight * row * row.transpose();
    right.noalias() += weight * sorted[i].moment * row;
    weights += weight;
    sum_u += weight * u;
    sum_y += weight * sorted[i].moment;
  }
  if (weights <= 0.0) return 0.0;
  const Eigen::FullPivLU<Eigen::Matrix4d> lu(normal);
  if (lu.rank() == 4) return lu.solve(right)(1) / radius;
  const double mean_u = sum_u / weights, mean_y = sum_y / weights;
  double spread = 0.0, covariance = 0.0;
  for (size_t i = begin; i < end; i += stride) {
    const double u = (sorted[i].temperature - at) / radius;
    const double reach = 1.0 - std::fabs(u) * std::fabs(u) * std::fabs(u);
    if (reach <= 0.0) continue;
    const double weight = reach * reach * reach;
    spread += weight * (u - mean_u) * (u - mean_u);
    covariance += weight * (u - mean_u) * (sorted[i].moment - mean_y);
  }
  return spread > 0.0 ? covariance / spread / radius : 0.0;
}

// The inner edge (neither end) nearest to `value`.
size_t nearest_inner_edge(const std::vector<double>& edges, double value) {
  size_t best = 1;
  for (size_t k = 2; k + 1 < edges.size(); ++k) {
    if (std::fabs(edges[k] - value) < std::fabs(edges[best] - value)) best = k;
  }
  return best;
}

// Moves the inner edge nearest to each threshold onto it (two different edges for two different
// thresholds); edges stay in order, since an edge is only moved within its neighbours' reach.
// The indices of the two edges moved.
std::pair<size_t, size_t> pin_edges(std::vector<double>& edges, double start_threshold,
                                    double end_threshold) {
  const size_t last_inner = edges.size() - 2;
  const auto nearest_inner = [&](double value) { return nearest_inner_edge(edges, value); };
  size_t first = nearest_inner(start_threshold);
  size_t second = nearest_inner(end_threshold);
  if (start_threshold != end_threshold && first == second) {
    if (second < last_inner) {
      ++second;
    } else {
      --first;
    }
  }
  edges[first] = start_threshold;
  edges[second] = end_threshold;
  return {first, second};
}

// Moves the inner edge nearest to `jump` onto it; when that edge is one of `pinned` (a grid end),
// its neighbour on the jump's side instead, unless that one is an end or pinned too (the jump then
// lies in a bin between fixed edges, and stays there). Order is kept: the nearest edge's
// neighbours lie on either side of the jump, and a pinned edge's neighbour lies beyond it.
void pin_jump_edge(std::vector<double>& edges, double jump, std::pair<size_t, size_t> pinned) {
  if (!(edges.front() < jump && jump < edges.back())) return;
  const auto is_pinned = [&](size_t k) { return k == pinned.first || k == pinned.second; };
  size_t chosen = nearest_inner_edge(edges, jump);
  if (edges[chosen] == jump) return;
  if (is_pinned(chosen)) {
    chosen = jump > edges[chosen] ? chosen + 1 : chosen - 1;
    if (chosen == 0 || chosen + 1 == edges.size() || is_pinned(chosen)) return;
  }
  edges[chosen] = jump;
}

// Caps the density's cells (each `step` wide) so that a bin, which holds 1/kMostPoints of their
// sum, is never narrower than `least_width` where the curve is steep: the cap C must satisfy
// C <= sum(min(cell, C)) step / (kMostPoints least_width), whose largest solution the iteration
// from above reaches. A window too short for kMostPoints such bins gets equal widths.
void cap_density(std::vector<double>& cell, double step, double least_width) {
  if (!(least_width > 0.0)) return;
  const double span = step * static_cast<double>(cell.size());
  if (span <= static_cast<double>(kMostPoints) * least_width) {
    std::fill(cell.begin(), cell.end(), 1.0);
    return;
  }
  const double largest = *std::max_element(cell.begin(), cell.end());
  double cap = largest;
  for (int round = 0; round < 100; ++round) {
    double total = 0.0;
    for (double c : cell) total += std::min(c, cap);
    const double next = total * step / (static_cast<double>(kMostPoints) * least_width);
    if (next >= cap) break;
    cap = next;
  }
  if (cap >= largest) return;
  for (double& c : cell) c = std::min(c, cap);
}

}  // namespace

BinWindow bin_window(const std::vector<CurvePoint>& sorted, float grid_start, float grid_end) {
  const double margin = (static_cast<double>(grid_end) - static_cast<double>(grid_start)) / 48.0;
  BinWindow window{std::max(static_cast<double>(grid_start) - margin, sorted.front().temperature),
                   std::min(static_cast<double>(grid_end) + margin, sorted.back().temperature)};
  for (auto p = sorted.rbegin(); p != sorted.rend(); ++p) {
    if (static_cast<float>(p->temperature) < grid_start) {
      window.low = std::min(window.low, p->temperature);
      break;
    }
  }
  for (const CurvePoint& p : sorted) {
    if (static_cast<float>(p.temperature) >= grid_end) {
      window.high = std::max(window.high, p.temperature);
      break;
    }
  }
  return window;
}

std::vector<double> smoothed_slopes(const std::vector<CurvePoint>& sorted,
                                    const std::vector<double>& temperatures) {
  const double half_span = kSlopeSpan / 2.0;
  std::vector<double> slopes;
  slopes.reserve(temperatures.size());
  size_t begin = 0, end = 0;
  for (double at : temperatures) {
    while (begin < sorted.size() && sorted[begin].temperature < at - half_span) ++begin;
    end = std::max(end, begin);
    while (end < sorted.size() && sorted[end].temperature <= at + half_span) ++end;
    size_t from = begin, to = end;
    double radius = half_span;
    if (to - from < kLeastFitPoints) {
      // A gap or sparse points: the nearest kLeastFitPoints, whatever their distance.
      while (to - from < std::min(kLeastFitPoints, sorted.size())) {
        const bool take_below =
            to == sorted.size() ||
            (from > 0 && at - sorted[from - 1].temperature < sorted[to].temperature - at);
        if (take_below) {
          --from;
        } else {
          ++to;
        }
      }
      radius = 1.1 * std::max(at - sorted[from].temperature, sorted[to - 1].temperature - at);
    }
    slopes.push_back(radius > 0.0 ? local_cubic_slope(sorted, from, to, at, radius) : 0.0);
  }
  if (temperatures.size() < 2) return slopes;
  const double step = temperatures[1] - temperatures[0];
  const auto reach = static_cast<std::ptrdiff_t>(std::ceil(4.0 * kSlopeSmoothing / step));
  const auto count = static_cast<std::ptrdiff_t>(slopes.size());
  std::vector<double> smoothed(slopes.size());
  // The Gaussian's weights depend on j - k alone: computed once (a repeated import's samples place
  // the bins of every curve again).
  std::vector<double> gaussian(static_cast<size_t>(2 * reach + 1));
  for (std::ptrdiff_t d = -reach; d <= reach; ++d) {
    const double distance = static_cast<double>(d) * step / kSlopeSmoothing;
    gaussian[static_cast<size_t>(d + reach)] = std::exp(-0.5 * distance * distance);
  }
  for (std::ptrdiff_t k = 0; k < count; ++k) {
    double sum = 0.0, weights = 0.0;
    for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, k - reach);
         j <= std::min(count - 1, k + reach); ++j) {
      const double weight = gaussian[static_cast<size_t>(j - k + reach)];
      sum += weight * slopes[static_cast<size_t>(j)];
      weights += weight;
    }
    smoothed[static_cast<size_t>(k)] = sum / weights;
  }
  return smoothed;
}

std::vector<double> arc_length_edges(const std::vector<CurvePoint>& sorted, BinWindow window,
                                     float grid_start, float grid_end, double least_width,
                                     std::optional<double> jump) {
  std::vector<double> edges(kMostPoints + 1, window.low);
  edges.back() = window.high;
  const double span = window.high - window.low;
  if (!(span > 0.0)) return edges;
  // The slopes are estimated beyond the window where the curve goes on, so that the Gaussian
  // sees the curve there and not an edge.
  const double reach = 4.0 * kSlopeSmoothing;
  const double from = std::max(sorted.front().temperature, window.low - reach);
  const double to = std::min(sorted.back().temperature, window.high + reach);
  const auto slope_steps =
      static_cast<size_t>(std::clamp(std::ceil((to - from) / (kSlopeSmoothing / 10.0)), 1.0,
                                     static_cast<double>(kMostSlopeNodes)));
  const double slope_step = (to - from) / static_cast<double>(slope_steps);
  std::vector<double> nodes;
  for (size_t k = 0; k <= slope_steps; ++k) {
    nodes.push_back(k == slope_steps ? to : from + static_cast<double>(k) * slope_step);
  }
  const std::vector<double> slopes = smoothed_slopes(sorted, nodes);
  const auto slope_at = [&](double t) {
    const double place = std::clamp((t - from) / slope_step, 0.0, static_cast<double>(slope_steps));
    const auto k = std::min(static_cast<size_t>(place), slope_steps - 1);
    const double part = place - static_cast<double>(k);
    return slopes[k] + (slopes[k + 1] - slopes[k]) * part;
  };
  const double step = span / static_cast<double>(kDensityNodes);

  const auto [least, most] = std::minmax_element(
      sorted.begin(), sorted.end(),
      [](const CurvePoint& a, const CurvePoint& b) { return a.moment < b.moment; });
  const double moment_range = most->moment - least->moment;
  const double scale = moment_range > 0.0
                           ? (sorted.back().temperature - sorted.front().temperature) / moment_range
                           : 0.0;
  std::vector<double> density(kDensityNodes + 1);
  for (size_t k = 0; k <= kDensityNodes; ++k) {
    const double slope = scale * slope_at(window.low + step * static_cast<double>(k));
    density[k] = std::sqrt(1.0 + slope * slope);
  }
  double total = 0.0;
  for (size_t k = 0; k < kDensityNodes; ++k) total += 0.5 * (density[k] + density[k + 1]);
  const double floor = 0.5 * total / static_cast<double>(kDensityNodes);
  std::vector<double> cell(kDensityNodes);
  for (size_t k = 0; k < kDensityNodes; ++k) cell[k] = 0.5 * (density[k] + density[k + 1]) + floor;
  cap_density(cell, step, least_width);
  std::vector<double> cumulative(kDensityNodes + 1, 0.0);
  for (size_t k = 0; k < kDensityNodes; ++k) cumulative[k + 1] = cumulative[k] + cell[k];
  size_t k = 0;
  for (size_t e = 1; e < kMostPoints; ++e) {
    const double target =
        cumulative.back() * static_cast<double>(e) / static_cast<double>(kMostPoints);
    while (k + 1 < kDensityNodes && cumulative[k + 1] < target) ++k;
    const double part = (target - cumulative[k]) / (cumulative[k + 1] - cumulative[k]);
    edges[e] = window.low + (static_cast<double>(k) + part) * step;
  }
  const auto pinned = pin_edges(edges, least_rounding_to(grid_start), least_rounding_to(grid_end));
  if (jump) pin_jump_edge(edges, *jump, pinned);
  return edges;
}

std::vector<CurvePoint> points_by_arc_length(std::vector<CurvePoint> points, float grid_start,
                                             float grid_end, double least_width, bool& binned,
                                             BinWidths& widths, std::optional<double> jump) {
  sort_by_temperature(points);
  widths = BinWidths();
  binned = false;
  if (points.empty()) return points;
  const BinWindow window = bin_window(points, grid_start, grid_end);
  const auto first =
      std::lower_bound(points.begin(), points.end(), window.low,
                       [](const CurvePoint& p, double t) { return p.temperature < t; });
  const auto last =
      std::upper_bound(points.begin(), points.end(), window.high,
                       [](double t, const CurvePoint& p) { return t < p.temperature; });
  if (last - first <= static_cast<std::ptrdiff_t>(kMostPoints)) {
    return merge_equal_temperatures(std::vector<CurvePoint>(first, last));
  }
  binned = true;
  const std::vector<double> edges =
      arc_length_edges(points, window, grid_start, grid_end, least_width, jump);
  widths.narrowest = std::numeric_limits<double>::infinity();
  size_t bin = 0;
  bool occupied = false;
  const auto close_bin = [&] {
    if (!occupied) return;
    widths.narrowest = std::min(widths.narrowest, edges[bin + 1] - edges[bin]);
    widths.widest = std::max(widths.widest, edges[bin + 1] - edges[bin]);
  };
  for (auto p = first; p != last; ++p) {
    while (bin + 2 < edges.size() && p->temperature >= edges[bin + 1]) {
      close_bin();
      occupied = false;
      ++bin;
    }
    occupied = true;
  }
  close_bin();
  return average_into_bins(points, edges);
}

}  // namespace quelvar::importer
