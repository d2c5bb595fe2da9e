#include "report/analysis/transition_order.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "report/analysis/first_stretch.h"
#include "report/analysis/report.h"
#include "report/analysis/transition_line.h"
#include "report/inputs/run_copy.h"

namespace quelvar::report {
namespace {

using companion::CurveTransition;

std::string fields_text(const std::vector<FieldJump>& jumps) {
  return jumps.size() == 1 ? fmt::format("{:g} T", jumps.front().field)
                           : fmt::format("{:g} to {:g} T", jumps.front().field, jumps.back().field);
}

// T_t moves with field as Clausius-Clapeyron has it for the sign of dM: up where the moment drops
// on warming (dM > 0), down where it rises; each step within 2 sigma, the whole run beyond it.
bool moves_as_clausius_clapeyron_says(const std::vector<FieldJump>& jumps) {
  if (jumps.size() < 2) return false;
  const double sign = jumps.front().jump.dm > 0 ? 1.0 : -1.0;
  const auto combined = [](const FieldJump& a, const FieldJump& b) {
    return 2.0 * std::hypot(a.jump.temperature_sigma, b.jump.temperature_sigma);
  };
  for (std::size_t i = 0; i < jumps.size(); ++i) {
    if (jumps[i].jump.dm * sign <= 0.0) return false;
    if (i > 0 && (jumps[i].jump.temperature - jumps[i - 1].jump.temperature) * sign <
                     -combined(jumps[i - 1], jumps[i])) {
      return false;
    }
  }
  return (jumps.back().jump.temperature - jumps.front().jump.temperature) * sign >
         combined(jumps.front(), jumps.back());
}

// The median spacing of the table's rows: the temperature resolution of its cells.
double row_step(const std::vector<double>& t) {
  std::vector<double> steps;
  for (std::size_t r = 1; r < t.size(); ++r) steps.push_back(t[r] - t[r - 1]);
  if (steps.empty()) return 0.0;
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                   steps.end());
  return steps[steps.size() / 2];
}

// The exponent's largest value between the lowest t_left and the highest t_right of the
// columns (a side without a crossing reaching the table's end).
void find_exponent_maximum(const ResultTable& table, const Report& report,
                           TransitionAssessment& a) {
  if (report.fields.empty() || table.temperatures.empty()) return;
  double low = table.temperatures.back(), high = table.temperatures.front();
  for (const FieldFigures& f : report.fields) {
    low = std::min(low, f.t_left.value_or(table.temperatures.front()));
    high = std::max(high, f.t_right.value_or(table.temperatures.back()));
  }
  for (std::size_t r = 0; r < report.exponent.n.size(); ++r) {
    const double t = report.exponent.temperatures[r];
    if (t < low || t > high) continue;
    for (std::size_t k = 0; k < report.exponent.n[r].size(); ++k) {
      const std::optional<double>& n = report.exponent.n[r][k];
      if (!n || (a.n_max && !(*n > *a.n_max))) continue;
      a.n_max = n;
      a.t_n_max = t;
      a.field_n_max = table.fields[k];
      a.sigma.reset();
      if (report.uncertainty && r < report.uncertainty->exponent_sigma.size() &&
          k < report.uncertainty->exponent_sigma[r].size()) {
        a.sigma = report.uncertainty->exponent_sigma[r][k];
      }
    }
  }
}

// A field's peak among a first-order transition's cells that are no result: marked, and named
// (a field above zero with a peak) among those the power law through the peaks cannot rest on.
void mark_peak(const FieldFigures& f, std::size_t column, TransitionAssessment* a,
               std::vector<std::string>* named) {
  a->peak_unreliable[column] = true;
  if (f.field > 0 && f.peak > 0) named->push_back(fmt::format("{:g}", f.field));
}

// The power law through the peaks is withdrawn when a peak it uses is marked.
void withdraw_peak_fit(const Report& report, const std::vector<std::string>& named,
                       TransitionAssessment* a) {
  if (named.empty() || !report.peak_fit.n) return;
  a->peak_fit_reason = fmt::format(
      "the peaks at {} T lie among the values of a first-order transition that are no result: "
      "the power law through them is not the material's",
      fmt::join(named, ", "));
}

// The peaks the rectangle from zero field cannot hold, among those not marked yet: each marked
// with its reason, the power law through them withdrawn, and a "second" verdict made "undecided"
// (the steep first step is what a jump or a field-driven transition below H_2 leaves).
void mark_steep_first_steps(const ResultTable& table, const Report& report,
                            TransitionAssessment* a) {
  const std::vector<std::optional<SteepFirstStep>> steep =
      find_steep_first_steps(table, report.fields);
  std::vector<std::string> marked_peaks;
  const SteepFirstStep* any = nullptr;
  for (std::size_t k = 0; k < steep.size() && k < report.fields.size(); ++k) {
    if (!steep[k] || a->peak_unreliable[k]) continue;
    const SteepFirstStep& s = *steep[k];
    any = &s;
    mark_peak(report.fields[k], k, a, &marked_peaks);
    a->peak_reasons[k] = fmt::format(
        "the peak at {:g} K is no result, and what rests on it (fwhm, rcp, rc, tec, the peak "
        "interval): there the curves' slope falls from {:.3g} at {:g} T to {:.3g} at {:g} T, "
        "faster than 1/H beyond 3 sigma of its noise, so dM/dT peaks in field below {:g} T at that "
        "temperature; the rectangle from 0 T takes the slope at {:g} T for the whole first step, "
        "which is then no bound of its {:.0f} % of the peak either way (on a weakly "
        "first-order model magnet swept from 0.5 T it put the peaks at 2 to 5 T 15 to 18 % high "
        "and that at 0.5 T 28 % low); a curve at a lower first field resolves it",
        s.temperature, s.first_slope, s.first_field, s.second_slope, s.second_field, s.second_field,
        s.first_field, 100 * s.share);
  }
  if (any == nullptr) return;
  if (a->peak_fit_reason.empty() && !marked_peaks.empty() && report.peak_fit.n) {
    a->peak_fit_reason = fmt::format(
        "the peaks at {} T rest on a first field step that the rectangle from 0 T cannot hold: "
        "the power law through them is not the material's",
        fmt::join(marked_peaks, ", "));
  }
  if (a->verdict == "second") {
    a->verdict = "undecided";
    a->reasons.push_back(fmt::format(
        "but dM/dT falls faster than 1/H between {:g} T and {:g} T at the peaks of {} T, as no "
        "second-order model magnet's does: a jump of the moment or a field-driven transition "
        "may lie below {:g} T, where no curve was measured",
        any->first_field, any->second_field, fmt::join(marked_peaks, ", "), any->second_field));
  }
}

// The verdict, the Clausius-Clapeyron values and the first-order marks (assess_transition less
// the check of the first field step).
TransitionAssessment assess_jumps_and_exponent(
    const ResultTable& table, const Report& report,
    const std::optional<std::vector<CurveTransition>>& transitions,
    const std::string& transitions_note) {
  TransitionAssessment a;
  const std::size_t field_count = table.fields.size();
  a.clausius_clapeyron.resize(field_count);
  a.unreliable.assign(field_count, std::vector<bool>(table.temperatures.size(), false));
  a.field_reasons.resize(field_count);
  a.peak_unreliable.assign(field_count, false);
  a.peak_reasons.resize(field_count);

  // The jumps at the table's fields, in increasing field.
  std::vector<FieldJump> jumps;
  if (transitions) {
    for (std::size_t k = 0; k < field_count; ++k) {
      for (const CurveTransition& curve : *transitions) {
        if (std::fabs(curve.field - table.fields[k]) > kFieldMatch) continue;
        ++a.fields_with_record;
        if (curve.jump) jumps.push_back({k, table.fields[k], *curve.jump});
        break;
      }
    }
  }
  a.jumps = jumps.size();
  a.field_jumps = jumps;

  // The evidence of the jumps.
  const bool consistent = moves_as_clausius_clapeyron_says(jumps);
  if (!transitions) {
    a.reasons.push_back(transitions_note);
  } else if (jumps.empty()) {
    a.reasons.push_back(
        fmt::format("no jump of the moment at any of the {} fields", a.fields_with_record));
  } else if (jumps.size() == 1) {
    a.reasons.push_back(
        fmt::format("a jump of the moment at one field only ({:g} T)", jumps.front().field));
  } else if (consistent) {
    a.reasons.push_back(fmt::format(
        "a jump of the moment at {} of the {} fields ({}), T_t {} with field from {:.2f} K to "
        "{:.2f} K as Clausius-Clapeyron has it for a moment that {} on warming",
        jumps.size(), a.fields_with_record, fields_text(jumps),
        jumps.front().jump.dm > 0 ? "rising" : "falling", jumps.front().jump.temperature,
        jumps.back().jump.temperature, jumps.front().jump.dm > 0 ? "drops" : "rises"));
  } else {
    a.reasons.push_back(fmt::format(
        "jumps of the moment at {} of the {} fields ({}), but T_t ({:.2f} K to {:.2f} K) does not "
        "move with field as Clausius-Clapeyron has it for their sign of dM",
        jumps.size(), a.fields_with_record, fields_text(jumps), jumps.front().jump.temperature,
        jumps.back().jump.temperature));
  }

  // The evidence of the exponent.
  find_exponent_maximum(table, report, a);
  bool overshoot = false;
  if (!a.n_max) {
    a.reasons.push_back("n(T, H) is not available near the peaks");
  } else if (!(*a.n_max > kSecondOrderExponentBound)) {
    a.reasons.push_back(fmt::format(
        "n(T, H) stays at or below 2 near the peaks (at most {:.2f}, at {:g} K and {:g} T), as at "
        "a second-order transition",
        *a.n_max, *a.t_n_max, *a.field_n_max));
  } else if (report.uncertainty && !a.sigma) {
    a.reasons.push_back(fmt::format(
        "n(T, H) reaches {:.2f} at {:g} K and {:g} T, but some samples have no n there: the "
        "overshoot is not counted",
        *a.n_max, *a.t_n_max, *a.field_n_max));
  } else if (a.sigma && !(*a.n_max - kSecondOrderExponentBound > kOvershootSigmas * *a.sigma)) {
    a.reasons.push_back(fmt::format(
        "n(T, H) reaches {:.2f} at {:g} K and {:g} T, within 2 sigma ({:.2f}) of 2: the overshoot "
        "is not counted",
        *a.n_max, *a.t_n_max, *a.field_n_max, kOvershootSigmas * *a.sigma));
  } else {
    overshoot = true;
    a.reasons.push_back(fmt::format(
        "n(T, H) reaches {:.2f} at {:g} K and {:g} T{}: above 2, which a second-order transition "
        "does not reach",
        *a.n_max, *a.t_n_max, *a.field_n_max,
        a.sigma ? fmt::format(" (beyond 2 sigma, {:.2f})", kOvershootSigmas * *a.sigma)
                : std::string()));
  }

  if (!transitions) {
    a.verdict = overshoot ? "first" : "second";
  } else if (consistent || (!jumps.empty() && overshoot)) {
    a.verdict = "first";
  } else if (jumps.empty() && !overshoot) {
    a.verdict = "second";
  } else {
    a.verdict = "undecided";
  }
  // The isotherms' Banerjee criterion is one more witness: it settles an undecided verdict, and
  // one that contradicts it leaves the verdict undecided.
  if (report.isotherm_analysis && report.isotherm_analysis->arrott.banerjee != "undecided") {
    const std::string& banerjee = report.isotherm_analysis->arrott.banerjee;
    a.reasons.push_back(fmt::format(
        "the Banerjee criterion on the isotherms (isotherms.dat) says {} order{}", banerjee,
        banerjee == "first" ? ": an isotherm's Arrott plot has a negative slope"
                            : ": every isotherm's Arrott plot rises"));
    if (a.verdict == "undecided") {
      a.verdict = banerjee;
    } else if (a.verdict != banerjee) {
      a.verdict = "undecided";
    }
  }

  // One jump and a first verdict: no T_t(B) to follow, but the field integral meets that jump's
  // spike at its field and carries it into every higher column (the rectangle or trapezoid
  // through that field), however far T_t moves beyond; the cells the spike spreads over, twice
  // the interval quelvar's slopes spread it over (the quadratic takes a neighbour) and a row on
  // each side, are no result in those columns, and so is a peak among them.
  if (jumps.size() == 1 && a.verdict == "first") {
    const FieldJump& j = jumps.front();
    const double row = row_step(table.temperatures);
    const double reach = 2.0 * (j.jump.interval > 0.0 ? j.jump.interval : row) + row;
    const double from = j.jump.temperature - reach, to = j.jump.temperature + reach;
    std::vector<std::string> marked_peaks;
    for (std::size_t k = j.column; k < field_count; ++k) {
      std::vector<double> marked;
      for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
        const double t = table.temperatures[r];
        if (t < from || t > to) continue;
        a.unreliable[k][r] = true;
        marked.push_back(t);
      }
      if (marked.empty()) continue;
      a.field_reasons[k] = fmt::format(
          "first-order transition: {} no result, since the field integral meets the jump of the "
          "moment at {:g} T ({:.2f} K), the only field with one, and carries its spike into this "
          "field's value",
          marked.size() == 1
              ? fmt::format("the value at {:g} K is", marked.front())
              : fmt::format("the values from {:g} K to {:g} K are", marked.front(), marked.back()),
          j.field, j.jump.temperature);
      if (k < report.fields.size()) {
        const FieldFigures& f = report.fields[k];
        if (f.t_peak >= from && f.t_peak <= to) mark_peak(f, k, &a, &marked_peaks);
      }
    }
    withdraw_peak_fit(report, marked_peaks, &a);
  }

