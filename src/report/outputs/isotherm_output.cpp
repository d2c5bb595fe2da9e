/*
 * Renders an IsothermAnalysis two ways: isotherm_analysis_json as a nested object, and
 * isotherm_analysis_text as the indented block the summary and the HTML page show. Both merge the
 * same three lists of reasons in the same order: the analysis's own, then its sigma reason when
 * not empty, then the hysteresis reasons. The text prints each figure to fixed decimals and, where
 * sampling gave a spread, appends it after "+-". An absent figure reads "n/a".
 */
#include "report/outputs/isotherm_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "report/outputs/json_values.h"

namespace quelvar::report {
namespace {

// Fixed-point with the given decimals, then the unit: 291.456 with 2 decimals and " K" gives
// "291.46 K".
std::string figure(const std::optional<double>& value, int decimals, std::string_view unit = "") {
  if (!value) return "n/a";
  return fmt::format("{:.{}f}{}", *value, decimals, unit);
}

}  // namespace

nlohmann::json isotherm_analysis_json(const IsothermAnalysis& a) {
  const ArrottResult& arrott = a.arrott;
  const CurieWeissResult& cw = a.curie_weiss;
  const CriticalResult& critical = a.critical;
  const UniversalCurve& universal = a.universal;
  nlohmann::json fields = nlohmann::json::array();
  for (const UniversalField& field : universal.fields) {
    fields.push_back({{"field", field.field},
                      {"peak", field.peak},
                      {"t_peak", field.t_peak},
                      {"t_left", field.t_left},
                      {"t_right", field.t_right},
                      {"theta", field.theta},
                      {"ratio", field.ratio}});
  }
  // Without hysteresis, hysteresis_loss stays an empty array and net_refrigerant_capacity null, so
  // both keys are present either way.
  nlohmann::json losses = nlohmann::json::array(), net = nullptr;
  std::vector<std::string> reasons = a.reasons;
  if (!a.sigma_reason.empty()) reasons.push_back(a.sigma_reason);
  if (a.hysteresis) {
    for (const LoopLoss& loop : a.hysteresis->losses) {
      // field_range is written as a two-element array, low field first.
      losses.push_back({{"temperature", loop.temperature},
                        {"loss", loop.loss},
                        {"field_range", {loop.field_low, loop.field_high}}});
    }
    if (const auto& n = a.hysteresis->net) {
      net = {{"field", n->field},
             {"rc", n->rc},
             {"mean_loss", n->mean_loss},
             {"net", n->net},
             {"t_left", n->t_left},
             {"t_right", n->t_right},
             {"rc_no_result", n->rc_no_result}};
    }
    reasons.insert(reasons.end(), a.hysteresis->reasons.begin(), a.hysteresis->reasons.end());
  }
  // "sigma" is null when the analysis was not sampled; the critical block also records
  // kCriticalWindow as "window", the fraction of T_C that the text prints as a percentage.
  return {{"isotherms", a.isotherms},
          {"t_low", a.t_low},
          {"t_high", a.t_high},
          {"common_field", a.common_field},
          {"arrott",
           {{"tc", optional_number(arrott.tc)},
            {"banerjee", arrott.banerjee},
            {"negative_slope_temperature", optional_number(arrott.negative_slope_temperature)},
            {"negative_slope_field", optional_number(arrott.negative_slope_field)},
            {"field_window", {arrott.field_low, arrott.field_high}}}},
          {"curie_weiss",
           {{"theta", optional_number(cw.theta)},
            {"c", optional_number(cw.c)},
            {"mu_eff", optional_number(cw.mu_eff)},
            {"isotherms", cw.isotherms},
            {"temperature_from", cw.temperature_from}}},
          {"critical",
           {{"tc", optional_number(critical.tc)},
            {"tc_from_ms", optional_number(critical.tc_from_ms)},
            {"tc_from_chi", optional_number(critical.tc_from_chi)},
            {"beta", optional_number(critical.beta)},
            {"gamma", optional_number(critical.gamma)},
            {"delta", optional_number(critical.delta)},
            {"widom_delta", optional_number(critical.widom_delta)},
            {"n_tc", optional_number(critical.n_tc)},
            {"n_tc_table", optional_number(critical.n_tc_table)},
            {"n_tc_table_temperature", optional_number(critical.n_tc_table_temperature)},
            {"n_tc_table_field", optional_number(critical.n_tc_table_field)},
            {"rounds", critical.rounds},
            {"converged", critical.converged},
            {"window", kCriticalWindow}}},
          {"universal_curve",
           {{"collapse_spread", optional_number(universal.collapse_spread)},
            {"theta_range", {universal.theta_low, universal.theta_high}},
            {"fields", fields}}},
          {"sigma", a.sigma ? nlohmann::json{{"samples", a.sigma->samples},
                                             {"arrott_tc", optional_number(a.sigma->arrott_tc)},
                                             {"tc", optional_number(a.sigma->critical_tc)},
                                             {"beta", optional_number(a.sigma->beta)},
                                             {"gamma", optional_number(a.sigma->gamma)},
                                             {"delta", optional_number(a.sigma->delta)},
                                             {"theta", optional_number(a.sigma->theta)}}
                            : nlohmann::json(nullptr)},
          {"hysteresis_loss", losses},
          {"net_refrigerant_capacity", net},
          {"reasons", reasons}};
}

std::string isotherm_analysis_text(const IsothermAnalysis& a) {
  // Below three isotherms no figure is printed; only the analysis's own reasons follow, without
  // the sigma reason or the hysteresis reasons.
  if (a.isotherms < 3) {
    std::string out = "Isotherms (isotherms.dat): not analysed\n";
    for (const std::string& reason : a.reasons) out += "  " + reason + "\n";
    return out;
  }
  // The heading states the count, the temperature span and the internal field that all isotherms
  // share, the field to four significant digits.
  std::string out = fmt::format(
      "Isotherms (isotherms.dat): {} from {:g} K to {:g} K, internal fields up to {:.4g} T "
      "common to all\n",
      a.isotherms, a.t_low, a.t_high, a.common_field);
  // A figure with its sigma over the samples, where they give one.
  const std::optional<IsothermSigmas>& sigma = a.sigma;
  // spread points to one optional member of IsothermSigmas, so one lambda serves each figure. The
  // plus-minus form needs the value, the sigma block and that figure's spread, and falls back to
  // the plain figure when any is missing. For 291.456 with spread 0.0372, 2 decimals and " K", it
  // prints "291.46 K +- 0.037 K".
  const auto with_sigma = [&](const std::optional<double>& value,
                              std::optional<double> IsothermSigmas::*spread, int decimals,
                              std::string_view unit = "") {
    if (!value || !sigma || !((*sigma).*spread)) return figure(value, decimals, unit);
    return fmt::format("{:.{}f}{} +- {:.2g}{}", *value, decimals, unit, *((*sigma).*spread), unit);
  };
  const ArrottResult& arrott = a.arrott;
  out += fmt::format(
      "  Arrott plot (M^2 against H/M, lines through {:.4g} T to {:.4g} T): T_C {}, "
      "Banerjee: {} order\n",
      arrott.field_low, arrott.field_high,
      with_sigma(arrott.tc, &IsothermSigmas::arrott_tc, 2, " K"), arrott.banerjee);
  const CurieWeissResult& cw = a.curie_weiss;
  // An absent theta prints n/a, and the reasons printed at the end of the block say why.
  if (!cw.theta) {
    out += "  Curie-Weiss: n/a (see below)\n";
  } else {
    out += fmt::format(
        "  Curie-Weiss (1/chi_0 from {} isotherms above {:g} K): theta {}, C {} A m^2 K kg^-1 "
        "T^-1, mu_eff {}\n",
        cw.isotherms, cw.temperature_from, with_sigma(cw.theta, &IsothermSigmas::theta, 2, " K"),
        figure(cw.c, 4), figure(cw.mu_eff, 3, " mu_B"));
  }
  const CriticalResult& c = a.critical;
  // The exponent line is gated on beta alone; T_C, gamma and delta each go through with_sigma and
  // print n/a on their own when absent.
  if (!c.beta) {
    out += "  Critical exponents: n/a (see below)\n";
  } else {
    // kCriticalWindow is a fraction printed times 100, so a window of 0.05 reads "5 %"; an
    // unsettled iteration adds ", not settled" after the count of rounds.
    out += fmt::format(
        "  Critical exponents (modified Arrott plot and Kouvel-Fisher, |T - T_C| <= {:g} % of "
        "T_C, {} rounds{}): T_C {}, beta {}, gamma {}, delta {} (Widom: {})\n",
        kCriticalWindow * 100, c.rounds, c.converged ? "" : ", not settled",
        with_sigma(c.tc, &IsothermSigmas::critical_tc, 2, " K"),
        with_sigma(c.beta, &IsothermSigmas::beta, 3),
        with_sigma(c.gamma, &IsothermSigmas::gamma, 3),
        with_sigma(c.delta, &IsothermSigmas::delta, 3), figure(c.widom_delta, 3));
  }
  if (c.n_tc) {
    // When the table's n is present, its temperature and field are dereferenced with it, so the
    // three must be set together.
    out += fmt::format(
        "  n(T_C) = 1 + (beta - 1)/(beta + gamma) = {:.3f}; the table's n {}\n", *c.n_tc,
        c.n_tc_table ? fmt::format("at {:g} K and {:g} T: {:.3f}", *c.n_tc_table_temperature,
                                   *c.n_tc_table_field, *c.n_tc_table)
                     : std::string("is not available near T_C"));
  }
  const UniversalCurve& u = a.universal;
  if (!u.collapse_spread) {
    out += "  Universal curve: n/a (see below)\n";
  } else {
    out += fmt::format(
        "  Universal curve ({} fields, theta {:.2f} to {:.2f}): collapse spread {:.4f}\n",
        u.fields.size(), u.theta_low, u.theta_high, *u.collapse_spread);
  }
  // Loops are read in stored order, and the span is taken from the first and last loop's
  // temperatures; max_element picks the first of equal largest losses.
  if (a.hysteresis && !a.hysteresis->losses.empty()) {
    const std::vector<LoopLoss>& losses = a.hysteresis->losses;
    const auto largest =
        std::max_element(losses.begin(), losses.end(),
                         [](const LoopLoss& x, const LoopLoss& y) { return x.loss < y.loss; });
    out += fmt::format(
        "  Hysteresis (isotherms_falling.dat, {} loops from {:g} K to {:g} K): largest loss "
        "{:.4g} J/kg at {:g} K\n",
        losses.size(), losses.front().temperature, losses.back().temperature, largest->loss,
        largest->temperature);
    if (const auto& net = a.hysteresis->net) {
      // When rc_no_result is set, the numbers are still printed, followed by the note that RC is
      // none at this field.
      out += fmt::format(
          "  Net refrigerant capacity at {:g} T: RC {:.4g} J/kg less the mean loss {:.4g} J/kg "
          "over {:g} K to {:g} K: {:.4g} J/kg{}\n",
          net->field, net->rc, net->mean_loss, net->t_left, net->t_right, net->net,
          net->rc_no_result ? " (no result: RC is none at this field, a first-order transition's "
                              "values around the peak; see the field's notes)"
                            : "");
    }
  }
  // The sigma line appears whenever sampling ran, even if no figure got a spread.
  if (sigma) {
    out += fmt::format(
        "  +- : the spread of each figure over the {} samples' draws of the readings (none where "
        "a sample lacks the figure)\n",
        sigma->samples);
  }
  // The reasons close the block in the same order as the JSON lists them.
  for (const std::string& reason : a.reasons) out += "  " + reason + "\n";
  if (!a.sigma_reason.empty()) out += "  " + a.sigma_reason + "\n";
  if (a.hysteresis) {
    for (const std::string& reason : a.hysteresis->reasons) out += "  " + reason + "\n";
  }
  return out;
}

}  // namespace quelvar::report
