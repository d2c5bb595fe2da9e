// Where a swept curve's bins go: by arc length over the grid window, so that the points crowd
// where the curve bends and the slopes there come from close neighbours.
#pragma once

#include <optional>
#include <vector>

#include "import/curves/binning.h"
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
// curve's temperature range over its moment range, capped where it would make a bin narrower than
// `least_width` (the import gives the grid's step: the table samples the slopes once a step, so
// points closer than that resolve what the table cannot show and alias it instead; the steps of a
// first-order magnet whose grains jump at spread temperatures would come out as spikes at the few
// grid temperatures they happen to meet); then the inner edges nearest the grid ends are
// moved onto them, so that points below the grid start and points from the grid end on are
// averaged apart. A `jump` temperature (jump_search's T_t) within the window becomes an edge the
// same way (the inner edge nearest it, or its neighbour on the jump's side when that one holds a
// grid end), so that no bin averages the moment across the step: a bin across it would put a
// point halfway up the step and spread the jump over two intervals, lowering the peak by an
// amount that depends on where the bins happen to fall.
std::vector<double> arc_length_edges(const std::vector<CurvePoint>& sorted, BinWindow window,
                                     float grid_start, float grid_end, double least_width = 0.0,
                                     std::optional<double> jump = std::nullopt);

// The points written for one swept curve under the arc-length rule: the points in the window,
// as they are when there are at most kMostPoints of them, else averaged into the bins of
// arc_length_edges (average_into_bins), `jump` among their edges. `binned` tells whether the bins
// were used; `widths` gets the narrowest and widest bin that holds points (0 when not binned).
std::vector<CurvePoint> points_by_arc_length(std::vector<CurvePoint> points, float grid_start,
                                             float grid_end, double least_width, bool& binned,
                                             BinWidths& widths,
                                             std::optional<double> jump = std::nullopt);

}  // namespace quelvar::importer
