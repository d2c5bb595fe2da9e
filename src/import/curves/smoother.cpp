#include "import/curves/smoother.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "import/curves/bin_mean.h"

namespace quelvar::importer {
namespace {

// Points of equal temperature (within kSameTemperature) merged into one node: for fixed s the
// members' terms are sum w (y - s)^2 = W (ybar - s)^2 + their scatter, so the fit is the same.
struct Nodes {
  std::vector<double> x, y, w;
  std::vector<std::size_t> node_of;  // per point given
};

Nodes merge_equal_temperatures(std::span<const double> x, std::span<const double> y,
                               std::span<const double> w) {
  Nodes nodes;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (nodes.x.empty() || x[i] - nodes.x.back() >= kSameTemperature) {
      nodes.x.push_back(x[i]);
      nodes.y.push_back(y[i] * w[i]);
      nodes.w.push_back(w[i]);
    } else {
      nodes.y.back() += y[i] * w[i];
      nodes.w.back() += w[i];
    }
    nodes.node_of.push_back(nodes.x.size() - 1);
  }
  for (std::size_t k = 0; k < nodes.x.size(); ++k) nodes.y[k] /= nodes.w[k];
  return nodes;
}

// The three bands of D'D (diagonal, first and second off-diagonal), D's row i being the second
// divided difference f[x_i, x_i+1, x_i+2]; with a break, the rows whose nodes lie on both sides of
// it (x_i below it, x_i+2 at or above it) are left out, so that the two sides are fitted apart.
struct Bands {
  std::vector<double> d0, d1, d2;
};

Bands penalty_bands(const std::vector<double>& x, std::optional<double> break_at) {
  const std::size_t n = x.size();
  Bands p{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  for (std::size_t i = 0; i + 2 < n; ++i) {
    if (break_at && x[i] < *break_at && x[i + 2] >= *break_at) continue;
    const double h0 = x[i + 1] - x[i], h1 = x[i + 2] - x[i + 1], span = x[i + 2] - x[i];
    const std::array<double, 3> c = {1.0 / (h0 * span), -1.0 / (h0 * h1), 1.0 / (h1 * span)};
    for (std::size_t j = 0; j < 3; ++j) {
      p.d0[i + j] += c[j] * c[j];
      if (j < 2) p.d1[i + j] += c[j] * c[j + 1];
    }
    p.d2[i] += c[0] * c[2];
  }
  return p;
}

// A = W + lambda D'D = L diag(d) L' with L unit lower triangular of bandwidth 2.
struct Factor {
  std::vector<double> d, l1, l2;  // l1[i] = L(i+1, i), l2[i] = L(i+2, i)
};

// False when a pivot is lost to rounding (lambda so large that the weights no longer count).
bool factor(const std::vector<double>& w, const Bands& p, double lambda, Factor& f) {
  const std::size_t n = w.size();
  f.d.assign(n, 0.0);
  f.l1.assign(n, 0.0);
  f.l2.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double diagonal = w[i] + lambda * p.d0[i];
    double d = diagonal;
    if (i >= 1) d -= f.l1[i - 1] * f.l1[i - 1] * f.d[i - 1];
    if (i >= 2) d -= f.l2[i - 2] * f.l2[i - 2] * f.d[i - 2];
    // A pivot within a few roundings of the diagonal's size is noise: the penalty has swamped
    // the weights in the sums that form it.
    constexpr double kLost = 64.0 * std::numeric_limits<double>::epsilon();
    if (!std::isfinite(diagonal) || !(d > kLost * diagonal)) return false;
    f.d[i] = d;
    double a1 = lambda * p.d1[i];
    if (i >= 1) a1 -= f.l2[i - 1] * f.l1[i - 1] * f.d[i - 1];
    f.l1[i] = a1 / d;
    f.l2[i] = lambda * p.d2[i] / d;
  }
  return true;
}

std::vector<double> solve(const Factor& f, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= 1) b[i] -= f.l1[i - 1] * b[i - 1];
    if (i >= 2) b[i] -= f.l2[i - 2] * b[i - 2];
  }
  for (std::size_t i = 0; i < n; ++i) b[i] /= f.d[i];
  for (std::size_t i = n; i-- > 0;) {
    if (i + 1 < n) b[i] -= f.l1[i] * b[i + 1];
    if (i + 2 < n) b[i] -= f.l2[i] * b[i + 2];
  }
  return b;
}

// The diagonal of A^-1 from the factorisation: L' A^-1 = diag(1/d) L^-1, whose upper triangle is
// diag(1/d), gives each element of A^-1 in the band from the ones below and to the right of it.
std::vector<double> inverse_diagonal(const Factor& f) {
  const std::size_t n = f.d.size();
  std::vector<double> s0(n, 0.0), s1(n, 0.0), s2(n, 0.0);  // A^-1 (i,i), (i,i+1), (i,i+2)
  for (std::size_t i = n; i-- > 0;) {
    const double c1 = i + 1 < n ? f.l1[i] : 0.0;
    const double c2 = i + 2 < n ? f.l2[i] : 0.0;
    if (i + 2 < n) s2[i] = -c1 * s1[i + 1] - c2 * s0[i + 2];
    if (i + 1 < n) s1[i] = -c1 * s0[i + 1] - (i + 2 < n ? c2 * s1[i + 1] : 0.0);
    s0[i] = 1.0 / f.d[i] - c1 * s1[i] - c2 * s2[i];
  }
  return s0;
}

