#include "import/curves/jump_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelvar::importer {
namespace {

struct Sample {
  double t = 0.0;
  double m = 0.0;
};

// Points sorted by temperature, those at one temperature merged into their mean.
std::vector<Sample> distinct_samples(const std::vector<CurvePoint>& points) {
  std::vector<Sample> sorted;
  sorted.reserve(points.size());
  for (const CurvePoint& p : points) sorted.push_back({p.temperature, p.moment});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Sample& a, const Sample& b) { return a.t < b.t; });
  std::vector<Sample> merged;
  for (std::size_t k = 0; k < sorted.size();) {
    std::size_t end = k;
    double sum = 0.0;
    while (end < sorted.size() && sorted[end].t == sorted[k].t) sum += sorted[end++].m;
    merged.push_back({sorted[k].t, sum / static_cast<double>(end - k)});
    k = end;
  }
  return merged;
}

// The scatter of one point about its neighbours: each point against the straight line through
// the two beside it, scaled to one point's standard deviation, and the median of their sizes
// (a normal's 0.6745 sigma) so that the jump itself and a kink do not count.
double point_scatter(const std::vector<Sample>& s) {
  std::vector<double> residuals;
  for (std::size_t k = 1; k + 1 < s.size(); ++k) {
    const double a = (s[k + 1].t - s[k].t) / (s[k + 1].t - s[k - 1].t);
    const double predicted = a * s[k - 1].m + (1.0 - a) * s[k + 1].m;
    residuals.push_back(std::fabs(s[k].m - predicted) /
                        std::sqrt(1.0 + a * a + (1.0 - a) * (1.0 - a)));
  }
  if (residuals.empty()) return 0.0;
  const auto middle = residuals.begin() + static_cast<std::ptrdiff_t>(residuals.size() / 2);
  std::nth_element(residuals.begin(), middle, residuals.end());
  return *middle / 0.6744897501960817;
}

// A least-squares straight line through s[first..last], and what extrapolating it costs.
struct Line {
  double mean_t = 0.0, mean_m = 0.0, slope = 0.0, sxx = 0.0;
  std::size_t count = 0;
  double at(double t) const { return mean_m + slope * (t - mean_t); }
  // The variance of at(t) per unit variance of a point.
  double variance_factor(double t) const {
    return 1.0 / static_cast<double>(count) + (t - mean_t) * (t - mean_t) / sxx;
  }
};

Line fit_line(const std::vector<Sample>& s, std::size_t first, std::size_t last) {
  Line line;
  line.count = last - first + 1;
  for (std::size_t k = first; k <= last; ++k) {
    line.mean_t += s[k].t;
    line.mean_m += s[k].m;
  }
  line.mean_t /= static_cast<double>(line.count);
  line.mean_m /= static_cast<double>(line.count);
  double sxy = 0.0;
  for (std::size_t k = first; k <= last; ++k) {
    line.sxx += (s[k].t - line.mean_t) * (s[k].t - line.mean_t);
    sxy += (s[k].t - line.mean_t) * (s[k].m - line.mean_m);
  }
  line.slope = sxy / line.sxx;
  return line;
}

struct Judged {
  bool jump = false;
  double ratio = 0.0;  // |step| / (s w)
  double t = 0.0, width = 0.0, step = 0.0, step_sigma = 0.0;
  std::size_t i = 0, j = 0;
};

