#include "import/binning.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelvar::importer {
namespace {

// Accumulates raw points into one mean point.
struct Mean {
  double temperature = 0.0, moment = 0.0, field = 0.0, squared_error = 0.0;
  std::int64_t raw = 0;
  std::int64_t count = 0;  // points added (each may stand for several raw points)
  bool errors_known = true;

  void add(const CurvePoint& p) {
    const double weight = static_cast<double>(p.raw_points);
    temperature += p.temperature * weight;
    moment += p.moment * weight;
    field += p.field * weight;
    // A point that is itself a mean of n carries sigma = sqrt(sum)/n: its sum is (sigma n)^2.
    squared_error += (p.moment_error * weight) * (p.moment_error * weight);
    if (std::isnan(p.moment_error)) errors_known = false;
    raw += p.raw_points;
    ++count;
  }
  CurvePoint point() const {
    const double n = static_cast<double>(raw);
    return {temperature / n, moment / n,
            errors_known ? std::sqrt(squared_error) / n : std::numeric_limits<double>::quiet_NaN(),
            field / n, raw};
  }
};

}  // namespace

void sort_by_temperature(std::vector<CurvePoint>& points) {
  std::stable_sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) {
    return a.temperature < b.temperature;
  });
}

std::vector<CurvePoint> merge_equal_temperatures(const std::vector<CurvePoint>& sorted) {
  std::vector<CurvePoint> written;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i + 1;
    const float here = static_cast<float>(sorted[i].temperature);
    while (j < sorted.size() && static_cast<float>(sorted[j].temperature) == here) ++j;
    if (j == i + 1) {
      written.push_back(sorted[i]);
    } else {
      Mean mean;
      for (size_t k = i; k < j; ++k) mean.add(sorted[k]);
      written.push_back(mean.point());
    }
    i = j;
  }
  return written;
}

std::vector<CurvePoint> average_into_bins(const std::vector<CurvePoint>& sorted,
                                          const std::vector<double>& edges) {
  std::vector<CurvePoint> means;
  if (edges.size() < 2) return means;
  const size_t last_bin = edges.size() - 2;
  size_t bin = 0;
  Mean mean;
  for (const CurvePoint& p : sorted) {
    if (p.temperature < edges.front() || p.temperature > edges.back()) continue;
    while (bin < last_bin && p.temperature >= edges[bin + 1]) {
      if (mean.count > 0) means.push_back(mean.point());
      mean = Mean();
      ++bin;
    }
    mean.add(p);
  }
  if (mean.count > 0) means.push_back(mean.point());
  return merge_equal_temperatures(means);
}

std::vector<CurvePoint> points_to_write(std::vector<CurvePoint> points, bool& binned) {
  sort_by_temperature(points);
  binned = points.size() > kMostPoints;
  if (!binned) return merge_equal_temperatures(points);
  const double lowest = points.front().temperature;
  const double highest = points.back().temperature;
  const double width = (highest - lowest) / static_cast<double>(kMostPoints);
  std::vector<double> edges;
  for (size_t k = 0; k < kMostPoints; ++k) {
    edges.push_back(lowest + width * static_cast<double>(k));
  }
  edges.push_back(highest);
  return average_into_bins(points, edges);
}

}  // namespace quelvar::importer
