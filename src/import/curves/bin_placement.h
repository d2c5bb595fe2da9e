// Where a swept curve's bins go: by arc length over the grid window, so that the points crowd
// where the curve bends and the slopes there come from close neighbours.
#pragma once

#include <vector>

#include "import/curves/curve.h"

namespace quelvar::importer {

// The density estimate behind the bins: a local cubic fit over kSlopeSpan of temperature (tricube
// weights, at least kLeastFitPoints points, so uneven spacing and gaps are fitted as they are;
// of more than kMostFitPoints every n-th, which a smooth fit does not miss and which bounds the
// work on dense sweeps), then a Gaussian of kSlopeSmoothing (standard deviation) over its slopes.
inline constexpr double kSlopeSpan = 6.0;       // K
inline constexpr double kSlopeSmoothing = 2.0;  // K
inline constexpr std::size_t kLeastFitPoints = 8;
inline constexpr std::size_t kMostFitPoints = 512;
// The slopes are estimated every kSlopeSmoothing / 10 (at most kMostSlopeNodes of them, for very
// long windows), the density at kDensityNodes steps across the window from them.
inline constexpr std::size_t kMostSlopeNodes = 5000;
inline constexpr std::size_t kDensityNodes = 1000;

// The window [grid start - w, grid end + w], w = (grid end - grid start) / 48, narrowed to the
// curve's range but always holding its last point below the grid start and its first point at or
// above the grid end (in single precision, as the reading program compares), so that the written
// points bracket every grid temperature.
struct BinWindow {
  double low = 0.0, high = 0.0;
};
BinWindow bin_window(const std::vector<CurvePoint>& sorted, float grid_start, float grid_end);

// dM/dT at each of `temperatures` from the points sorted by temperature: the local cubic fit,
// then the Gaussian over the slopes at `temperatures` (which must be equally spaced).
std::vector<double> smoothed_slopes(const std::vector<CurvePoint>& sorted,
                                    const std::vector<double>& temperatures);

// kMostPoints + 1 increasing edges from window.low to window.high at equal steps of the
// cumulative density d(T) = sqrt(1 + (s M'(T))^2) plus half its mean over the window, with s the
// curve's temperature range over its moment range; then the inner edges nearest the grid ends are
// moved onto them, so that points below the grid start and points from the grid end on are
// averaged apart.
std::vector<double> arc_length_edges(const std::vector<CurvePoint>& sorted, BinWindow window,
                                     float grid_start, float grid_end);

// The points written for one swept curve under the arc-length rule: the points in the window,
// as they are when there are at most kMostPoints of them, else averaged into the bins of
// arc_length_edges (average_into_bins). `binned` tells whether the bins were used; `widths` gets
// the narrowest and widest bin that holds points (0 when not binned).
struct BinWidths {
  double narrowest = 0.0, widest = 0.0;
};
std::vector<CurvePoint> points_by_arc_length(std::vector<CurvePoint> points, float grid_start,
                                             float grid_end, bool& binned, BinWidths& widths);

}  // namespace quelvar::importer
