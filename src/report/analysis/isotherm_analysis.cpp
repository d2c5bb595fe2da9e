/*
 * Derives magnetic figures from measured isotherms, each reduced to readings of positive field and
 * moment in rising field, one isotherm per temperature, at least three in all. The steps run in a
 * fixed order on one shared IsothermAnalysis. Arrott lines and the Banerjee test give T_C and an
 * order verdict. The critical-exponent iteration starts from that T_C. Curie-Weiss starts above
 * the critical T_C, or else the Arrott one. The universal curve reads the Banerjee verdict. Each
 * step adds a reason and leaves its figures unset where it cannot go on. An accumulator gathers
 * sigmas of the main figures over repeated samples.
 */
#include "report/analysis/isotherm_analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <span>

#include "report/analysis/field_figures.h"

namespace quelvar::report {
namespace {

// SI values of these constants, used only for mu_eff in the Curie-Weiss step.
constexpr double kBoltzmann = 1.380649e-23;         // J/K
constexpr double kAvogadro = 6.02214076e23;         // 1/mol
constexpr double kBohrMagneton = 9.2740100783e-24;  // J/T

// An isotherm as the analysis uses it: its usable readings (H > 0, M > 0), the field rising.
struct Prepared {
  double temperature = 0.0;
  // Set in analyse_isotherms: h is positive and strictly rising, each m positive, with at least
  // two readings.
  std::vector<double> h, m;
};

struct Line {
  double intercept = 0.0, slope = 0.0;
};

// The least-squares straight line y = intercept + slope x; none with fewer than two points or
// no spread in x.
std::optional<Line> fit_line(std::span<const double> x, std::span<const double> y) {
  const std::size_t n = x.size();
  if (n < 2) return std::nullopt;
  double mean_x = 0.0, mean_y = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mean_x += x[i];
    mean_y += y[i];
  }
  mean_x /= static_cast<double>(n);
  mean_y /= static_cast<double>(n);
  double sxx = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sxx += (x[i] - mean_x) * (x[i] - mean_x);
    sxy += (x[i] - mean_x) * (y[i] - mean_y);
  }
  // sxx is zero when every x is equal, and the negated test also refuses NaN. For example, x = 1,
  // 2, 3 and y = 2, 4, 6 give means 2 and 4, sxx 2 and sxy 4: slope 2 and intercept 0.
  if (!(sxx > 0.0)) return std::nullopt;
  const double slope = sxy / sxx;
  return Line{mean_y - slope * mean_x, slope};
}

// M at field `h` along the isotherm's usable readings (H > 0, M > 0: at zero field a sample holds
// its remanence or its domains' moment, not M(T, 0+)), straight between them, the end value
// beyond them.
double moment_at(const Prepared& iso, double h) {
  const std::vector<double>& hs = iso.h;
  if (h <= hs.front()) return iso.m.front();
  if (h >= hs.back()) return iso.m.back();
  // Here h lies strictly between the first and last fields, so the first field above h has an
  // index from 1 to size-1. For example, fields 1, 2, 4 and h = 3 give k = 2 and w = 0.5: the
  // moment halfway between the readings at 2 and 4.
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(hs.begin(), hs.end(), h) - hs.begin());
  const double w = (h - hs[k - 1]) / (hs[k] - hs[k - 1]);
  return iso.m[k - 1] + w * (iso.m[k] - iso.m[k - 1]);
}