// The part s[i..j] between the line `below` (fitted on the side ending at i) and the line `above`
// (on the side starting at j).
Judged judge(const std::vector<Sample>& s, std::size_t i, std::size_t j, const Line& below,
             double below_span, const Line& above, double above_span, double scatter) {
  // T_t: the middle of the steepest segment of the part.
  std::size_t steepest = i;
  double steepest_slope = -1.0;
  for (std::size_t k = i; k < j; ++k) {
    const double slope = std::fabs((s[k + 1].m - s[k].m) / (s[k + 1].t - s[k].t));
    if (slope > steepest_slope) {
      steepest_slope = slope;
      steepest = k;
    }
  }
  Judged judged;
  judged.i = i;
  judged.j = j;
  judged.t = 0.5 * (s[steepest].t + s[steepest + 1].t);
  judged.width = s[j].t - s[i].t;
  judged.step = below.at(judged.t) - above.at(judged.t);
  judged.step_sigma =
      scatter * std::sqrt(below.variance_factor(judged.t) + above.variance_factor(judged.t));
  const double slope = std::max(std::fabs(below.slope), std::fabs(above.slope));
  const double span = std::max(below_span, above_span);
  const double size = std::fabs(judged.step);
  judged.jump = size > 0.0 && size >= kJumpOverSides * slope * span &&
                size >= kJumpOverPart * slope * judged.width &&
                size >= kJumpOverNoise * judged.step_sigma;
  judged.ratio =
      slope > 0.0 ? size / (slope * judged.width) : std::numeric_limits<double>::infinity();
  return judged;
}

// The next width (in segments) of a part after `d`: every one up to 4, then growing by a quarter,
// so that a dense curve costs a few dozen parts per place.
std::size_t next_width(std::size_t d) { return std::max(d + 1, d + d / 4); }

// The moment one side of the jump has at T_t: a straight line through the side's points, from the
// jump outward over as many of them as the noise allows. The narrowest span is the search's own
// side (kJumpSideSpan, at least kJumpSidePoints points), for nearer the jump a broadened step's
// tail would pass for the side; where the step is sharp (`sharp`: one segment, its neighbours no
// steeper than the sides allow), the kSideFewestPoints points nearest it, which miss least of a
// side that bends toward the jump (as it does near a critical field). Each further point lowers
// the noise of the line's value at T_t and may add bias: of the spans up to kSideWidestSpan, the
// widest whose value agrees with that of every narrower span within kSideAgreementSigmas of the
// narrower one's noise is taken (past it, the bend shows above the noise). Its variance is its
// noise's and the square of a bias: its distance from the narrowest span's value, or the
// narrowest's from the span twice the search's side, whichever is larger (what a straight line
// misses of a bend that the noise hides).
struct SideValue {
  double value = 0.0;
  double variance = 0.0;
};

inline constexpr std::size_t kSideFewestPoints = 3;
inline constexpr double kSideWidestSpan = 4.0;  // K
inline constexpr double kSideAgreementSigmas = 2.0;

SideValue side_value(const std::vector<Sample>& s, std::size_t start, int direction, double t,
                     double scatter, bool sharp) {
  // Each span's value at t and its noise's variance, from running sums over the side's points
  // from `start` outward.
  struct Span {
    double value = 0.0, variance = 0.0, width = 0.0;
    std::size_t points = 0;
  };
  std::vector<Span> spans;
  double sum_u = 0.0, sum_m = 0.0, sum_uu = 0.0, sum_um = 0.0;
  std::size_t count = 0;
  for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(start);
       k >= 0 && k < static_cast<std::ptrdiff_t>(s.size()); k += direction) {
    const Sample& point = s[static_cast<std::size_t>(k)];
    const double width = std::fabs(point.t - s[start].t);
    if (width > kSideWidestSpan && count >= 2 * kJumpSidePoints) break;
    const double u = point.t - t;
    sum_u += u;
    sum_m += point.m;
    sum_uu += u * u;
    sum_um += u * point.m;
    const double n = static_cast<double>(++count);
    const double sxx = sum_uu - sum_u * sum_u / n;
    if (count < 2 || !(sxx > 0.0)) continue;
    const double slope = (sum_um - sum_u * sum_m / n) / sxx;
    const double mean_u = sum_u / n;
    spans.push_back({sum_m / n - slope * mean_u,
                     scatter * scatter * (1.0 / n + mean_u * mean_u / sxx), width, count});
  }
  // The narrowest: the search's side; the bias check: twice as wide, at least twice the points.
  const auto first_with = [&](double width, std::size_t points) {
    for (std::size_t k = 0; k < spans.size(); ++k) {
      if (spans[k].width >= width && spans[k].points >= points) return k;
    }
    return spans.size() - 1;
  };
  const std::size_t narrowest =
      sharp ? first_with(0.0, kSideFewestPoints) : first_with(kJumpSideSpan, kJumpSidePoints);
  const std::size_t double_width = first_with(2.0 * kJumpSideSpan, 2 * kJumpSidePoints);
  std::size_t chosen = narrowest;
  for (std::size_t k = narrowest + 1; k < spans.size(); ++k) {
    bool agrees = true;
    for (std::size_t j = narrowest; j < k && agrees; ++j) {
      agrees = std::fabs(spans[k].value - spans[j].value) <=
               kSideAgreementSigmas * std::sqrt(spans[j].variance);
    }
    if (!agrees) break;
    chosen = k;
  }
  const double bias = std::max(std::fabs(spans[chosen].value - spans[narrowest].value),
                               std::fabs(spans[double_width].value - spans[narrowest].value));
  return {spans[chosen].value, spans[chosen].variance + bias * bias};
}

}  // namespace

