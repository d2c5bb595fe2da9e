// The import's smoother of noisy curves: a penalised least-squares fit (second divided differences
// over uneven temperatures) whose weight lambda generalised cross-validation chooses.
//
// The fit s of (x, y) with weights w minimises
//     sum_i w_i (y_i - s_i)^2 + lambda * sum_i f[x_i, x_i+1, x_i+2](s)^2,
// where f[...] is the second divided difference. It solves (W + lambda D'D) s = W y, a symmetric
// pentadiagonal system, by a banded LDL' factorisation in time linear in the points; the influence
// matrix's trace (the effective degrees of freedom) comes from the same factorisation by the
// recursion for the inverse's elements inside the band. Generalised cross-validation (GCV) then
// picks lambda: V = (sum w (y - s)^2 / n) / (1 - trace / n)^2, smallest over a logarithmic range.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "import/curves/curve.h"

namespace quelvar::importer {

struct Smoothing {
  std::vector<double> values;       // s, one per point given
  double lambda = 0.0;              // in the units of the objective above
  double degrees_of_freedom = 0.0;  // trace of the influence matrix, from 2 (a line) to n
  double score = 0.0;               // GCV score at lambda
};

// Abscissae closer than this are one node of the fit: their divided differences would divide by
// next to nothing. Far below any thermometer's resolution, in K and, along ln T (smooth_sweep),
// as a share of the temperature.
inline constexpr double kSameTemperature = 1e-6;  // K, or of ln T

// The fit at a given lambda. `x` is non-decreasing; `y` and `w` (positive) have its size. With
// fewer than three distinct temperatures there is nothing to penalise: the data come back
// (degrees of freedom n). A lambda so large that rounding makes a pivot of the factorisation
// non-positive gives the limit, the weighted least-squares straight line (2 degrees of freedom).
// With `break_at` the penalty leaves out the differences across it: the points below it and
// those at or above it are two curves, each penalised alone (and each its own line in the limit),
// under one lambda; the functions below pass it on.
Smoothing smooth_at(std::span<const double> x, std::span<const double> y, std::span<const double> w,
                    double lambda, std::optional<double> break_at = std::nullopt);

// The fit at the lambda that GCV prefers among lambda = mu * scale, mu from kSmallestMu to
// kLargestMu (scale = sum w / sum diag(D'D), so that mu = 1 weighs both terms alike): a grid of
// four values a decade, then a golden-section search around the best.
// With `near` (an earlier fit's lambda on the same temperatures and weights), mu is searched only
// within kNearDecades decades of that fit's (whole decades, within the range above): a repeated
// import's samples, whose lambda lies close to the run's.
inline constexpr double kSmallestMu = 1e-8;
inline constexpr double kLargestMu = 1e10;
inline constexpr double kNearDecades = 2.0;
Smoothing smooth_by_cross_validation(std::span<const double> x, std::span<const double> y,
                                     std::span<const double> w,
                                     std::optional<double> near = std::nullopt,
                                     std::optional<double> break_at = std::nullopt);

// Tukey's twicing: the fit's residuals y - s smoothed at the fit's own lambda and added back, so
// that the fit becomes (2S - S^2) y for the smoother S. The penalty flattens a curve where it bends
// most (the steepest slope of a sweep, whose dM/dT makes the peak of -dS, and the steep low end of
// a paramagnet's sweep) by (I - S) f; the residuals hold that loss beside the noise, and smoothing
// them gives most of it back: the bias becomes (I - S)^2 f, for some of the noise smoothing
// removed. A straight line, which S keeps, passes unchanged. `degrees_of_freedom` and `score`
// stay the first fit's (the trace of S, below the twiced fit's).
void smooth_residuals_again(std::span<const double> x, std::span<const double> y,
                            std::span<const double> w, Smoothing* fit,
                            std::optional<double> break_at = std::nullopt);

// A temperature sweep's smoothing: the weighted least-squares straight line in T taken out, what
// departs from it smoothed along ln T by cross-validation (with `near` as above) and twiced
// (smooth_residuals_again), and the line put back. `kelvin` is increasing and above 0 K.
// Along ln T because a single lambda holds the whole sweep, and a magnet's moment changes on the
// scale the thermal energy sets, kT, where nothing else sets one: a paramagnet's moment is a
// function of H/T, so its sweep from 10 K bends (as 1/T^3 where Curie's law holds) a thousand
// times more sharply at 10 K than at 100 K. Along T the lambda that suits most of such a sweep
// smooths its low end flat, and its -dS peaks on the table's first row; along ln T it bends
// alike everywhere. Over a ferromagnet's transition, a few kelvin wide near a few hundred, ln T is
// T rescaled. The line taken out first keeps a straight line in T unchanged, which the penalty
// along ln T would not. `lambda` and `degrees_of_freedom` are those of the fit along ln T.
//
// With `jump_kelvin` (a jump of the moment the import found there, in the points as read) the
// sweep is smoothed as two curves, below the jump and from it on (smooth_at's break): a penalty
// across a first-order step rounds it over several kelvin, into the points beside T_t, whose
// slopes then hold part of the jump; the samples of such a run, drawn around readings whose step
// is rounded, moved their T_t less than a measurement does.
Smoothing smooth_sweep(std::span<const double> kelvin, std::span<const double> y,
                       std::span<const double> w, std::optional<double> near = std::nullopt,
                       std::optional<double> jump_kelvin = std::nullopt);

// Replaces the moments of `points` (sorted by temperature on return, stable among equals) by
// their smoothed values (smooth_sweep), keeping the difference in smoothed_away; weights are
// 1/error^2 when every point has a known error (relative to the smallest), else 1. With
// `near_lambda` (an earlier fit's CurveSmoothing::fit_lambda) GCV searches lambda near it only
// (smooth_by_cross_validation).
// `jump_kelvin` as smooth_sweep's.
CurveSmoothing smooth_curve(std::vector<CurvePoint>& points,
                            std::optional<double> near_lambda = std::nullopt,
                            std::optional<double> jump_kelvin = std::nullopt);

}  // namespace quelvar::importer