  // Clausius-Clapeyron at each field with a jump, from a smooth T_t(B).
  if (jumps.size() < 2) return a;
  const TransitionLine line(jumps);
  // Where T_t(B) moves against the sense Clausius-Clapeyron gives for the jump's dM, dM dB/dT_t is
  // negative: no entropy change of the jump, but a sign that the fields are not what they are
  // labelled (reversed), or that the jumps are no transition of the magnet.
  std::vector<double> against;
  for (const FieldJump& j : jumps) {
    const std::optional<ClausiusClapeyron> cc = clausius_clapeyron_at(line, j);
    if (!cc) continue;
    if (!(cc->ds > 0.0)) {
      against.push_back(j.field);
      continue;
    }
    a.clausius_clapeyron[j.column] = cc;
  }
  if (!against.empty()) {
    a.clausius_clapeyron_reason = fmt::format(
        "no Clausius-Clapeyron entropy change at {} T: T_t {} with field there, against the sense "
        "Clausius-Clapeyron has for a moment that {} on warming, which would make -dS of the jump "
        "negative; check that the fields are labelled as measured (the field column and its unit)",
        fmt::join(against, ", "), jumps.front().jump.dm > 0 ? "falls" : "rises",
        jumps.front().jump.dm > 0 ? "drops" : "rises");
    a.reasons.push_back(a.clausius_clapeyron_reason);
  }
  if (a.verdict != "first") return a;