double point_scatter(const std::vector<CurvePoint>& points) {
  return point_scatter(distinct_samples(points));
}

std::optional<companion::MomentJump> find_moment_jump(const std::vector<CurvePoint>& points) {
  const std::vector<Sample> s = distinct_samples(points);
  const std::size_t n = s.size();
  if (n < 2 * kJumpSidePoints) return std::nullopt;
  const double scatter = point_scatter(s);

  // The side ending at k (below a part) and the side starting at k (above one): the points
  // within kJumpSideSpan of s[k], at least kJumpSidePoints of them.
  std::vector<Line> below(n), above(n);
  std::vector<double> below_span(n, 0.0), above_span(n, 0.0);
  for (std::size_t k = 0, first = 0; k < n; ++k) {
    while (s[k].t - s[first].t > kJumpSideSpan) ++first;
    if (k + 1 < kJumpSidePoints) continue;
    const std::size_t from = std::min(first, k + 1 - kJumpSidePoints);
    below[k] = fit_line(s, from, k);
    below_span[k] = s[k].t - s[from].t;
  }
  for (std::size_t k = n, last = n - 1; k-- > 0;) {
    while (s[last].t - s[k].t > kJumpSideSpan) --last;
    if (k + kJumpSidePoints > n) continue;
    const std::size_t to = std::max(last, k + kJumpSidePoints - 1);
    above[k] = fit_line(s, k, to);
    above_span[k] = s[to].t - s[k].t;
  }

  std::optional<Judged> best;
  for (std::size_t i = kJumpSidePoints - 1; i + kJumpSidePoints < n; ++i) {
    for (std::size_t d = 1; i + d + kJumpSidePoints <= n; d = next_width(d)) {
      const std::size_t j = i + d;
      if (s[j].t - s[i].t > kJumpWidestPart) break;
      const Judged judged =
          judge(s, i, j, below[i], below_span[i], above[j], above_span[j], scatter);
      if (!judged.jump) continue;
      if (!best || judged.ratio > best->ratio ||
          (judged.ratio == best->ratio && std::fabs(judged.step) > std::fabs(best->step))) {
        best = judged;
      }
    }
  }
  if (!best) return std::nullopt;
  // A sharp step: one segment, the segments beside it no steeper than the side lines allow.
  const auto segment_slope = [&](std::size_t k) {
    return std::fabs((s[k + 1].m - s[k].m) / (s[k + 1].t - s[k].t));
  };
  const auto calm = [&](std::size_t k, const Line& side) {
    const double noise = scatter * std::sqrt(2.0) / (s[k + 1].t - s[k].t);
    return segment_slope(k) <= kJumpOverPart * std::fabs(side.slope) + kJumpOverNoise * noise;
  };
  const bool sharp = best->j == best->i + 1 && best->i >= 1 && best->j + 1 < n &&
                     calm(best->i - 1, below[best->i]) && calm(best->j, above[best->j]);
  const SideValue low = side_value(s, best->i, -1, best->t, scatter, sharp);
  const SideValue high = side_value(s, best->j, +1, best->t, scatter, sharp);
  const double step = low.value - high.value;
  const double step_sigma = std::sqrt(low.variance + high.variance);
  return companion::MomentJump{best->t, best->width / std::sqrt(12.0), step, step_sigma};
}

