/*
 * Fits the transition temperature as a polynomial in field about the weighted mean field, by
 * weighted least squares, and turns its slope into Clausius-Clapeyron entropy changes. The
 * constructor fits a line or a parabola, whose slope is used everywhere. With five jumps or more
 * it also fits a cubic, whose disagreement widens the slope's sigma. Coefficients and covariance
 * come from one inverse of the normal matrix. Beyond the fitted fields, along continues the curve
 * straight.
 */
#include "report/analysis/transition_line.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quelvar::report {
namespace {

using Matrix = std::array<std::array<double, 4>, 4>;

// The inverse of the leading terms x terms block of `m`, by Gauss-Jordan with partial pivoting.
Matrix inverse(Matrix m, std::size_t terms) {
  Matrix inv{};
  for (std::size_t a = 0; a < terms; ++a) inv[a][a] = 1.0;
  // After each pass, column c of m is a unit vector, and the same row operations on inv build the
  // inverse.
  for (std::size_t c = 0; c < terms; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < terms; ++r) {
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    }
    // Bringing up the row with the largest magnitude in column c keeps the divisor p as large as
    // the column allows.
    std::swap(m[c], m[pivot]);
    std::swap(inv[c], inv[pivot]);
    const double p = m[c][c];
    for (std::size_t k = 0; k < terms; ++k) {
      m[c][k] /= p;
      inv[c][k] /= p;
    }
    for (std::size_t r = 0; r < terms; ++r) {
      if (r == c) continue;
      const double f = m[r][c];
      for (std::size_t k = 0; k < terms; ++k) {
        m[r][k] -= f * m[c][k];
        inv[r][k] -= f * inv[c][k];
      }
    }
  }
  return inv;
}

}  // namespace

TransitionLine::Polynomial TransitionLine::fit(const std::vector<FieldJump>& jumps,
                                               std::size_t terms, double centre) {
  // Weights 1/sigma^2 are used only when every jump has a positive sigma; a single missing sigma
  // makes the whole fit unweighted.
  const bool sigmas_known = std::all_of(jumps.begin(), jumps.end(), [](const FieldJump& j) {
    return j.jump.temperature_sigma > 0.0;
  });
  const auto weight = [sigmas_known](const FieldJump& j) {
    const double sigma = j.jump.temperature_sigma;
    return sigmas_known ? 1.0 / (sigma * sigma) : 1.0;
  };
  Polynomial p;
  p.terms = terms;
  Matrix normal{};
  std::array<double, 4> right{};
  for (const FieldJump& j : jumps) {
    double x[4] = {1.0, 0.0, 0.0, 0.0};
    for (std::size_t a = 1; a < terms; ++a) x[a] = x[a - 1] * (j.field - centre);
    for (std::size_t a = 0; a < terms; ++a) {
      right[a] += weight(j) * x[a] * j.jump.temperature;
      for (std::size_t b = 0; b < terms; ++b) normal[a][b] += weight(j) * x[a] * x[b];
    }
  }
  p.covariance = inverse(normal, terms);
  for (std::size_t a = 0; a < terms; ++a) {
    for (std::size_t b = 0; b < terms; ++b) p.coefficients[a] += p.covariance[a][b] * right[b];
  }
  // With the sigmas of T_t the covariance is theirs, scaled up when the residuals scatter more
  // than they say; without, it comes from the residuals alone.
  double chi_square = 0.0;
  for (const FieldJump& j : jumps) {
    const double residual = j.jump.temperature - p.value(j.field - centre);
    chi_square += weight(j) * residual * residual;
  }
  // With as many jumps as terms, freedom is 0 and reduced is 0: a weighted covariance is kept
  // unscaled, while an unweighted one becomes zero.
  const std::size_t freedom = jumps.size() - terms;
  const double reduced = freedom > 0 ? chi_square / static_cast<double>(freedom) : 0.0;
  const double scale = sigmas_known ? std::max(1.0, reduced) : reduced;
  for (auto& row : p.covariance) {
    for (double& value : row) value *= scale;
  }
  return p;
}

double TransitionLine::Polynomial::value(double u) const {
  double value = 0.0;
  // Horner's rule, from the highest coefficient down.
  for (std::size_t a = terms; a-- > 0;) value = value * u + coefficients[a];
  return value;
}