  // The cells no field integral at these fields can get right: where T_t moves across a field
  // step by more than a row step, the integral meets the jump at some fields and misses it at
  // others. T_t(B) beyond the fields with a jump goes on along the fit's end slope.
  const double highest = jumps.back().field;
  const auto t_at = [&](double field) { return line.along(field); };
  // How wide quelvar's dM/dT spreads the jump at a field: the interval of the curve file's
  // points around T_t (a row step where transitions.dat does not know it); at a field without a
  // jump, that of the nearest field with one. Only a spike as wide as T_t's shift over a field
  // step or wider is met at every temperature by the fields' slopes: the grid cannot widen it.
  const double row = row_step(table.temperatures);
  const auto spread_at = [&](double field) {
    const FieldJump* nearest = &jumps.front();
    for (const FieldJump& j : jumps) {
      if (std::fabs(j.field - field) < std::fabs(nearest->field - field)) nearest = &j;
    }
    return nearest->jump.interval > 0.0 ? nearest->jump.interval : row;
  };
  struct Step {
    double from_field, to_field, shift, spread;
  };
  std::vector<std::vector<Step>> coarse_steps(field_count);
  for (std::size_t k = 0; k < field_count; ++k) {
    const double below = k == 0 ? 0.0 : table.fields[k - 1];
    const double above = table.fields[k];
    if (below > highest) break;  // beyond the jumps: continuous
    const double t_below = t_at(below), t_above = t_at(above);
    const double shift = std::fabs(t_above - t_below);
    const double spread = std::min(spread_at(below), spread_at(above));
    if (!(shift > spread)) continue;
    const double from = std::min(t_below, t_above) - shift;
    const double to = std::max(t_below, t_above) + shift;
    for (std::size_t c = k; c < field_count; ++c) {
      coarse_steps[c].push_back({below, above, shift, spread});
      for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
        const double t = table.temperatures[r];
        if (t >= from && t <= to) a.unreliable[c][r] = true;
      }
    }
  }
  // Curves whose points around T_t lie farther apart than the table's rows (isotherms a few
  // kelvin apart): the slopes spread the jump's entropy over that interval, so the table's shape
  // across the jump's window [T_t(0), T_t(B)], widened by the interval on each side, is the
  // spreading, not the material's (its peak too low, the flanks too high).
  std::vector<double> smeared(field_count, 0.0);
  for (std::size_t k = 0; k < field_count; ++k) {
    const double spread = spread_at(table.fields[k]);
    if (!(spread > row)) continue;
    const double t0 = t_at(0.0), t1 = t_at(std::min(table.fields[k], highest));
    const double from = std::min(t0, t1) - spread, to = std::max(t0, t1) + spread;
    smeared[k] = spread;
    for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
      const double t = table.temperatures[r];
      if (t >= from && t <= to) a.unreliable[k][r] = true;
    }
  }
  std::vector<std::string> marked_peaks;
  for (std::size_t k = 0; k < field_count && k < report.fields.size(); ++k) {
    const auto& marks = a.unreliable[k];
    const auto first = std::find(marks.begin(), marks.end(), true);
    if (first == marks.end()) continue;
    const auto last = std::find(marks.rbegin(), marks.rend(), true);
    const double from = table.temperatures[static_cast<std::size_t>(first - marks.begin())];
    const double to =
        table.temperatures[marks.size() - 1 - static_cast<std::size_t>(last - marks.rbegin())];
    const std::string cells = from == to
                                  ? fmt::format("the value at {:g} K is", from)
                                  : fmt::format("the values from {:g} K to {:g} K are", from, to);
    std::string reason;
    if (coarse_steps[k].empty()) {
      reason = fmt::format(
          "first-order transition: {} no result, since the curves' points around T_t lie {:.2g} K "
          "apart, farther than the table's rows, and the field integral spreads the jump's "
          "entropy over that: across the jump's window the values are the spreading, not the "
          "material's",
          cells, smeared[k]);
    } else {
      const Step widest =
          *std::max_element(coarse_steps[k].begin(), coarse_steps[k].end(),
                            [](const Step& x, const Step& y) { return x.shift < y.shift; });
      reason = fmt::format(
          "first-order transition: {} no result, since T_t moves by up to {:.2g} K over a field "
          "step ({:g} to {:g} T), more than the {:.2g} K over which the curves' slopes spread the "
          "jump of the moment, so the field integral meets the jump at some fields and misses it "
          "at others",
          cells, widest.shift, widest.from_field, widest.to_field, widest.spread);
    }
    if (a.clausius_clapeyron[k]) {
      reason += fmt::format("; Clausius-Clapeyron gives -dS = {:.2f} J/kg/K for the jump at {:g} K",
                            a.clausius_clapeyron[k]->ds, a.clausius_clapeyron[k]->t_transition);
    }
    a.field_reasons[k] = reason;
    const FieldFigures& f = report.fields[k];
    const auto peak_row = static_cast<std::size_t>(
        std::find(table.temperatures.begin(), table.temperatures.end(), f.t_peak) -
        table.temperatures.begin());
    if (peak_row < marks.size() && marks[peak_row]) mark_peak(f, k, &a, &marked_peaks);
  }
  withdraw_peak_fit(report, marked_peaks, &a);
  return a;
}

}  // namespace

