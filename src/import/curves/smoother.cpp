#include "import/curves/smoother.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "import/curves/bin_mean.h"

namespace quelvar::importer {
namespace {

// Points of equal abscissa (within kSameAbscissa) merged into one node: for fixed s the
// members' terms are sum w (y - s)^2 = W (ybar - s)^2 + their scatter, so the fit is the same.
struct Nodes {
  std::vector<double> x, y, w;
  std::vector<std::size_t> node_of;  // per point given
};

Nodes merge_equal_temperatures(std::span<const double> x, std::span<const double> y,
                               std::span<const double> w) {
  Nodes nodes;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (nodes.x.empty() || x[i] - nodes.x.back() >= kSameAbscissa) {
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

// The bands of D'D (the diagonal and kPenaltyOrder off-diagonals), D's row i being the divided
// difference f[x_i, ..., x_i+kPenaltyOrder], whose coefficient of f(x_i+j) is
// 1 / prod over m != j of (x_i+j - x_i+m).
struct Bands {
  std::vector<std::vector<double>> band;  // band[o][i] = (D'D)(i, i+o), o = 0 to kPenaltyOrder
};

Bands penalty_bands(const std::vector<double>& x) {
  constexpr std::size_t k = kPenaltyOrder;
  const std::size_t n = x.size();
  Bands p{std::vector<std::vector<double>>(k + 1, std::vector<double>(n, 0.0))};
  for (std::size_t i = 0; i + k < n; ++i) {
    std::array<double, k + 1> c{};
    for (std::size_t j = 0; j <= k; ++j) {
      double product = 1.0;
      for (std::size_t m = 0; m <= k; ++m)
        if (m != j) product *= x[i + j] - x[i + m];
      c[j] = 1.0 / product;
    }
    for (std::size_t j = 0; j <= k; ++j)
      for (std::size_t o = 0; j + o <= k; ++o) p.band[o][i + j] += c[j] * c[j + o];
  }
  return p;
}

// A = W + lambda D'D = L diag(d) L' with L unit lower triangular of bandwidth kPenaltyOrder.
struct Factor {
  std::vector<double> d;
  std::vector<std::vector<double>> l;  // l[o][i] = L(i+o, i), o = 1 to kPenaltyOrder
  double at(std::size_t row, std::size_t column) const { return l[row - column][column]; }
};

// False when a pivot is lost to rounding (lambda so large that the weights no longer count).
bool factor(const std::vector<double>& w, const Bands& p, double lambda, Factor& f) {
  constexpr std::size_t k = kPenaltyOrder;
  const std::size_t n = w.size();
  f.d.assign(n, 0.0);
  f.l.assign(k + 1, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t first = i >= k ? i - k : 0;
    const double diagonal = w[i] + lambda * p.band[0][i];
    double d = diagonal;
    for (std::size_t j = first; j < i; ++j) d -= f.at(i, j) * f.at(i, j) * f.d[j];
    // A pivot within a few roundings of the diagonal's size is noise: the penalty has swamped
    // the weights in the sums that form it.
    constexpr double kLost = 64.0 * std::numeric_limits<double>::epsilon();
    if (!std::isfinite(diagonal) || !(d > kLost * diagonal)) return false;
    f.d[i] = d;
    for (std::size_t o = 1; o <= k && i + o < n; ++o) {
      double a = lambda * p.band[o][i];
      for (std::size_t j = i + o >= k ? std::max(first, i + o - k) : first; j < i; ++j)
        a -= f.at(i + o, j) * f.at(i, j) * f.d[j];
      f.l[o][i] = a / d;
    }
  }
  return true;
}

std::vector<double> solve(const Factor& f, std::vector<double> b) {
  constexpr std::size_t k = kPenaltyOrder;
  const std::size_t n = b.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t o = 1; o <= k && o <= i; ++o) b[i] -= f.l[o][i - o] * b[i - o];
  for (std::size_t i = 0; i < n; ++i) b[i] /= f.d[i];
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t o = 1; o <= k && i + o < n; ++o) b[i] -= f.l[o][i] * b[i + o];
  return b;
}

// The diagonal of A^-1 from the factorisation: L' A^-1 = diag(1/d) L^-1, whose upper triangle is
// diag(1/d), gives each element of A^-1 in the band from the ones below and to the right of it.
std::vector<double> inverse_diagonal(const Factor& f) {
  constexpr std::size_t k = kPenaltyOrder;
  const std::size_t n = f.d.size();
  // A^-1 (i, j) for |i - j| <= k, row by row: the element of i <= j at i * (k + 1) + (j - i).
  std::vector<double> band(n * (k + 1), 0.0);
  const auto inverse = [&](std::size_t i, std::size_t j) -> double& {
    const std::size_t low = std::min(i, j);
    return band[low * (k + 1) + (std::max(i, j) - low)];
  };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t o = 1; o <= k && i + o < n; ++o) {
      double sum = 0.0;
      for (std::size_t m = 1; m <= k && i + m < n; ++m) sum += f.l[m][i] * inverse(i + m, i + o);
      inverse(i, i + o) = -sum;
    }
    double sum = 0.0;
    for (std::size_t m = 1; m <= k && i + m < n; ++m) sum += f.l[m][i] * inverse(i, i + m);
    inverse(i, i) = 1.0 / f.d[i] - sum;
  }
  std::vector<double> diagonal(n);
  for (std::size_t i = 0; i < n; ++i) diagonal[i] = inverse(i, i);
  return diagonal;
}

