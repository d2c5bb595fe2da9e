// -dS_M of a first-order magnet with the jump of the moment counted once, per field of the table.
//
// Why: at a first-order transition dM/dT holds a delta at T_t(B). At a fixed temperature the
// engine's field integral meets it at one sampled field or none, so its table has spikes and holes
// there (transition_order.h marks those cells as no result). Split into its parts, the integral is
//
//   -dS_M(T, B) = -(Maxwell integral over 0..B of the curves' continuous dM/dT)
//                 + dM(B*) |dB/dT_t|(B*)     where T_t(B*) = T, 0 <= B* <= B,
//
// the second term being the Clausius-Clapeyron entropy of the jump met at the one field B* whose
// transition lies at T. The first term is smooth in field and the engine's rule integrates it well;
// the second needs T_t(B) and dM(B), which the jumps at the measured fields give.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/analysis/field_figures.h"
#include "report/analysis/transition_line.h"
#include "report/inputs/run_copy.h"
#include "report/inputs/table_file.h"

namespace quelvar::report {

// A point next to T_t that lies farther than this share of the jump from the curve its branch
// carries to it mixes both sides (a bin across T_t) and is left out of the branch.
inline constexpr double kMixedPointShare = 0.01;

// One field's jump-counted -dS (J kg^-1 K^-1) at the table's temperatures; a value is empty where
// a curve's side of its jump holds fewer than two points, and in `beyond_critical`. `figures` are
// those of the known stretch around the peak (the table's figure rules), empty when the rows do not
// resolve the jump's window [T_t(0), T_t(B)] (no row in it: the field's peak lies there); `sigma`
// that of the peak: the jump's part (dM's and the slope's of T_t(B), as the Clausius-Clapeyron
// value's) and the continuous part's, the curve points' errors carried through each slope and
// the field integral, at the row nearest the peak; empty where the peak takes nothing of the
// jump. Near T_t a branch's slope comes from its few points nearest the jump, taken on one side,
// whose noise it carries several times over: without that part sigma was two thirds of the
// peak's spread over noisy measurements and the peak 3.7 sigma high on average.
struct JumpCountedEntropy {
  std::vector<double> temperatures;
  std::vector<std::optional<double>> values;
  std::optional<FieldFigures> figures;
  std::optional<double> sigma;
  std::string reason;  // why `figures` are empty, when they are
  // The temperatures (from, to) whose values are empty because the field step across the
  // critical field, beyond the highest field with a jump, does not resolve T_t there.
  std::optional<std::array<double, 2>> beyond_critical;
};

// The curves of a run per mass, as the engine reads them: each curve's field, its points in
// increasing temperature, moment times its scale factor over the divisor (A m^2 kg^-1 from an
// import's emu and grams), and each moment's error the same way (0 where the curve file gives
// none; empty when no point has one).
struct CurvePerMass {
  double field = 0.0;
  std::vector<double> temperatures;
  std::vector<double> moments;
  std::vector<double> errors;
};
std::vector<CurvePerMass> curves_per_mass(const RunFolder& run);

// dM/dT of one branch of a curve (the points [first, last) of it, increasing in temperature) at
// t: the derivative of the quadratic through the interval that brackets t and its nearer
// neighbour (the engine's rule on the branch alone), through the branch's first or last three
// points where t lies beyond its ends; the secant of a branch of two points; empty with fewer.
std::optional<double> branch_slope(std::span<const double> temperatures,
                                   std::span<const double> moments, double t);
// The standard deviation of that slope from the points' independent errors (`errors` alongside
// `temperatures`; empty: none known, 0): the root of the sum of each point's weight in the
// derivative times its error, squared.
double branch_slope_sigma(std::span<const double> temperatures, std::span<const double> errors,
                          double t);

// The jump's part of the jump-counted -dS at `field` and temperature t: dM(B*) |dB/dT_t|(B*) where
// T_t(B*) = t for B* up to min(field, the highest field with a jump), 0 where no such B* is.
double jump_entropy(const std::vector<FieldJump>& jumps, const TransitionLine& line, double field,
                    double t);

// The jump-counted -dS of every field of `table` from the run's `curves` (one per column, in the
// table's order) and the jumps at the table's fields (`jumps`, in increasing field, at least two:
// T_t(B) is their fit). The curves' continuous parts are integrated over field by the engine's rule
// (a rectangle to the first field, trapezoids after it), each curve's slope taken on the side of
// its jump where t lies; the jump's entropy is added at B* for t between T_t(0) (the fit's
// extrapolation to zero field) and T_t(min(B, the highest field with a jump)), dM interpolated
// straight between the fields with a jump and held at the lowest one's below it. Empty with
// `why` when the curves do not match the table's fields.
std::optional<std::vector<JumpCountedEntropy>> jump_counted_entropy(
    const ResultTable& table, const std::vector<CurvePerMass>& curves,
    const std::vector<FieldJump>& jumps, std::span<const double> lifts, std::string* why);

}  // namespace quelvar::report
