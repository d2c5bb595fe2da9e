/*
 * Holds the shared binning steps for curve files: a stable sort by temperature, the per-bin
 * averaging every binning rule calls, a merge of points sharing a single-precision temperature,
 * and the equal-width rule built from these. Every step relies on the sort, which makes bins and
 * equal float temperatures contiguous runs. average_into_bins ends with a merge, so its output
 * also keeps distinct float temperatures.
 */
#include "import/curves/binning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "import/curves/bin_mean.h"

namespace quelvar::importer {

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
    // A lone point is copied as it is rather than passed through bin_mean, so its fields and error
    // stay unchanged.
    if (j == i + 1) {
      written.push_back(sorted[i]);
    } else {
      written.push_back(bin_mean(std::span(sorted).subspan(i, j - i)).point);
    }
    i = j;
  }
  return written;
}

std::vector<CurvePoint> average_into_bins(const std::vector<CurvePoint>& sorted,
                                          const std::vector<double>& edges) {
  if (edges.size() < 2) return {};
  const size_t last_bin = edges.size() - 2;
  // The sorted points fall into the bins in runs: each run is one bin.
  std::vector<BinMean> bins;
  size_t bin = 0, begin = 0, end = 0;
  const auto close = [&] {
    if (end > begin) bins.push_back(bin_mean(std::span(sorted).subspan(begin, end - begin)));
  };
  for (size_t i = 0; i < sorted.size(); ++i) {
    const CurvePoint& p = sorted[i];
    // With sorted input, skipped points can only sit at the two ends, so the runs stay contiguous.
    if (p.temperature < edges.front() || p.temperature > edges.back()) continue;
    if (end == begin) begin = end = i;
    // The loop stops at last_bin, so a point equal to edges.back() stays in the last bin. When a
    // point skips several bins, only the first close sees a run, and the empty bins are dropped.
    while (bin < last_bin && p.temperature >= edges[bin + 1]) {
      close();
      begin = end = i;
      ++bin;
    }
    end = i + 1;
  }
  close();
  return merge_equal_temperatures(settle_errors(bins));
}

std::vector<double> equal_width_edges(double lowest, double highest, std::optional<double> jump,
                                      BinWidths& widths) {
  std::vector<double> edges;
  widths = {std::numeric_limits<double>::infinity(), 0.0};
  const auto spread_over = [&](double from, double to, size_t bins) {
    const double width = (to - from) / static_cast<double>(bins);
    for (size_t k = 0; k < bins; ++k) edges.push_back(from + width * static_cast<double>(k));
    widths.narrowest = std::min(widths.narrowest, width);
    widths.widest = std::max(widths.widest, width);
  };
  if (jump && lowest < *jump && *jump < highest) {
    // Example: a range of 0 to 100 K with a jump at 30 K gives share 15, so 15 bins of 2 K below
    // and 35 of 2 K above; a jump at 0.5 K rounds to 0 and is clamped to 1.
    const double share = (*jump - lowest) / (highest - lowest) * static_cast<double>(kMostPoints);
    const auto below = static_cast<size_t>(
        std::clamp(std::round(share), 1.0, static_cast<double>(kMostPoints - 1)));
    spread_over(lowest, *jump, below);
    spread_over(*jump, highest, kMostPoints - below);
  } else {
    spread_over(lowest, highest, kMostPoints);
  }
  edges.push_back(highest);
  return edges;
}

std::vector<CurvePoint> points_to_write(std::vector<CurvePoint> points, bool& binned,
                                        BinWidths& widths, std::optional<double> jump) {
  sort_by_temperature(points);
  binned = points.size() > kMostPoints;
  widths = BinWidths();
  if (!binned) {
    // Unknown errors are set to NaN before merging, so a merged group containing any of them gets
    // no error.
    for (CurvePoint& p : points) {
      if (!error_known(p)) {
        p.moment_error = std::numeric_limits<double>::quiet_NaN();
        p.error_kind = ErrorKind::none;
      }
    }
    return merge_equal_temperatures(points);
  }
  const std::vector<double> edges =
      equal_width_edges(points.front().temperature, points.back().temperature, jump, widths);
  return average_into_bins(points, edges);
}

}  // namespace quelvar::importer
