// Jumps of the moment in each M(T) curve, searched in the points as read (before smoothing rounds
// a step off and binning averages across it), for the run folder's transitions.dat: where a
// first-order transition puts a step of the moment within a few kelvin that the slopes beside it
// cannot explain.
//
// The test, at every place of a curve: the points within kJumpSideSpan kelvin below a part of the
// curve at most kJumpWidestPart kelvin wide (at least kJumpSidePoints of them) and as many above
// it get a least-squares straight line each; the step is the gap between the two lines at T_t, the
// middle of the steepest segment of the part. It is a jump when all three hold:
//   - |step| >= kJumpOverSides x s x L: the step is larger than what the steeper side's slope s
//     changes the moment by over its whole span L (a kink, such as the mean-field magnet's at Tc,
//     leaves a gap of a third of that: curvature is not taken for a jump);
//   - |step| >= kJumpOverPart x s x w: the step is concentrated, ten times what that slope gives
//     across the part's width w (a steep but continuous change, as above a critical field, is not);
//   - |step| >= kJumpOverNoise x sigma: the step stands out of the noise, sigma the gap's standard
//     error from the scatter of the curve's points about their neighbours (thousands of places are
//     tried, hence six sigma).
// Of the places that pass, the one whose step is the largest multiple of s x w is the jump. T_t's
// sigma is w/sqrt 12, the step being anywhere within the part.
//
// dM, the moment below minus the moment above at T_t, is then measured on straight lines through
// each side's points over as many of them as the noise allows: from the search's own side (or,
// where the step is sharp, one segment with neighbours no steeper than the sides allow, from the
// three points nearest it, which miss least of a side that bends toward the jump, as it does near
// a critical field) outward up to 4 K, as long as each wider line agrees with every narrower one
// within two of the narrower's noise. dM's sigma is the lines' noise and, in quadrature, a bias
// per side: how far the chosen line lies from the narrowest, or the narrowest from one twice as
// wide, whichever is more.
#pragma once

#include <optional>
#include <vector>

#include "companion/transitions_file.h"
#include "import/curves/curve.h"

namespace quelvar::importer {

inline constexpr double kJumpSideSpan = 1.0;       // K
inline constexpr std::size_t kJumpSidePoints = 5;  // at least, on each side
inline constexpr double kJumpWidestPart = 3.0;     // K
inline constexpr double kJumpOverSides = 2.0;
inline constexpr double kJumpOverPart = 10.0;
inline constexpr double kJumpOverNoise = 6.0;

// The standard deviation of one point's noise: each point against the straight line through the
// two beside it in temperature (points at one temperature merged into their mean), scaled to one
// point, and the median of their sizes over 0.6745 (a normal's), so that a jump or a kink does
// not count; 0 with fewer than three distinct temperatures.
double point_scatter(const std::vector<CurvePoint>& points);

// The jump of one curve's points (in any order; moments in the curve's unit, dM in the same
// unit), or none. Points at one temperature are one point (their mean); a curve of fewer than
// 2 kJumpSidePoints distinct temperatures has none.
std::optional<companion::MomentJump> find_moment_jump(const std::vector<CurvePoint>& points);

// Per curve, dM divided by `divisor` (the moment per mass in A m^2 kg^-1).
std::vector<std::optional<companion::MomentJump>> find_moment_jumps(
    const std::vector<Curve>& curves, double divisor);

// The run's transitions.dat entries: each curve's field in tesla, its jump with the interval of
// the points written around T_t (the curves binned), its file name.
std::vector<companion::CurveTransition> curve_transitions(
    const std::vector<Curve>& curves,
    const std::vector<std::optional<companion::MomentJump>>& jumps);

// The summary's lines on the jumps: how many curves have one, and each of those.
std::string transitions_summary(const std::vector<Curve>& curves,
                                const std::vector<companion::CurveTransition>& transitions);

// --direction both: the other direction's jumps, which the run does not hold as curves.
std::string other_direction_summary(const std::vector<companion::CurveTransition>& other);

// How the jumps were found, for the file's header line.
inline constexpr const char* kTransitionsOrigin =
    "quelvar-import: the steps of the moment that the slopes beside them cannot explain, searched "
    "in each curve's points before binning";

}  // namespace quelvar::importer