struct Evaluation {
  std::vector<double> node_values;
  double trace = 0.0;
  double score = std::numeric_limits<double>::infinity();
};

class Problem {
 public:
  Problem(std::span<const double> x, std::span<const double> y, std::span<const double> w)
      : x_(x), y_(y), w_(w), nodes_(merge_equal_temperatures(x, y, w)) {
    if (penalised()) bands_ = penalty_bands(nodes_.x);
  }

  bool penalised() const { return nodes_.x.size() > kPenaltyOrder; }

  // sum w / sum diag(D'D): lambda of this size weighs the two terms alike.
  double scale() const {
    double weights = 0.0, penalty = 0.0;
    for (double v : nodes_.w) weights += v;
    for (double v : bands_.band[0]) penalty += v;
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
      if (!factor(nodes_.w, bands_, lambda, f)) return scored(polynomial(e));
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

  // The limit of a penalty too large for the factorisation: the weighted least-squares
  // polynomial of degree kPenaltyOrder - 1, in powers of (x - centre) / half-width so that the
  // normal equations stay well conditioned.
  Evaluation polynomial(Evaluation e) const {
    constexpr int terms = static_cast<int>(kPenaltyOrder);
    const double centre = (nodes_.x.front() + nodes_.x.back()) / 2.0;
    const double half_width = (nodes_.x.back() - nodes_.x.front()) / 2.0;
    Eigen::Matrix<double, terms, terms> normal = Eigen::Matrix<double, terms, terms>::Zero();
    Eigen::Matrix<double, terms, 1> right = Eigen::Matrix<double, terms, 1>::Zero();
    const auto powers = [&](double x) {
      Eigen::Matrix<double, terms, 1> p;
      p(0) = 1.0;
      for (int j = 1; j < terms; ++j) p(j) = p(j - 1) * (x - centre) / half_width;
      return p;
    };
    for (std::size_t k = 0; k < nodes_.x.size(); ++k) {
      const Eigen::Matrix<double, terms, 1> p = powers(nodes_.x[k]);
      normal += nodes_.w[k] * p * p.transpose();
      right += nodes_.w[k] * nodes_.y[k] * p;
    }
    const Eigen::Matrix<double, terms, 1> coefficients = normal.ldlt().solve(right);
    for (double x : nodes_.x) e.node_values.push_back(coefficients.dot(powers(x)));
    e.trace = static_cast<double>(terms);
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
  Bands bands_;
};

}  // namespace

Smoothing smooth_at(std::span<const double> x, std::span<const double> y, std::span<const double> w,
                    double lambda) {
  const Problem problem(x, y, w);
  return problem.result(problem.evaluate(lambda), lambda);
}

Smoothing smooth_by_cross_validation(std::span<const double> x, std::span<const double> y,
                                     std::span<const double> w, std::optional<double> near) {
  const Problem problem(x, y, w);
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
                            std::span<const double> w, Smoothing* fit) {
  std::vector<double> residuals(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) residuals[i] = y[i] - fit->values[i];
  const Smoothing again = smooth_at(x, residuals, w, fit->lambda);
  for (std::size_t i = 0; i < y.size(); ++i) fit->values[i] += again.values[i];
}

CurveSmoothing smooth_curve(std::vector<CurvePoint>& points, std::optional<double> near_lambda) {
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
    x.push_back(sweep_abscissa(p.temperature));
    y.push_back(p.moment);
    const double relative = errors_known ? p.moment_error / smallest : 1.0;
    w.push_back(1.0 / (relative * relative));
  }
  Smoothing s = smooth_by_cross_validation(x, y, w, near_lambda);
  smooth_residuals_again(x, y, w, &s);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].smoothed_away += points[i].moment - s.values[i];
    points[i].moment = s.values[i];
  }
  // In the objective's own weights 1/sigma^2, lambda carries the common factor 1/smallest^2.
  const double lambda = errors_known ? s.lambda / (smallest * smallest) : s.lambda;
  return {lambda, s.degrees_of_freedom, s.lambda};
}

}  // namespace quelvar::importer