// The readings of each isotherm as (x, y) = transform(H, M), and the line through those in the
// high-field window (at least three).
std::vector<IsothermLine> isotherm_lines(const std::vector<Prepared>& isotherms, double low,
                                         double high,
                                         const std::function<double(double, double)>& x_of,
                                         const std::function<double(double, double)>& y_of) {
  // Every reading is transformed for plotting, but only those inside [low, high] (both ends
  // included) are fitted. With fewer than three, or no spread in x, the line's intercept and slope
  // stay unset, and later steps skip that isotherm.
  std::vector<IsothermLine> lines;
  for (const Prepared& iso : isotherms) {
    IsothermLine line;
    line.temperature = iso.temperature;
    std::vector<double> fit_x, fit_y;
    for (std::size_t k = 0; k < iso.h.size(); ++k) {
      line.x.push_back(x_of(iso.h[k], iso.m[k]));
      line.y.push_back(y_of(iso.h[k], iso.m[k]));
      if (iso.h[k] >= low && iso.h[k] <= high) {
        fit_x.push_back(line.x.back());
        fit_y.push_back(line.y.back());
      }
    }
    if (fit_x.size() >= 3) {
      if (const std::optional<Line> fit = fit_line(fit_x, fit_y)) {
        line.intercept = fit->intercept;
        line.slope = fit->slope;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Where the intercepts of the lines (by temperature) go from positive to not positive; the
// number of such changes into `changes`.
std::optional<double> intercept_zero(const std::vector<IsothermLine>& lines, int* changes) {
  // Unfitted lines are skipped, so `before` is the last fitted line. This relies on the lines
  // being in rising temperature, as the isotherms are. Every crossing is counted, but only the
  // first is interpolated: intercepts 2 at 100 K and -1 at 102 K give 100 + 2·2/3 = 101.33 K. A
  // step from positive to exactly zero counts too.
  std::optional<double> zero;
  *changes = 0;
  const IsothermLine* before = nullptr;
  for (const IsothermLine& line : lines) {
    if (!line.intercept) continue;
    if (before != nullptr && *before->intercept > 0.0 && *line.intercept <= 0.0) {
      ++*changes;
      if (!zero) {
        const double a0 = *before->intercept, a1 = *line.intercept;
        zero = before->temperature + (line.temperature - before->temperature) * a0 / (a0 - a1);
      }
    }
    before = &line;
  }
  return zero;
}

// Kouvel-Fisher: Y = v / (dv/dT) at each inner point of the series (central differences), within
// the window around tc; the line Y = (T - T_C) / exponent. Gives the exponent and T_C, or why not.
struct KouvelFisher {
  double exponent = 0.0, tc = 0.0;
};
std::optional<KouvelFisher> kouvel_fisher(const std::vector<double>& t,
                                          const std::vector<double>& v, double tc, double window,
                                          std::size_t* used) {
  std::vector<double> xs, ys;
  // Central differences need a neighbour on each side, so the series' ends are skipped. Points
  // outside the window still serve as neighbours.
  for (std::size_t k = 1; k + 1 < t.size(); ++k) {
    if (std::fabs(t[k] - tc) > window) continue;
    const double slope = (v[k + 1] - v[k - 1]) / (t[k + 1] - t[k - 1]);
    if (slope == 0.0 || !std::isfinite(slope)) continue;
    xs.push_back(t[k]);
    ys.push_back(v[k] / slope);
  }
  *used = xs.size();
  if (xs.size() < 3) return std::nullopt;
  const std::optional<Line> line = fit_line(xs, ys);
  if (!line || !(line->slope > 0.0)) return std::nullopt;
  // Y = (T - T_C)/exponent makes the slope 1/exponent and the intercept -T_C/exponent. For
  // example, slope 2 and intercept -200 give an exponent of 0.5 and T_C = 100 K.
  return KouvelFisher{1.0 / line->slope, -line->intercept / line->slope};
}

// One round of the modified Arrott plot and Kouvel-Fisher.
struct Round {
  std::optional<KouvelFisher> below, above;
  std::size_t below_points = 0, above_points = 0;
  std::vector<IsothermLine> lines;
};
Round critical_round(const std::vector<Prepared>& isotherms, double low, double high, double beta,
                     double gamma, double tc) {
  Round round;
  // The modified Arrott plot uses x = (H/M)^(1/gamma) and y = M^(1/beta). The lines are straight
  // only when beta and gamma fit the magnet.
  round.lines = isotherm_lines(
      isotherms, low, high, [gamma](double h, double m) { return std::pow(h / m, 1.0 / gamma); },
      [beta](double, double m) { return std::pow(m, 1.0 / beta); });
  std::vector<double> t_ms, ms, t_chi, chi;
  for (const IsothermLine& line : round.lines) {
    if (!line.intercept) continue;
    // Below tc, a positive intercept gives M_s = intercept^beta. Above tc, the line's x-axis
    // crossing, -intercept/slope, raised to gamma gives 1/chi_0. An isotherm exactly at tc joins
    // neither series.
    if (line.temperature<tc&& * line.intercept> 0.0) {
      t_ms.push_back(line.temperature);
      ms.push_back(std::pow(*line.intercept, beta));
    } else if (line.temperature > tc && *line.intercept < 0.0 && *line.slope > 0.0) {
      t_chi.push_back(line.temperature);
      chi.push_back(std::pow(-*line.intercept / *line.slope, gamma));
    }
  }
  // The window scales with tc; each Kouvel-Fisher fit keeps only points within it.
  const double window = kCriticalWindow * tc;
  round.below = kouvel_fisher(t_ms, ms, tc, window, &round.below_points);
  round.above = kouvel_fisher(t_chi, chi, tc, window, &round.above_points);
  return round;
}

std::string kelvin(double t) { return fmt::format("{:.2f} K", t); }

// The noise of an isotherm's moments, from the median of its second differences along the
// readings (robust to a jump and to the few readings where the curve bends most): each is the
// noise's sum over three readings, sqrt(6) of one, where the curve is nearly straight over two
// steps. Zero with fewer than five readings.
double moment_noise(const std::vector<double>& m) {
  // Second differences follow the readings in rising field. nth_element reorders only this local
  // copy, and for an even count it takes the upper of the two middle values.
  if (m.size() < 5) return 0.0;
  std::vector<double> second;
  for (std::size_t k = 1; k + 1 < m.size(); ++k) {
    second.push_back(std::fabs(m[k + 1] - 2.0 * m[k] + m[k - 1]));
  }
  const auto middle = second.begin() + static_cast<std::ptrdiff_t>(second.size() / 2);
  std::nth_element(second.begin(), middle, second.end());
  // 1.4826 turns a median absolute value into a Gaussian's standard deviation.
  return 1.4826 * *middle / std::sqrt(6.0);
}

void analyse_arrott(const std::vector<Prepared>& isotherms, IsothermAnalysis* analysis) {
  ArrottResult& arrott = analysis->arrott;
  // The fit window runs from kHighFieldShare of the common field to the common field itself, which
  // every isotherm reaches.
  arrott.field_low = kHighFieldShare * analysis->common_field;
  arrott.field_high = analysis->common_field;
  arrott.lines = isotherm_lines(
      isotherms, arrott.field_low, arrott.field_high * (1.0 + 1e-9),
      [](double h, double m) { return h / m; }, [](double, double m) { return m * m; });
  int changes = 0;
  arrott.tc = intercept_zero(arrott.lines, &changes);
  if (!arrott.tc) {
    analysis->reasons.push_back(fmt::format(
        "Arrott: the high-field lines' intercepts do not go from positive to negative between "
        "{} and {}: T_C is not within the isotherms",
        kelvin(analysis->t_low), kelvin(analysis->t_high)));
  } else if (changes > 1) {
    analysis->reasons.push_back(fmt::format(
        "Arrott: the intercepts change sign {} times (noise, or more than one transition); T_C "
        "is the lowest crossing",
        changes));
  }
  // Banerjee: a negative slope of M^2 against H/M between consecutive readings of any isotherm,
  // by more than the isotherm's own noise could make.
  std::size_t judged = 0;
  double nearest = std::numeric_limits<double>::infinity();
  for (const Prepared& iso : isotherms) {
    // Every isotherm with three readings counts as judged, whether or not a dip is found in its
    // field range.
    if (iso.h.size() >= 3) ++judged;
    const double noise = moment_noise(iso.m);
    for (std::size_t k = 1; k < iso.h.size(); ++k) {
      // Steps that start below kBanerjeeLowestShare of the common field are not judged.
      if (iso.h[k - 1] < kBanerjeeLowestShare * analysis->common_field) continue;
      const double x0 = iso.h[k - 1] / iso.m[k - 1], x1 = iso.h[k] / iso.m[k];
      // H is exact: H/M's relative error is M's, and two readings' noise enters the difference.
      const double dip =
          std::max(kBanerjeeTolerance, kBanerjeeNoiseMultiple * std::sqrt(2.0) * noise / iso.m[k]);
      // The field rises between readings, so an H/M that falls while M rises means M grows faster
      // than H: M^2 rises as H/M falls. The relative drop must exceed `dip`, the larger of the
      // fixed tolerance and the noise term.
      if (iso.m[k] > iso.m[k - 1] && x1 < x0 * (1.0 - dip)) {
        // Of the isotherms with one, the one nearest T_C (or the first) is named.
        const double distance = arrott.tc ? std::fabs(iso.temperature - *arrott.tc) : 0.0;
        if (distance < nearest) {
          nearest = distance;
          arrott.negative_slope_temperature = iso.temperature;
          arrott.negative_slope_field = iso.h[k];
        }
        break;
      }
    }
  }
  if (arrott.negative_slope_temperature) {
    arrott.banerjee = "first";
    analysis->reasons.push_back(fmt::format(
        "Banerjee: the isotherm at {} has a negative slope in M^2 against H/M at {:.4g} T "
        "(the moment jumps up with field): first order",
        kelvin(*arrott.negative_slope_temperature), *arrott.negative_slope_field));
  } else if (judged >= 3) {
    // "second" needs three judged isotherms and no dip in any of them.
    arrott.banerjee = "second";
  } else {
    analysis->reasons.push_back(
        "Banerjee: fewer than three isotherms of three usable readings: undecided");
  }
}

void analyse_critical(const std::vector<Prepared>& isotherms, const ExponentTable& exponent,
                      IsothermAnalysis* analysis) {
  CriticalResult& critical = analysis->critical;
  if (!analysis->arrott.tc) {
    analysis->reasons.push_back("critical exponents: no Arrott T_C to start from");
    return;
  }
  const double low = analysis->arrott.field_low, high = analysis->arrott.field_high * (1 + 1e-9);
  // The iteration starts from the fixed starting exponents and the Arrott T_C.
  double beta = kStartBeta, gamma = kStartGamma, tc = *analysis->arrott.tc;
  Round round;
  double tc_ms = tc, tc_chi = tc;
  // After a break, `rounds` holds the round that settled. If no round settles, the loop leaves it
  // one past kCriticalRounds, which is set back below.
  for (critical.rounds = 1; critical.rounds <= kCriticalRounds; ++critical.rounds) {
    round = critical_round(isotherms, low, high, beta, gamma, tc);
    if (!round.below || !round.above) {
      analysis->reasons.push_back(fmt::format(
          "critical exponents: Kouvel-Fisher needs a rising line through at least three "
          "isotherms on each side of T_C within {:.3g} % of it (M_s below, 1/chi_0 above, from "
          "the modified Arrott lines, with a neighbour on each side); round {} had {} below and {} "
          "above {}, and {}",
          kCriticalWindow * 100, critical.rounds, round.below_points, round.above_points,
          kelvin(tc),
          round.below_points >= 3 && round.above_points >= 3
              ? "the line of one side does not rise: the high-field window is too far from the "
                "critical region for these isotherms"
              : "too few isotherms near T_C"));
      return;
    }
    const double next_beta = round.below->exponent, next_gamma = round.above->exponent;
    tc_ms = round.below->tc;
    tc_chi = round.above->tc;
    // The next T_C is the mean of the two sides' Kouvel-Fisher T_C.
    const double next_tc = 0.5 * (tc_ms + tc_chi);
    // The bounds are beta in (0.05, 2) and gamma in (0.2, 5), and T_C may move by no more than
    // half the isotherms' temperature span in one round. The negated test also stops on NaN.
    if (!(next_beta > 0.05 && next_beta < 2.0 && next_gamma > 0.2 && next_gamma < 5.0) ||
        std::fabs(next_tc - tc) > 0.5 * (analysis->t_high - analysis->t_low)) {
      analysis->reasons.push_back(fmt::format(
          "critical exponents: the iteration left the range of any magnet in round {} (beta "
          "{:.3g}, gamma {:.3g}, T_C {})",
          critical.rounds, next_beta, next_gamma, kelvin(next_tc)));
      return;
    }
    // One tolerance serves both the exponents and T_C in kelvin, and all three must settle in the
    // same round.
    const bool settled = std::fabs(next_beta - beta) < kCriticalTolerance &&
                         std::fabs(next_gamma - gamma) < kCriticalTolerance &&
                         std::fabs(next_tc - tc) < kCriticalTolerance;
    beta = next_beta;
    gamma = next_gamma;
    tc = next_tc;
    if (settled) {
      critical.converged = true;
      break;
    }
  }
  if (!critical.converged) {
    critical.rounds = kCriticalRounds;
    analysis->reasons.push_back(fmt::format(
        "critical exponents: the iteration had not settled after {} rounds; the last round's "
        "values are given",
        kCriticalRounds));
  }
  critical.tc = tc;
  critical.tc_from_ms = tc_ms;
  critical.tc_from_chi = tc_chi;
  critical.beta = beta;
  critical.gamma = gamma;
  // For example, beta = 0.5 and gamma = 1 give a Widom delta of 3 and n at T_C of 1 + (-0.5)/1.5 =
  // 2/3.
  critical.widom_delta = 1.0 + gamma / beta;
  critical.n_tc = 1.0 + (beta - 1.0) / (beta + gamma);
  // Refitted with the final values, since `round` holds lines drawn with the previous round's
  // beta, gamma and T_C.
  critical.lines = critical_round(isotherms, low, high, beta, gamma, tc).lines;

  // delta on the critical isotherm, between the isotherms around T_C.
  std::size_t upper = 0;
  while (upper < isotherms.size() && isotherms[upper].temperature <= tc) ++upper;
  // `upper` is the first isotherm above T_C. At 0, T_C lies below every isotherm; at size(), at or
  // above the last.
  if (upper == 0 || upper == isotherms.size()) {
    analysis->reasons.push_back("delta: T_C is not between two isotherms");
  } else {
    const Prepared& below = isotherms[upper - 1];
    const Prepared& above = isotherms[upper];
    // log M is interpolated linearly in temperature at each field of the lower isotherm that lies
    // in the fit window and within the upper isotherm's fields. On the critical isotherm M grows
    // as H^(1/delta), so a slope of 0.25 in log-log gives delta = 4.
    const double w = (tc - below.temperature) / (above.temperature - below.temperature);
    std::vector<double> log_h, log_m;
    for (std::size_t k = 0; k < below.h.size(); ++k) {
      const double h = below.h[k];
      if (h < low || h > high || h < above.h.front() || h > above.h.back()) continue;
      const double m_above = moment_at(above, h);
      if (!(m_above > 0.0)) continue;
      log_h.push_back(std::log(h));
      log_m.push_back((1.0 - w) * std::log(below.m[k]) + w * std::log(m_above));
    }
    const std::optional<Line> line = log_h.size() >= 3 ? fit_line(log_h, log_m) : std::nullopt;
    if (line && line->slope > 0.0) {
      critical.delta = 1.0 / line->slope;
    } else {
      analysis->reasons.push_back(
          "delta: fewer than three high-field readings on the critical isotherm");
    }
  }

  // The report's own n at the row nearest T_C, at its highest field with a value.
  std::optional<std::size_t> row;
  // The row nearest T_C; on a tie the earlier row is kept.
  for (std::size_t r = 0; r < exponent.temperatures.size(); ++r) {
    if (!row ||
        std::fabs(exponent.temperatures[r] - tc) < std::fabs(exponent.temperatures[*row] - tc)) {
      row = r;
    }
  }
  if (row) {
    // Counts down from the highest field to the first with a value. The size check allows a row of
    // n shorter than the list of fields.
    for (std::size_t f = exponent.fields.size(); f-- > 0;) {
      if (f < exponent.n[*row].size() && exponent.n[*row][f]) {
        critical.n_tc_table = exponent.n[*row][f];
        critical.n_tc_table_temperature = exponent.temperatures[*row];
        critical.n_tc_table_field = exponent.fields[f];
        break;
      }
    }
  }
}

void analyse_curie_weiss(const std::vector<Prepared>& isotherms, std::optional<double> molar_mass,
                         IsothermAnalysis* analysis) {
  CurieWeissResult& cw = analysis->curie_weiss;
  // The iterated T_C is preferred when it exists, else the Arrott one.
  const std::optional<double> tc =
      analysis->critical.tc ? analysis->critical.tc : analysis->arrott.tc;
  if (!tc) {
    analysis->reasons.push_back("Curie-Weiss: no T_C to start above");
    return;
  }
  cw.temperature_from = *tc + kCurieWeissOffset;
  std::vector<double> t, inverse_chi;
  for (const Prepared& iso : isotherms) {
    if (iso.temperature < cw.temperature_from || iso.h.size() < 3) continue;
    // Only the lowest-field readings are used: H/M is fitted against M^2, and its value at M^2 = 0
    // is 1/chi_0. Isotherms whose intercept is not positive are dropped.
    const std::size_t n = std::min(kCurieWeissReadings, iso.h.size());
    std::vector<double> x, y;
    for (std::size_t k = 0; k < n; ++k) {
      x.push_back(iso.m[k] * iso.m[k]);
      y.push_back(iso.h[k] / iso.m[k]);
    }
    const std::optional<Line> line = fit_line(x, y);
    if (line && line->intercept > 0.0) {
      t.push_back(iso.temperature);
      inverse_chi.push_back(line->intercept);
    }
  }
  cw.isotherms = t.size();
  const std::optional<Line> line = t.size() >= 3 ? fit_line(t, inverse_chi) : std::nullopt;
  if (!line || !(line->slope > 0.0)) {
    analysis->reasons.push_back(fmt::format(
        "Curie-Weiss: fewer than three isotherms from {} up whose low-field susceptibility "
        "extrapolates to a positive 1/chi_0 rising with T",
        kelvin(cw.temperature_from)));
    return;
  }
  cw.c = 1.0 / line->slope;
  // The fit is 1/chi_0 = (T - theta)/C, so the slope is 1/C and the intercept -theta/C. For
  // example, slope 0.5 and intercept -150 give C = 2 and theta = 300 K.
  cw.theta = -line->intercept / line->slope;
  if (molar_mass) {
    // The molar mass in g/mol becomes kg/mol through 1e-3. With M in A m^2/kg and mu0 H in T, the
    // root comes out as a number of Bohr magnetons.
    cw.mu_eff = std::sqrt(3.0 * kBoltzmann * *cw.c * (*molar_mass * 1e-3) /
                          (kAvogadro * kBohrMagneton * kBohrMagneton));
  } else {
    analysis->reasons.push_back("Curie-Weiss: mu_eff needs the molar mass (--molar-mass)");
  }
  // The note is added when the isotherms end less than two offsets above where the fit starts.
  if (analysis->t_high < cw.temperature_from + 2.0 * kCurieWeissOffset) {
    analysis->reasons.push_back(fmt::format(
        "Curie-Weiss: the fit spans {} to {} only; a real magnet follows the law far above "
        "T_C, where the isotherms do not reach",
        kelvin(cw.temperature_from), kelvin(analysis->t_high)));
  }
}

void analyse_universal(const std::vector<Prepared>& isotherms, IsothermAnalysis* analysis) {
  UniversalCurve& universal = analysis->universal;
  if (isotherms.size() < 5) {
    analysis->reasons.push_back("universal curve: fewer than five isotherms");
    return;
  }
  const double top = analysis->common_field;
  // M on the field grid, per isotherm; -dS_M per inner isotherm and grid field.
  std::vector<std::vector<double>> m(isotherms.size());
  // M is read on an even grid of kUniversalSteps + 1 fields from 0 to the common field. Below an
  // isotherm's first reading, moment_at returns that reading's M.
  for (std::size_t i = 0; i < isotherms.size(); ++i) {
    for (std::size_t k = 0; k <= kUniversalSteps; ++k) {
      m[i].push_back(moment_at(
          isotherms[i], top * static_cast<double>(k) / static_cast<double>(kUniversalSteps)));
    }
  }
  const double step = top / static_cast<double>(kUniversalSteps);
  std::vector<double> t;
  std::vector<std::vector<double>> minus_ds;  // [isotherm][grid field]
  // Only inner isotherms have the neighbour on each side that the central difference in
  // temperature needs.
  for (std::size_t i = 1; i + 1 < isotherms.size(); ++i) {
    const double span = isotherms[i + 1].temperature - isotherms[i - 1].temperature;
    // From zero to the first step a rectangle of the first step's slope, as quelvar integrates:
    // at zero field the moment below T_C is a sample's remanence or its domains', not M(T, 0+).
    std::vector<double> cumulative = {0.0};
    // Starting `previous` at the first grid field's slope makes the first trapezoid a rectangle of
    // that slope. Each step then subtracts, so the cumulative value is -dS_M.
    double previous = (m[i + 1][1] - m[i - 1][1]) / span;
    for (std::size_t k = 1; k <= kUniversalSteps; ++k) {
      const double slope = (m[i + 1][k] - m[i - 1][k]) / span;
      cumulative.push_back(cumulative.back() - 0.5 * (previous + slope) * step);
      previous = slope;
    }
    t.push_back(isotherms[i].temperature);
    minus_ds.push_back(std::move(cumulative));
  }
  for (std::size_t j = 1; j <= kUniversalFields; ++j) {
    // kUniversalFields fields spaced evenly on the grid, by integer division.
    const std::size_t k = j * kUniversalSteps / kUniversalFields;
    const double field = top * static_cast<double>(k) / static_cast<double>(kUniversalSteps);
    std::vector<double> y;
    for (const std::vector<double>& row : minus_ds) y.push_back(row[k]);
    const FieldFigures figures = compute_field_figures(field, t, y, {});
    if (figures.inverse || figures.peak_at_edge || !figures.t_left || !figures.t_right) {
      analysis->reasons.push_back(fmt::format(
          "universal curve: at {:.4g} T the peak of -dS_M or one of its half maxima is not within "
          "the isotherms ({} to {}), so the field is left out",
          field, kelvin(t.front()), kelvin(t.back())));
      continue;
    }
    UniversalField curve;
    curve.field = field;
    curve.peak = figures.peak;
    curve.t_peak = figures.t_peak;
    curve.t_left = *figures.t_left;
    curve.t_right = *figures.t_right;
    for (std::size_t i = 0; i < t.size(); ++i) {
      // Theta is 0 at the peak, -1 at the left half maximum and +1 at the right one. For example,
      // with a peak at 300 K, T_left 290 K and T_right 315 K, 295 K gives -0.5 and 330 K gives 2.
      // Theta rises with T.
      curve.theta.push_back(t[i] <= curve.t_peak
                                ? -(t[i] - curve.t_peak) / (curve.t_left - curve.t_peak)
                                : (t[i] - curve.t_peak) / (curve.t_right - curve.t_peak));
      curve.ratio.push_back(y[i] / curve.peak);
    }
    universal.fields.push_back(std::move(curve));
  }
  if (universal.fields.size() < 2) {
    analysis->reasons.push_back(
        "universal curve: fewer than two fields with a peak and both half maxima: no collapse "
        "to measure");
    return;
  }
  // The common theta range is where every kept field has data, capped at ±kUniversalThetaLimit.
  double low = -kUniversalThetaLimit, high = kUniversalThetaLimit;
  for (const UniversalField& curve : universal.fields) {
    low = std::max(low, curve.theta.front());
    high = std::min(high, curve.theta.back());
  }
  universal.theta_low = low;
  universal.theta_high = high;
  const auto ratio_at = [](const UniversalField& curve, double theta) {
    const auto it = std::lower_bound(curve.theta.begin(), curve.theta.end(), theta);
    // The clamp keeps k between 1 and size-1, so a theta beyond a curve's ends takes its end
    // segment's line.
    const std::size_t k = std::clamp<std::size_t>(
        static_cast<std::size_t>(it - curve.theta.begin()), 1, curve.theta.size() - 1);
    const double w = (theta - curve.theta[k - 1]) / (curve.theta[k] - curve.theta[k - 1]);
    return curve.ratio[k - 1] + w * (curve.ratio[k] - curve.ratio[k - 1]);
  };
  double spread = 0.0;
  constexpr int kSamples = 400;
  // The spread is the largest gap between the highest and lowest field's ratio at 401 evenly
  // spaced thetas.
  for (int s = 0; s <= kSamples; ++s) {
    const double theta = low + (high - low) * s / kSamples;
    double least = std::numeric_limits<double>::infinity();
    double most = -least;
    for (const UniversalField& curve : universal.fields) {
      const double r = ratio_at(curve, theta);
      least = std::min(least, r);
      most = std::max(most, r);
    }
    spread = std::max(spread, most - least);
  }
  universal.collapse_spread = spread;
  if (analysis->arrott.banerjee == "first") {
    analysis->reasons.push_back(
        "universal curve: the transition is first order (Banerjee), for which the curves of "
        "different fields do not collapse: the spread measures how far they miss, not a "
        "scaling");
  }
}

}  // namespace

IsothermAnalysis analyse_isotherms(const std::vector<MeasuredIsotherm>& measured,
                                   const ExponentTable& exponent,
                                   std::optional<double> molar_mass) {
  IsothermAnalysis analysis;
  std::vector<Prepared> isotherms;
  for (const MeasuredIsotherm& source : measured) {
    Prepared iso;
    iso.temperature = source.temperature;
    // (H, M) by field; of readings at one field the first.
    std::vector<std::pair<double, double>> readings;
    for (std::size_t k = 0; k < source.moment.size(); ++k) {
      readings.emplace_back(source.internal_field[k], source.moment[k]);
    }
    std::stable_sort(readings.begin(), readings.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [h, m] : readings) {
      if (h > 0.0 && m > 0.0 && (iso.h.empty() || h > iso.h.back())) {
        iso.h.push_back(h);
        iso.m.push_back(m);
      }
    }
    if (iso.h.size() >= 2) isotherms.push_back(std::move(iso));
  }
  // A stable sort and then unique keep the first isotherm measured at each temperature.
  std::stable_sort(isotherms.begin(), isotherms.end(), [](const Prepared& a, const Prepared& b) {
    return a.temperature < b.temperature;
  });
  isotherms.erase(std::unique(isotherms.begin(), isotherms.end(),
                              [](const Prepared& a, const Prepared& b) {
                                return a.temperature == b.temperature;
                              }),
                  isotherms.end());
  analysis.isotherms = isotherms.size();
  if (isotherms.size() < 3) {
    analysis.reasons.push_back(
        "fewer than three isotherms with two readings at positive field and moment: nothing to "
        "analyse");
    return analysis;
  }
  analysis.t_low = isotherms.front().temperature;
  analysis.t_high = isotherms.back().temperature;
  // The common field is the lowest top field among the isotherms, so windows up to it lie within
  // every isotherm.
  analysis.common_field = std::numeric_limits<double>::infinity();
  for (const Prepared& iso : isotherms) {
    analysis.common_field = std::min(analysis.common_field, iso.h.back());
  }
  // The order matters: each step reads what the one before wrote into `analysis`.
  analyse_arrott(isotherms, &analysis);
  analyse_critical(isotherms, exponent, &analysis);
  analyse_curie_weiss(isotherms, molar_mass, &analysis);
  analyse_universal(isotherms, &analysis);
  return analysis;
}

void IsothermSigmaAccumulator::add(const IsothermAnalysis& sample) {
  // Every sample is counted, but each figure adds a value only when that sample produced one.
  ++samples_;
  const auto add_figure = [](SampleMoments& moments, const std::optional<double>& value) {
    if (value) moments.add(*value);
  };
  add_figure(arrott_tc_, sample.arrott.tc);
  add_figure(critical_tc_, sample.critical.tc);
  add_figure(beta_, sample.critical.beta);
  add_figure(gamma_, sample.critical.gamma);
  add_figure(delta_, sample.critical.delta);
  add_figure(theta_, sample.curie_weiss.theta);
}

IsothermSigmas IsothermSigmaAccumulator::finish() const {
  return {samples_,
          arrott_tc_.sigma(samples_),
          critical_tc_.sigma(samples_),
          beta_.sigma(samples_),
          gamma_.sigma(samples_),
          delta_.sigma(samples_),
          theta_.sigma(samples_)};
}

}  // namespace quelvar::report