struct Evaluation {
  std::vector<double> node_values;
  double trace = 0.0;
  double score = std::numeric_limits<double>::infinity();
};

class Problem {
 public:
  Problem(std::span<const double> x, std::span<const double> y, std::span<const double> w,
          std::optional<double> break_at = std::nullopt)
      : x_(x), y_(y), w_(w), nodes_(merge_equal_temperatures(x, y, w)), break_at_(break_at) {
    if (nodes_.x.size() >= 3) bands_ = penalty_bands(nodes_.x, break_at);
  }

  // Fewer than three nodes, or with a break no three on one side of it: nothing to penalise.
  bool penalised() const {
    return std::any_of(bands_.d0.begin(), bands_.d0.end(), [](double v) { return v > 0.0; });
  }

  // sum w / sum diag(D'D): lambda of this size weighs the two terms alike.
  double scale() const {
    double weights = 0.0, penalty = 0.0;
    for (double v : nodes_.w) weights += v;
    for (double v : bands_.d0) penalty += v;
    return weights / penalty;
  }

  Evaluation evaluate(double lambda) const {
    Evaluation e;
    const std::size_t m = nodes_.x.size();
    if (!penalised()) {
      e.node_values = nodes_.y;
      e.trace = static_cast<double>(m);
    } else {
      Factor f;
      if (!factor(nodes_.w, bands_, lambda, f)) return scored(line(e));
      std::vector<double> rhs(m);
      for (std::size_t k = 0; k < m; ++k) rhs[k] = nodes_.w[k] * nodes_.y[k];
      e.node_values = solve(f, std::move(rhs));
      const std::vector<double> inverse = inverse_diagonal(f);
      for (std::size_t k = 0; k < m; ++k) e.trace += nodes_.w[k] * inverse[k];
    }
    return scored(e);
  }

  Evaluation scored(Evaluation e) const {
    double residuals = 0.0;
    for (std::size_t i = 0; i < x_.size(); ++i) {
      const double r = y_[i] - e.node_values[nodes_.node_of[i]];
      residuals += w_[i] * r * r;
    }
    const double n = static_cast<double>(x_.size());
    const double left = 1.0 - e.trace / n;
    e.score =
        left * left > 0.0 ? residuals / n / (left * left) : std::numeric_limits<double>::infinity();
    return e;
  }

  // The limit of a penalty too large for the factorisation: the weighted least-squares line, one
  // on each side of a break (a side of one node keeps its value).
  Evaluation line(Evaluation e) const {
    const std::size_t m = nodes_.x.size();
    std::size_t split = m;
    if (break_at_) {
      split = static_cast<std::size_t>(
          std::lower_bound(nodes_.x.begin(), nodes_.x.end(), *break_at_) - nodes_.x.begin());
    }
    e.trace = 0.0;
    for (const auto& [first, last] : {std::pair{std::size_t{0}, split}, std::pair{split, m}}) {
      if (first == last) continue;
      if (last - first == 1) {
        e.node_values.push_back(nodes_.y[first]);
        e.trace += 1.0;
        continue;
      }
      double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
      const double origin = nodes_.x[first];  // keeps the sums' cancellation small
      for (std::size_t k = first; k < last; ++k) {
        const double t = nodes_.x[k] - origin, w = nodes_.w[k];
        sw += w;
        sx += w * t;
        sy += w * nodes_.y[k];
        sxx += w * t * t;
        sxy += w * t * nodes_.y[k];
      }
      const double slope = (sw * sxy - sx * sy) / (sw * sxx - sx * sx);
      const double intercept = (sy - slope * sx) / sw;
      for (std::size_t k = first; k < last; ++k) {
        e.node_values.push_back(intercept + slope * (nodes_.x[k] - origin));
      }
      e.trace += 2.0;
    }
    return e;
  }

  Smoothing result(const Evaluation& e, double lambda) const {
    Smoothing s;
    s.lambda = lambda;
    s.degrees_of_freedom = e.trace;
    s.score = e.score;
    for (std::size_t i = 0; i < x_.size(); ++i)
      s.values.push_back(e.node_values[nodes_.node_of[i]]);
    return s;
  }

 private:
  std::span<const double> x_, y_, w_;
  Nodes nodes_;
  std::optional<double> break_at_;
  Bands bands_;
};

}  // namespace

Smoothing smooth_at(std::span<const double> x, std::span<const double> y, std::span<const double> w,
                    double lambda, std::optional<double> break_at) {
  const Problem problem(x, y, w, break_at);
  return problem.result(problem.evaluate(lambda), lambda);
}

