// Temperature sweeps (the M(T) protocol): rows grouped into sweeps by field, each sweep warming or
// cooling, and sweeps of one field and direction, from any of the files, joined into one curve.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "import/curves/curve.h"
#include "import/exports/readings.h"
#include "model/run_state.h"

namespace quelvar::importer {

// Temperature moves of less than this are not a sweep; a move back by more than this ends one.
inline constexpr double kSweepSpan = 1.0;  // K

// At most this many curves: the capacity of the program that reads the run.
inline constexpr std::size_t kMostCurves = static_cast<std::size_t>(kMaxCurves);

// Rows at this many fields or more (spanning kIsothermFieldSpan or more: not a field reading's
// jitter about 0 Oe), within kIsothermWindow rows in a row while the temperature stays within
// kSweepSpan, are an M(H) measurement when such rows outnumber a file's rows in sweeps.
inline constexpr std::size_t kIsothermFields = 5;
inline constexpr double kIsothermFieldSpan = 1000.0;  // Oe
inline constexpr std::size_t kIsothermWindow = 64;

// Readings at a field held while the temperature moves by less than kSweepSpan (a reading while
// the magnet ramps between two sweeps, a glitch of the field reading) belong to no sweep: they
// are taken out of `readings` and returned, in order. Refuses (ImportFailure, data):
// - a file that holds M(H) measurements (rows at kIsothermFields fields or more at one
//   temperature, and more of its rows between sweeps than in sweeps), advising --isotherms;
// - a field that drifts within a sweep: two consecutive field groups, each a sweep, that meet
//   without a jump (the field steps by less than the tolerance) but whose mean fields differ by
//   more than the tolerance, so that the sweep has no one field;
// - readings of which no sweep is left.
std::vector<Reading> set_aside_readings_between_sweeps(std::vector<Reading>& readings,
                                                       const std::vector<std::string>& file_names);

struct Sweep {
  std::uint32_t file = 0;
  std::size_t begin = 0, end = 0;  // readings [begin, end)
  double mean_field = 0.0;
  double lowest = 0.0, highest = 0.0;  // temperatures
  Direction direction = Direction::warming;
};

// Consecutive readings of one file whose field stays within the tolerance of the sweep's mean
// field form one sweep; a sweep that turns back (warming, then cooling at the same field) by more
// than kSweepSpan is two sweeps that share the turning point.
std::vector<Sweep> split_into_sweeps(const std::vector<Reading>& readings);

struct SweepSelection {
  std::optional<Direction> direction;  // --direction
  std::vector<double> fields_tesla;    // --fields, empty for all
  bool both_directions = false;        // --direction both: every field must have both
};

// The curves, in increasing field. Refuses (ImportFailure) a sweep whose temperature varies by less
// than kSweepSpan (set_aside_readings_between_sweeps leaves none), a field found in both directions
// without a chosen direction, a field with one direction only under both_directions (the fields
// that lack one named, with the direction each has), a --fields value that matches no sweep, and
// more than kMostCurves curves. Curves left out by the selection are described in `left_out`.
std::vector<Curve> curves_from_sweeps(const std::vector<Reading>& readings,
                                      const std::vector<Sweep>& sweeps,
                                      const SweepSelection& selection,
                                      const std::vector<std::string>& file_names,
                                      std::vector<std::string>& left_out);

// `file:first-last` for messages.
std::string place_of(const CurveSource& source, const std::vector<std::string>& file_names);

}  // namespace quelvar::importer
