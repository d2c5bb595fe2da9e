// A curve as the import builds it: one field, one direction, the points it was made from and the
// points written, and where they came from. Shared by grouping, binning, the grid and the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelvar::importer {

enum class Direction { warming, cooling, isotherms };
std::string_view direction_name(Direction direction);

// How a curve of more than kMostPoints points is reduced: by arc length over the grid window (the
// default for temperature sweeps), or in equal-width bins over its whole range.
enum class BinRule { arc_length, uniform };

// Where a point's standard error comes from: the export's error column, the scatter of the
// points of its bin, or nowhere (written as 0).
enum class ErrorKind { measured, estimated, none };

struct CurvePoint {
  double temperature = 0.0;   // K
  double moment = 0.0;        // emu, or emu/g
  double moment_error = 0.0;  // standard error, NaN when unknown
  double field = 0.0;         // Oe
  std::int64_t raw_points = 1;
  ErrorKind error_kind = ErrorKind::measured;
  // With --smooth, the moment read minus the smoothed moment: the scatter a bin's error estimate
  // needs, which smoothing removes from `moment`.
  double smoothed_away = 0.0;
};

// The rows of one file that a curve took points from.
struct CurveSource {
  std::uint32_t file = 0;
  std::int64_t first_line = 0;
  std::int64_t last_line = 0;
};

// What smoothing did to a curve: the penalty's weight and the fit's effective degrees of freedom.
struct CurveSmoothing {
  double lambda = 0.0;
  double degrees_of_freedom = 0.0;
  // Lambda in the fit's own weights (relative to the smallest error), as the smoother takes it.
  double fit_lambda = 0.0;
  // The temperature of the jump the curve was smoothed apart at (K), if any.
  std::optional<double> apart_at;
};

struct Curve {
  double field = 0.0;  // Oe, as written to the control file (times 10^-4 for tesla)
  Direction direction = Direction::warming;
  std::vector<CurvePoint> points;  // as read (one per row, or per isotherm)
  std::vector<CurveSource> sources;
  std::vector<CurvePoint> written;  // at most kMostPoints, increasing temperature
  bool binned = false;
  BinRule bin_rule = BinRule::uniform;
  double narrowest_bin = 0.0, widest_bin = 0.0;  // K, of the bins that hold points
  std::optional<CurveSmoothing> smoothing;       // with --smooth
  std::string file_name;
};

}  // namespace quelvar::importer
