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

std::vector<CurvePoint> points_to_write(std::vector<CurvePoint> points, bool& binned) {
  std::stable_sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) {
    return a.temperature < b.temperature;
  });
  binned = points.size() > kMostPoints;
  if (binned) {
    const double lowest = points.front().temperature;
    const double width = (points.back().temperature - lowest) / static_cast<double>(kMostPoints);
    std::vector<Mean> bins(kMostPoints);
    for (const CurvePoint& p : points) {
      size_t bin = width > 0.0 ? static_cast<size_t>((p.temperature - lowest) / width) : 0;
      bins[std::min(bin, kMostPoints - 1)].add(p);
    }
    points.clear();
    for (const Mean& bin : bins) {
      if (bin.count > 0) points.push_back(bin.point());
    }
  }
  std::vector<CurvePoint> written;
  for (size_t i = 0; i < points.size();) {
    size_t j = i + 1;
    const float here = static_cast<float>(points[i].temperature);
    while (j < points.size() && static_cast<float>(points[j].temperature) == here) ++j;
    if (j == i + 1) {
      written.push_back(points[i]);
    } else {
      Mean mean;
      for (size_t k = i; k < j; ++k) mean.add(points[k]);
      written.push_back(mean.point());
    }
    i = j;
  }
  return written;
}

}  // namespace quelvar::importer