double TransitionLine::Polynomial::slope(double u) const {
  double slope = 0.0;
  // Horner's rule on the derivative's coefficients a * c[a]; the loop stops before the constant
  // term.
  for (std::size_t a = terms; a-- > 1;)
    slope = slope * u + static_cast<double>(a) * coefficients[a];
  return slope;
}

double TransitionLine::Polynomial::slope_variance(double u) const {
  // The gradient of the slope by the coefficients: 0, 1, 2u, 3u^2.
  std::array<double, 4> g{};
  for (std::size_t a = 1; a < terms; ++a) {
    g[a] = static_cast<double>(a) * std::pow(u, static_cast<double>(a - 1));
  }
  double variance = 0.0;
  for (std::size_t a = 0; a < terms; ++a) {
    for (std::size_t b = 0; b < terms; ++b) variance += g[a] * covariance[a][b] * g[b];
  }
  // Clamped against rounding in the quadratic form.
  return std::max(0.0, variance);
}

TransitionLine::TransitionLine(const std::vector<FieldJump>& jumps) {
  lowest_ = jumps.front().field;
  highest_ = jumps.back().field;
  const bool sigmas_known = std::all_of(jumps.begin(), jumps.end(), [](const FieldJump& j) {
    return j.jump.temperature_sigma > 0.0;
  });
  double weights = 0.0;
  for (const FieldJump& j : jumps) {
    const double sigma = j.jump.temperature_sigma;
    const double weight = sigmas_known ? 1.0 / (sigma * sigma) : 1.0;
    centre_ += weight * j.field;
    weights += weight;
  }
  centre_ /= weights;
  // Four jumps or more get a parabola, and fewer get a straight line.
  line_ = fit(jumps, jumps.size() >= 4 ? 3 : 2, centre_);
  if (jumps.size() >= 5) cubic_ = fit(jumps, 4, centre_);
}

double TransitionLine::at(double field) const { return line_.value(field - centre_); }

double TransitionLine::slope(double field) const { return line_.slope(field - centre_); }

double TransitionLine::slope_sigma(double field) const {
  const double u = field - centre_;
  double variance = line_.slope_variance(u);
  if (cubic_) {
    const double difference = cubic_->slope(u) - line_.slope(u);
    const double noise = cubic_->slope_variance(u) - variance;
    // The gap between the cubic's slope and the line's counts as model error only beyond the extra
    // variance the cubic's own noise explains. Example: a gap of 0.3, with variances 0.01 for the
    // line and 0.05 for the cubic, adds 0.09 - 0.04 = 0.05.
    variance += std::max(0.0, difference * difference - std::max(0.0, noise));
  }
  return std::sqrt(variance);
}

double TransitionLine::along(double field) const {
  // Outside the fitted fields the curve follows its tangent at the nearest end rather than the
  // polynomial.
  if (field < lowest_) return at(lowest_) + slope(lowest_) * (field - lowest_);
  if (field > highest_) return at(highest_) + slope(highest_) * (field - highest_);
  return at(field);
}

double TransitionLine::slope_along(double field) const {
  return slope(std::clamp(field, lowest_, highest_));
}

std::optional<ClausiusClapeyron> clausius_clapeyron_at(const TransitionLine& line,
                                                       const FieldJump& jump) {
  const double slope = line.slope(jump.field);
  if (!(slope != 0.0)) return std::nullopt;
  ClausiusClapeyron cc;
  cc.t_transition = jump.jump.temperature;
  cc.dm = jump.jump.dm;
  // dB/dT is the inverse of the fitted dT/dB; a ds that is not positive is returned without a
  // sigma.
  cc.db_dt = 1.0 / slope;
  cc.ds = cc.dm * cc.db_dt;
  if (!(cc.ds > 0.0)) return cc;
  const double relative_dm = jump.jump.dm_sigma / std::fabs(cc.dm);
  const double relative_slope = line.slope_sigma(jump.field) / std::fabs(slope);
  // The relative errors add in quadrature, so 3 % on dm and 4 % on the slope give 5 % of ds.
  cc.sigma = std::fabs(cc.ds) * std::hypot(relative_dm, relative_slope);
  return cc;
}

}  // namespace quelvar::report
