// The points a curve file gets: at most kMostPoints, in increasing temperature, no two of them at
// the same single-precision temperature (the program that reads them divides by the differences).
#pragma once

#include <optional>
#include <vector>

#include "import/curves/curve.h"

namespace quelvar::importer {

// The capacity of a curve in the program that reads the run.
inline constexpr std::size_t kMostPoints = 50;

// Averages the points sorted by temperature into the bins between consecutive `edges` (bin i
// holds edges[i] <= T < edges[i + 1], the last bin its upper edge too; points outside are left
// out): mean temperature, moment and field of each bin, empty bins dropped; the moment's standard
// error as bin_mean and settle_errors give it (from the points' errors, else estimated from the
// bin's scatter). Then points whose temperatures round to the same single-precision value are
// averaged into one in the same way. Every binning rule goes through here, so that a bin's
// statistics are one function.
std::vector<CurvePoint> average_into_bins(const std::vector<CurvePoint>& sorted,
                                          const std::vector<double>& edges);

// Points of one single-precision temperature averaged into one, as above; `sorted` by temperature.
std::vector<CurvePoint> merge_equal_temperatures(const std::vector<CurvePoint>& sorted);

// The narrowest and widest bin that holds points (0 when the points were not binned).
struct BinWidths {
  double narrowest = 0.0, widest = 0.0;
};

// kMostPoints + 1 increasing edges from `lowest` to `highest` at equal steps; with a `jump`
// temperature strictly inside, the jump is an edge and each side gets bins of equal width, as
// many as its share of the range (at least one), so that no bin averages the moment across a
// step of it. `widths` gets the narrowest and widest of these bins.
std::vector<double> equal_width_edges(double lowest, double highest, std::optional<double> jump,
                                      BinWidths& widths);

// Sorts `points` by temperature; more than kMostPoints are averaged into the kMostPoints bins of
// equal_width_edges over their range (average_into_bins); fewer are only merged where their
// temperatures are equal in single precision, and keep their errors or have none (NaN). `binned`
// tells whether the bins were used, `widths` their narrowest and widest.
std::vector<CurvePoint> points_to_write(std::vector<CurvePoint> points, bool& binned,
                                        BinWidths& widths,
                                        std::optional<double> jump = std::nullopt);

// Sorts by temperature, keeping the order of equal temperatures.
void sort_by_temperature(std::vector<CurvePoint>& points);

}  // namespace quelvar::importer
