// The import's smoother of noisy curves: a penalised least-squares fit (third divided differences
// over uneven temperatures) whose weight lambda generalised cross-validation chooses.
//
// The fit s of (x, y) with weights w minimises
//     sum_i w_i (y_i - s_i)^2 + lambda * sum_i f[x_i, ..., x_i+3](s)^2,
// where f[...] is the third divided difference. It solves (W + lambda D'D) s = W y, a symmetric
// system of bandwidth 3, by a banded LDL' factorisation in time linear in the points; the
// influence matrix's trace (the effective degrees of freedom) comes from the same factorisation by
// the recursion for the inverse's elements inside the band. Generalised cross-validation (GCV)
// then picks lambda: V = (sum w (y - s)^2 / n) / (1 - trace / n)^2, smallest over a logarithmic
// range.
//
// Why the third differences: the penalty leaves alone what it cannot see (here quadratics), and
// at a curve's ends, where no data hold the fit on one side, the fit bends towards that. With
// second differences the ends straighten: a sweep bending like 1/T at its low end (a
// paramagnet's, whose -dS peaks on the first row) lost a large part of its end slope. With third
// differences the ends keep their curvature and only its change is smoothed away.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "import/curves/curve.h"

namespace quelvar::importer {

// The order of the penalised divided differences: polynomials below this degree pass unchanged.
inline constexpr std::size_t kPenaltyOrder = 3;

struct Smoothing {
  std::vector<double> values;       // s, one per point given
  double lambda = 0.0;              // in the units of the objective above
  double degrees_of_freedom = 0.0;  // trace of the influence matrix, from kPenaltyOrder to n
  double score = 0.0;               // GCV score at lambda
};

// Abscissae closer than this are one node of the fit: their divided differences would divide by
// next to nothing. Along ln T (sweep_abscissa) it is a millionth of the temperature, far below any
// thermometer's resolution.
inline constexpr double kSameAbscissa = 1e-6;

// The abscissa a sweep's moments are smoothed along: ln T rather than T. A single lambda holds
// the whole sweep, and a magnet's moment changes on the scale the thermal energy sets, kT: a
// paramagnet's moment is a function of H/T, so its sweep from 10 K bends ten times more sharply
// at 10 K than at 100 K. Along T the lambda that suits most of such a sweep smooths its low end
// flat (its -dS peaks on the table's first row); along ln T the sweep bends alike everywhere.
// Over a ferromagnet's transition, a few kelvin wide near a few hundred, ln T is T rescaled.
// Temperatures are above 0 K (readings at or below are refused).
inline double sweep_abscissa(double kelvin) { return std::log(kelvin); }

// The fit at a given lambda. `x` is non-decreasing; `y` and `w` (positive) have its size. With
// kPenaltyOrder distinct temperatures or fewer there is nothing to penalise: the data come back
// (degrees of freedom n). A lambda so large that rounding makes a pivot of the factorisation
// non-positive gives the limit, the weighted least-squares polynomial of degree
// kPenaltyOrder - 1 (kPenaltyOrder degrees of freedom).
Smoothing smooth_at(std::span<const double> x, std::span<const double> y, std::span<const double> w,
                    double lambda);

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
                                     std::optional<double> near = std::nullopt);

// Tukey's twicing: the fit's residuals y - s smoothed at the fit's own lambda and added back, so
// that the fit becomes (2S - S^2) y for the smoother S. The penalty flattens a curve where it bends
// most (the steepest slope of a sweep, whose dM/dT makes the peak of -dS, and the steep low end of
// a paramagnet's sweep) by (I - S) f; the residuals hold that loss beside the noise, and smoothing
// them gives most of it back: the bias becomes (I - S)^2 f, for some of the noise smoothing
// removed. A quadratic, which S keeps, passes unchanged. `degrees_of_freedom` and `score`
// stay the first fit's (the trace of S, below the twiced fit's).
void smooth_residuals_again(std::span<const double> x, std::span<const double> y,
                            std::span<const double> w, Smoothing* fit);

// Replaces the moments of `points` (sorted by temperature on return, stable among equals) by
// their smoothed values along sweep_abscissa (cross-validation's fit, twiced:
// smooth_residuals_again), keeping the
// difference in smoothed_away; weights are 1/error^2 when every point has a known error (relative
// to the smallest), else 1. With `near_lambda` (an earlier fit's CurveSmoothing::fit_lambda) GCV
// searches lambda near it only (smooth_by_cross_validation).
CurveSmoothing smooth_curve(std::vector<CurvePoint>& points,
                            std::optional<double> near_lambda = std::nullopt);

}  // namespace quelvar::importer