Smoothing smooth_by_cross_validation(std::span<const double> x, std::span<const double> y,
                                     std::span<const double> w, std::optional<double> near,
                                     std::optional<double> break_at) {
  const Problem problem(x, y, w, break_at);
  if (!problem.penalised()) return problem.result(problem.evaluate(0.0), 0.0);
  const double scale = problem.scale();
  const auto score_at = [&](double log_mu) {
    return problem.evaluate(scale * std::pow(10.0, log_mu)).score;
  };
  constexpr double kStep = 0.25;  // decades
  double lowest = std::log10(kSmallestMu), highest = std::log10(kLargestMu);
  if (near && *near > 0.0) {
    const double centre = std::log10(*near / scale);
    lowest = std::max(lowest, std::floor(centre - kNearDecades));
    highest = std::min(highest, std::ceil(centre + kNearDecades));
    if (!(lowest < highest)) lowest = std::log10(kSmallestMu), highest = std::log10(kLargestMu);
  }
  const int steps = static_cast<int>(std::lround((highest - lowest) / kStep));
  int best = 0;
  double best_score = std::numeric_limits<double>::infinity();
  for (int k = 0; k <= steps; ++k) {
    const double score = score_at(lowest + kStep * k);
    if (score < best_score) {
      best_score = score;
      best = k;
    }
  }
  // Golden-section search between the best grid value's neighbours.
  double a = lowest + kStep * std::max(best - 1, 0);
  double b = lowest + kStep * std::min(best + 1, steps);
  double log_mu = lowest + kStep * best;
  if (std::isfinite(best_score)) {
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = score_at(c), fd = score_at(d);
    while (b - a > 1e-3) {
      if (fc < fd) {
        b = d;
        d = c;
        fd = fc;
        c = b - ratio * (b - a);
        fc = score_at(c);
      } else {
        a = c;
        c = d;
        fc = fd;
        d = a + ratio * (b - a);
        fd = score_at(d);
      }
    }
    const double middle = (a + b) / 2.0;
    if (score_at(middle) < best_score) log_mu = middle;
  }
  const double lambda = scale * std::pow(10.0, log_mu);
  return problem.result(problem.evaluate(lambda), lambda);
}

void smooth_residuals_again(std::span<const double> x, std::span<const double> y,
                            std::span<const double> w, Smoothing* fit,
                            std::optional<double> break_at) {
  std::vector<double> residuals(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) residuals[i] = y[i] - fit->values[i];
  const Smoothing again = smooth_at(x, residuals, w, fit->lambda, break_at);
  for (std::size_t i = 0; i < y.size(); ++i) fit->values[i] += again.values[i];
}

Smoothing smooth_sweep(std::span<const double> kelvin, std::span<const double> y,
                       std::span<const double> w, std::optional<double> near,
                       std::optional<double> jump_kelvin) {
  std::vector<double> line(y.size(), 0.0);
  if (!kelvin.empty() && kelvin.back() - kelvin.front() >= kSameTemperature) {
    const Problem problem(kelvin, y, w);
    line = problem.result(problem.line({}), 0.0).values;
  }
  std::vector<double> log_kelvin, departure;
  for (std::size_t i = 0; i < y.size(); ++i) {
    log_kelvin.push_back(std::log(kelvin[i]));
    departure.push_back(y[i] - line[i]);
  }
  const std::optional<double> break_at =
      jump_kelvin && *jump_kelvin > 0.0 ? std::optional(std::log(*jump_kelvin)) : std::nullopt;
  Smoothing fit = smooth_by_cross_validation(log_kelvin, departure, w, near, break_at);
  smooth_residuals_again(log_kelvin, departure, w, &fit, break_at);
  for (std::size_t i = 0; i < y.size(); ++i) fit.values[i] += line[i];
  return fit;
}

CurveSmoothing smooth_curve(std::vector<CurvePoint>& points, std::optional<double> near_lambda,
                            std::optional<double> jump_kelvin) {
  std::stable_sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) {
    return a.temperature < b.temperature;
  });
  bool errors_known = true;
  for (const CurvePoint& p : points) errors_known = errors_known && error_known(p);
  // The weights 1/sigma^2 are used relative to the smallest error: the fit is the same for any
  // common factor (lambda takes it), and the sums keep far from the double range's ends.
  double smallest = std::numeric_limits<double>::infinity();
  for (const CurvePoint& p : points) smallest = std::min(smallest, p.moment_error);
  std::vector<double> x, y, w;
  for (const CurvePoint& p : points) {
    x.push_back(p.temperature);
    y.push_back(p.moment);
    const double relative = errors_known ? p.moment_error / smallest : 1.0;
    w.push_back(1.0 / (relative * relative));
  }
  const Smoothing s = smooth_sweep(x, y, w, near_lambda, jump_kelvin);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].smoothed_away += points[i].moment - s.values[i];
    points[i].moment = s.values[i];
  }
  // In the objective's own weights 1/sigma^2, lambda carries the common factor 1/smallest^2.
  const double lambda = errors_known ? s.lambda / (smallest * smallest) : s.lambda;
  return {lambda, s.degrees_of_freedom, s.lambda, jump_kelvin};
}

}  // namespace quelvar::importer