std::vector<std::optional<companion::MomentJump>> find_moment_jumps(
    const std::vector<Curve>& curves, double divisor) {
  std::vector<std::optional<companion::MomentJump>> jumps;
  for (const Curve& curve : curves) {
    std::optional<companion::MomentJump> jump = find_moment_jump(curve.points);
    if (jump) {
      jump->dm /= divisor;
      jump->dm_sigma /= divisor;
    }
    jumps.push_back(jump);
  }
  return jumps;
}

std::vector<companion::CurveTransition> curve_transitions(
    const std::vector<Curve>& curves,
    const std::vector<std::optional<companion::MomentJump>>& jumps) {
  std::vector<companion::CurveTransition> transitions;
  for (std::size_t k = 0; k < curves.size(); ++k) {
    std::optional<companion::MomentJump> jump = k < jumps.size() ? jumps[k] : std::nullopt;
    if (jump) {
      // The written points around T_t (in increasing temperature): quelvar's slope sees the jump
      // spread over the interval between them.
      const std::vector<CurvePoint>& written = curves[k].written;
      for (std::size_t p = 1; p < written.size(); ++p) {
        if (written[p - 1].temperature <= jump->temperature &&
            jump->temperature < written[p].temperature) {
          jump->interval = written[p].temperature - written[p - 1].temperature;
        }
      }
    }
    transitions.push_back({curves[k].field * 1e-4, jump, curves[k].file_name});
  }
  return transitions;
}

std::string transitions_summary(const std::vector<Curve>& curves,
                                const std::vector<companion::CurveTransition>& transitions) {
  const auto found = std::count_if(transitions.begin(), transitions.end(),
                                   [](const companion::CurveTransition& c) { return c.jump; });
  std::string text =
      fmt::format("jumps of the moment (searched before binning, written to {}): {} of {} curves\n",
                  companion::kTransitionsFileName, found, transitions.size());
  // The curves with a jump; the others have none to show.
  for (std::size_t k = 0; k < curves.size() && k < transitions.size(); ++k) {
    const std::optional<companion::MomentJump>& jump = transitions[k].jump;
    if (!jump) continue;
    text += fmt::format("  {:>8g} Oe  {:<9}  T_t {:.2f} +- {:.2f} K  dM {:.4g} +- {:.2g} A m2/kg\n",
                        curves[k].field, direction_name(curves[k].direction), jump->temperature,
                        jump->temperature_sigma, jump->dm, jump->dm_sigma);
  }
  return text;
}

std::string other_direction_summary(const std::vector<companion::CurveTransition>& other) {
  const auto found = std::count_if(other.begin(), other.end(),
                                   [](const companion::CurveTransition& c) { return c.jump; });
  std::string text = fmt::format(
      "--direction both: the run's curves are the warming sweeps; the cooling sweeps were "
      "searched for jumps only (in {} after the run's curves): {} of {} curves\n",
      companion::kTransitionsFileName, found, other.size());
  for (const companion::CurveTransition& curve : other) {
    if (!curve.jump) continue;
    text += fmt::format("  {:>8g} Oe  {:<9}  T_t {:.2f} +- {:.2f} K  dM {:.4g} +- {:.2g} A m2/kg\n",
                        curve.field * 1e4, companion::sweep_direction_name(curve.direction),
                        curve.jump->temperature, curve.jump->temperature_sigma, curve.jump->dm,
                        curve.jump->dm_sigma);
  }
  return text;
}

}  // namespace quelvar::importer
