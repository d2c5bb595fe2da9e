/*
 * Sorts a curve's points by temperature, averages more than kMostPoints of them into equal-width
 * temperature bins through bin_mean and settle_errors, then merges points sharing a
 * single-precision temperature. The sort is what makes each bin and each float temperature a
 * contiguous run.
 */
#include "import/binning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "import/bin_mean.h"

namespace quelvar::importer {

std::vector<CurvePoint> points_to_write(std::vector<CurvePoint> points, bool& binned) {
  std::stable_sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) {
    return a.temperature < b.temperature;
  });
  binned = points.size() > kMostPoints;
  if (binned) {
    // Sorted points fall into the equal-width bins in runs: each run is one bin.
    const double lowest = points.front().temperature;
    // Width is the range over kMostPoints, so 0 K to 50 K gives 1 K bins; if all temperatures are
    // equal it is 0 and every point falls in bin 0.
    const double width = (points.back().temperature - lowest) / static_cast<double>(kMostPoints);
    const auto bin_of = [&](const CurvePoint& p) {
      const size_t bin = width > 0.0 ? static_cast<size_t>((p.temperature - lowest) / width) : 0;
      // The top point lands exactly on kMostPoints (50 / 1 = 50) and is clamped into the last bin,
      // 49.
      return std::min(bin, kMostPoints - 1);
    };
    std::vector<BinMean> bins;
    for (size_t i = 0; i < points.size();) {
      size_t j = i + 1;
      while (j < points.size() && bin_of(points[j]) == bin_of(points[i])) ++j;
      bins.push_back(bin_mean(std::span(points).subspan(i, j - i)));
      i = j;
    }
    points = settle_errors(bins);
  } else {
    for (CurvePoint& p : points) {
      // Unknown errors become NaN and none, so a later merge treats them as missing.
      if (!error_known(p)) {
        p.moment_error = std::numeric_limits<double>::quiet_NaN();
        p.error_kind = ErrorKind::none;
      }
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
      written.push_back(bin_mean(std::span(points).subspan(i, j - i)).point);
    }
    i = j;
  }
  return written;
}

}  // namespace quelvar::importer