TransitionAssessment assess_transition(
    const ResultTable& table, const Report& report,
    const std::optional<std::vector<CurveTransition>>& transitions,
    const std::string& transitions_note) {
  TransitionAssessment a = assess_jumps_and_exponent(table, report, transitions, transitions_note);
  mark_steep_first_steps(table, report, &a);
  return a;
}

void add_jump_counted_entropy(TransitionAssessment& transition, const ResultTable& table,
                              const std::optional<RunFolder>& run, const std::string& run_note,
                              std::span<const double> lifts) {
  if (transition.verdict != "first") return;
  if (transition.field_jumps.size() < 2) {
    transition.jump_counted_reason =
        "-dS with the jump counted once needs T_t(B), from jumps at two fields or more";
    return;
  }
  if (!transition.clausius_clapeyron_reason.empty()) {
    transition.jump_counted_reason = fmt::format(
        "-dS with the jump counted once needs T_t(B) moving as Clausius-Clapeyron has it: {}",
        transition.clausius_clapeyron_reason);
    return;
  }
  if (!run) {
    transition.jump_counted_reason =
        fmt::format("-dS with the jump counted once needs the run's curves: {}", run_note);
    return;
  }
  std::string why;
  auto entropy =
      jump_counted_entropy(table, curves_per_mass(*run), transition.field_jumps, lifts, &why);
  if (!entropy) {
    transition.jump_counted_reason =
        fmt::format("-dS with the jump counted once needs the run's curves: {}", why);
    return;
  }
  transition.jump_counted.assign(entropy->begin(), entropy->end());
}

void label_both_directions(TransitionAssessment& transition,
                           const std::vector<companion::CurveTransition>& cooling) {
  transition.one_direction = "warming";
  transition.reasons.push_back(kBothDirectionsNote);
  transition.hysteresis = thermal_hysteresis(transition.field_jumps, cooling, kFieldMatch);
}

void label_one_direction(TransitionAssessment& transition, const std::string& direction) {
  transition.one_direction = direction;
  transition.reasons.push_back(
      fmt::format("the run's curves are the {} sweeps of an export measured both ways: {}",
                  direction, kOneDirectionNote));
}
}  // namespace quelvar::report
