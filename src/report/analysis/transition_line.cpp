#include "report/analysis/transition_line.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quelvar::report {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// The inverse of the leading terms x terms block of `m`, by Gauss-Jordan with partial pivoting.
Matrix inverse(Matrix m, std::size_t terms) {
  Matrix inv{};
  for (std::size_t a = 0; a < terms; ++a) inv[a][a] = 1.0;
  for (std::size_t c = 0; c < terms; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < terms; ++r) {
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    }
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

TransitionLine::TransitionLine(const std::vector<FieldJump>& jumps) {
  const std::size_t count = jumps.size();
  terms_ = count >= 4 ? 3 : 2;
  lowest_ = jumps.front().field;
  highest_ = jumps.back().field;
  const bool sigmas_known = std::all_of(jumps.begin(), jumps.end(), [](const FieldJump& j) {
    return j.jump.temperature_sigma > 0.0;
  });
  const auto weight = [sigmas_known](const FieldJump& j) {
    const double sigma = j.jump.temperature_sigma;
    return sigmas_known ? 1.0 / (sigma * sigma) : 1.0;
  };
  double weights = 0.0;
  for (const FieldJump& j : jumps) {
    centre_ += weight(j) * j.field;
    weights += weight(j);
  }
  centre_ /= weights;
  Matrix normal{};
  std::array<double, 3> right{};
  for (const FieldJump& j : jumps) {
    const auto x = powers(j.field);
    for (std::size_t a = 0; a < terms_; ++a) {
      right[a] += weight(j) * x[a] * j.jump.temperature;
      for (std::size_t b = 0; b < terms_; ++b) normal[a][b] += weight(j) * x[a] * x[b];
    }
  }
  covariance_ = inverse(normal, terms_);
  for (std::size_t a = 0; a < terms_; ++a) {
    for (std::size_t b = 0; b < terms_; ++b) coefficients_[a] += covariance_[a][b] * right[b];
  }
  // With the sigmas of T_t the covariance is theirs, scaled up when the residuals scatter more
  // than they say; without, it comes from the residuals alone.
  double chi_square = 0.0;
  for (const FieldJump& j : jumps) {
    const double residual = j.jump.temperature - at(j.field);
    chi_square += weight(j) * residual * residual;
  }
  const std::size_t freedom = count - terms_;
  const double reduced = freedom > 0 ? chi_square / static_cast<double>(freedom) : 0.0;
  const double scale = sigmas_known ? std::max(1.0, reduced) : reduced;
  for (auto& row : covariance_) {
    for (double& value : row) value *= scale;
  }
}

double TransitionLine::at(double field) const {
  const auto x = powers(field);
  double value = 0.0;
  for (std::size_t a = 0; a < terms_; ++a) value += coefficients_[a] * x[a];
  return value;
}

double TransitionLine::slope(double field) const {
  return coefficients_[1] + (terms_ == 3 ? 2.0 * coefficients_[2] * (field - centre_) : 0.0);
}

double TransitionLine::slope_sigma(double field) const {
  const std::array<double, 3> g{0.0, 1.0, terms_ == 3 ? 2.0 * (field - centre_) : 0.0};
  double variance = 0.0;
  for (std::size_t a = 0; a < terms_; ++a) {
    for (std::size_t b = 0; b < terms_; ++b) variance += g[a] * covariance_[a][b] * g[b];
  }
  return std::sqrt(std::max(0.0, variance));
}

double TransitionLine::along(double field) const {
  if (field < lowest_) return at(lowest_) + slope(lowest_) * (field - lowest_);
  if (field > highest_) return at(highest_) + slope(highest_) * (field - highest_);
  return at(field);
}

double TransitionLine::slope_along(double field) const {
  return slope(std::clamp(field, lowest_, highest_));
}

std::array<double, 3> TransitionLine::powers(double field) const {
  const double u = field - centre_;
  return {1.0, u, u * u};
}

}  // namespace quelvar::report
