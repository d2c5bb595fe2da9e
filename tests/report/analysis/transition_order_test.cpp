// The order of the transition: the verdict from the jumps and the exponent, the
// Clausius-Clapeyron values from a smooth T_t(B), the cells of a first-order table that are no
// result, and what the outputs and the run folder carry of it.
#include "report/analysis/transition_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "report/analysis/report.h"
#include "report/outputs/csv_output.h"
#include "report/outputs/json_output.h"
#include "report/outputs/summary_text.h"
#include "report/outputs/transition_output.h"

namespace quelvar::report {
namespace {

using companion::CurveTransition;
using companion::MomentJump;
using Transitions = std::optional<std::vector<CurveTransition>>;

// A table on rows every 1 K from 290 K to 320 K whose cell is y(T, H).
ResultTable table_of(const std::vector<double>& fields,
                     const std::function<double(double, double)>& y) {
  ResultTable table;
  table.fields = fields;
  for (int t = 290; t <= 320; ++t) table.temperatures.push_back(t);
  for (const double h : fields) {
    std::vector<double> column;
    for (const double t : table.temperatures) column.push_back(y(t, h));
    table.columns.push_back(std::move(column));
  }
  return table;
}

// A bump at 302 K growing as H^exponent: n = exponent at every cell.
ResultTable power_table(const std::vector<double>& fields, double exponent) {
  return table_of(fields, [exponent](double t, double h) {
    return std::pow(h, exponent) * (1.0 + 10.0 * std::exp(-(t - 302.0) * (t - 302.0) / 50.0));
  });
}

// Every field of `fields` a record; those of `jumps` with a jump at T_t(B), dM `dm`.
std::vector<CurveTransition> records(const std::vector<double>& fields,
                                     const std::vector<double>& jumps,
                                     const std::function<double(double)>& t_t, double dm = 100.0,
                                     double interval = 0.25) {
  std::vector<CurveTransition> out;
  for (const double h : fields) {
    CurveTransition curve{h, std::nullopt, "M_vs_T.dat"};
    for (const double j : jumps) {
      if (j == h) curve.jump = MomentJump{t_t(h), 0.01, dm, 0.1, interval};
    }
    out.push_back(curve);
  }
  return out;
}

TransitionAssessment assess(const ResultTable& table, const Transitions& transitions,
                            const std::optional<double>& exponent_sigma = std::nullopt) {
  const double lifts[] = {3.0};
  Report report = compute_report(table, lifts);
  if (exponent_sigma) {
    Uncertainty uncertainty;
    uncertainty.exponent_sigma.assign(
        table.temperatures.size(),
        std::vector<std::optional<double>>(table.fields.size(), exponent_sigma));
    report.uncertainty = uncertainty;
  }
  return assess_transition(table, report, transitions, "no transitions.dat");
}

TEST(TransitionVerdict, FromTheJumpsAndTheExponent) {
  const std::vector<double> fields{0.5, 1, 2, 3};
  const auto rising = [](double b) { return 300.0 + 4.0 * b; };
  const auto falling = [](double b) { return 300.0 - 4.0 * b; };
  const struct {
    const char* what;
    ResultTable table;
    Transitions transitions;
    std::optional<double> exponent_sigma;
    const char* verdict;
  } cases[] = {
      {"no jump, n 0.8", power_table(fields, 0.8), records(fields, {}, rising), {}, "second"},
      {"jumps rising with field, n 0.8",
       power_table(fields, 0.8),
       records(fields, {0.5, 1, 2}, rising),
       {},
       "first"},
      // dM > 0 (the moment drops on warming) needs T_t to rise: Clausius-Clapeyron.
      {"jumps falling against their sign",
       power_table(fields, 0.8),
       records(fields, {0.5, 1, 2}, falling),
       {},
       "undecided"},
      {"an inverse transition: dM < 0, T_t falling",
       power_table(fields, 0.8),
       records(fields, {0.5, 1, 2}, falling, -50.0),
       {},
       "first"},
      {"one jump, n 0.8",
       power_table(fields, 0.8),
       records(fields, {0.5}, rising),
       {},
       "undecided"},
      {"one jump, n 3", power_table(fields, 3.0), records(fields, {0.5}, rising), {}, "first"},
      {"no jump, n 3", power_table(fields, 3.0), records(fields, {}, rising), {}, "undecided"},
      {"no transitions.dat, n 3", power_table(fields, 3.0), std::nullopt, {}, "first"},
      {"no transitions.dat, n 0.8", power_table(fields, 0.8), std::nullopt, {}, "second"},
      // With samples, n = 3 counts only when 1 is beyond 2 sigma.
      {"no transitions.dat, n 3 +- 0.4", power_table(fields, 3.0), std::nullopt, 0.4, "first"},
      {"no transitions.dat, n 3 +- 0.6", power_table(fields, 3.0), std::nullopt, 0.6, "second"},
  };
  for (const auto& c : cases) {
    const TransitionAssessment a = assess(c.table, c.transitions, c.exponent_sigma);
    EXPECT_EQ(a.verdict, c.verdict) << c.what;
    EXPECT_FALSE(a.reasons.empty()) << c.what;
    ASSERT_TRUE(a.n_max.has_value()) << c.what;
    EXPECT_EQ(a.sigma.has_value(), c.exponent_sigma.has_value()) << c.what;
  }
  const TransitionAssessment missing = assess(power_table(fields, 0.8), std::nullopt);
  EXPECT_EQ(missing.reasons.front(), "no transitions.dat");
  EXPECT_NEAR(*missing.n_max, 0.8, 1e-9);
}

// A steep step moving 6 K per tesla (dM/dT a 1 K wide Gaussian at 295 K + 6 K/T * H over a broad
// background) in a table at 0.5 and 1 T, as the engine integrates it (a rectangle to 0.5 T, a
// trapezoid on): at the peaks (298 K) the slope falls from 21.96 to 2.18, faster than 1/H. No jump
// was found and n stays below 2, yet the verdict is not "second", and both peaks carry their own
// reason, in every output, instead of a first-order transition's.
TEST(SteepFirstStep, MarksThePeaksAndUnsettlesASecondOrderVerdict) {
  const std::vector<double> fields{0.5, 1};
  const auto engine_table = [&](const std::function<double(double, double)>& slope) {
    return table_of(fields, [&](double t, double h) {
      const double first = 0.5 * slope(t, 0.5);
      return h == 0.5 ? first : first + 0.25 * (slope(t, 0.5) + slope(t, 1));
    });
  };
  const ResultTable table = engine_table([](double t, double h) {
    const double centre = 295 + 6 * h;
    return 20 * std::exp(-(t - centre) * (t - centre) / 2) +
           2 * std::exp(-(t - 300) * (t - 300) / 200);
  });
  const double lifts[] = {3.0};
  Report report = compute_report(table, lifts);
  const auto no_jumps = records(fields, {}, [](double) { return 0.0; });
  report.transition = assess_transition(table, report, no_jumps, "");
  const TransitionAssessment& a = *report.transition;
  ASSERT_TRUE(a.n_max);
  EXPECT_LT(*a.n_max, 2.0);
  EXPECT_EQ(a.verdict, "undecided");
  EXPECT_NE(a.reasons.back().find("faster than 1/H between 0.5 T and 1 T"), std::string::npos)
      << a.reasons.back();
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(a.peak_unreliable[k]) << k;
    EXPECT_EQ(a.peak_reasons[k].rfind("the peak at 298 K is no result", 0), 0u)
        << a.peak_reasons[k];
    const std::vector<std::string> shown = transition_field_reasons(report, k);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front(), a.peak_reasons[k]);
  }
  // Its second-order twin, whose slope falls as H^(-1/3) at every temperature (mean field at
  // its peak), keeps its verdict and its peaks.
  const TransitionAssessment plain =
      assess(engine_table([](double t, double h) {
               return std::pow(h, -1.0 / 3) * (1 + 10 * std::exp(-(t - 302) * (t - 302) / 50));
             }),
             no_jumps);
  EXPECT_EQ(plain.verdict, "second");
  EXPECT_EQ(plain.peak_unreliable, std::vector<bool>(2, false));
}

// The isotherms' Banerjee criterion (isotherms.dat) is one more witness: it settles an undecided
// verdict, leaves an agreeing one, and makes a contradicted one undecided.
TEST(TransitionVerdict, BanerjeeJoinsTheVerdict) {
  const std::vector<double> fields{0.5, 1, 2, 3};
  const auto rising = [](double b) { return 300.0 + 4.0 * b; };
  const struct {
    const char* what;
    ResultTable table;
    Transitions transitions;
    const char* banerjee;
    const char* verdict;
  } cases[] = {
      {"second, Banerjee second", power_table(fields, 0.8), std::nullopt, "second", "second"},
      {"second, Banerjee first", power_table(fields, 0.8), std::nullopt, "first", "undecided"},
      {"undecided, Banerjee first", power_table(fields, 3.0), records(fields, {}, rising), "first",
       "first"},
      {"undecided, Banerjee second", power_table(fields, 3.0), records(fields, {}, rising),
       "second", "second"},
      {"second, Banerjee undecided", power_table(fields, 0.8), std::nullopt, "undecided", "second"},
  };
  for (const auto& c : cases) {
    const double lifts[] = {3.0};
    Report report = compute_report(c.table, lifts);
    report.isotherm_analysis = IsothermAnalysis{};
    report.isotherm_analysis->arrott.banerjee = c.banerjee;
    const TransitionAssessment a = assess_transition(c.table, report, c.transitions, "");
    EXPECT_EQ(a.verdict, c.verdict) << c.what;
    const bool said = std::any_of(a.reasons.begin(), a.reasons.end(), [](const std::string& r) {
      return r.find("Banerjee criterion") != std::string::npos;
    });
    EXPECT_EQ(said, std::string(c.banerjee) != "undecided") << c.what;
  }
}

// dS = dM dB/dT_t, exact when T_t(B) is what the fit can hold: a straight line through two or
// three fields, a quadratic through four or more.
TEST(ClausiusClapeyron, FromASmoothTransitionLine) {
  const struct {
    const char* what;
    std::vector<double> jumps;
    std::function<double(double)> t_t;
    std::function<double(double)> slope;
  } cases[] = {
      {"straight, three fields",
       {0.5, 1, 2},
       [](double b) { return 300.0 + 5.0 * b; },
       [](double) { return 5.0; }},
      {"quadratic, four fields",
       {0.5, 1, 1.5, 2},
       [](double b) { return 300.0 + 5.0 * b + 0.5 * b * b; },
       [](double b) { return 5.0 + b; }},
  };
  const std::vector<double> fields{0.5, 1, 1.5, 2, 3};
  for (const auto& c : cases) {
    const TransitionAssessment a =
        assess(power_table(fields, 0.8), records(fields, c.jumps, c.t_t, 80.0));
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const bool jump = std::find(c.jumps.begin(), c.jumps.end(), fields[k]) != c.jumps.end();
      ASSERT_EQ(a.clausius_clapeyron[k].has_value(), jump) << c.what << " " << fields[k];
      if (!jump) continue;
      const ClausiusClapeyron& cc = *a.clausius_clapeyron[k];
      EXPECT_NEAR(cc.ds, 80.0 / c.slope(fields[k]), 1e-9) << c.what << " " << fields[k];
      EXPECT_NEAR(cc.db_dt, 1.0 / c.slope(fields[k]), 1e-12) << c.what;
      EXPECT_EQ(cc.t_transition, c.t_t(fields[k]));
      EXPECT_EQ(cc.dm, 80.0);
      ASSERT_TRUE(cc.sigma.has_value());
      // dM's 0.1 of 80 and the fit's share of T_t's 0.01 K.
      EXPECT_GE(*cc.sigma, cc.ds * 0.1 / 80.0);
      EXPECT_LT(*cc.sigma, cc.ds * 0.01);
    }
  }
  // A single jump has no T_t(B) to take a slope of.
  const TransitionAssessment single =
      assess(power_table(fields, 0.8), records(fields, {1}, [](double b) { return 300 + b; }));
  for (const auto& cc : single.clausius_clapeyron) EXPECT_FALSE(cc.has_value());
}

// Field labels reversed: a ferromagnet-like jump (dM > 0, the moment drops on warming) whose T_t
// falls with field, against Clausius-Clapeyron. The exponent's overshoot still says first order,
// but no negative -dS of the jump is given, neither by Clausius-Clapeyron nor with the jump counted
// once: the reason says why and what to check. An inverse transition (dM < 0, T_t falling) keeps
// its positive values.
TEST(ClausiusClapeyron, NoNegativeEntropyWhereTtMovesAgainstItsSense) {
  const std::vector<double> fields{0.5, 1, 2, 3};
  const ResultTable table = power_table(fields, 3.0);
  const auto falling = [](double b) { return 300.0 - 4.0 * b; };
  TransitionAssessment reversed = assess(table, records(fields, {0.5, 1, 2}, falling, 100.0));
  EXPECT_EQ(reversed.verdict, "first");
  for (std::size_t k = 0; k < fields.size(); ++k) {
    EXPECT_FALSE(reversed.clausius_clapeyron[k].has_value()) << fields[k];
  }
  const std::string reason =
      "no Clausius-Clapeyron entropy change at 0.5, 1, 2 T: T_t falls with field there, against "
      "the sense Clausius-Clapeyron has for a moment that drops on warming, which would make -dS "
      "of the jump negative; check that the fields are labelled as measured";
  EXPECT_NE(reversed.clausius_clapeyron_reason.find(reason), std::string::npos)
      << reversed.clausius_clapeyron_reason;
  EXPECT_TRUE(std::any_of(reversed.reasons.begin(), reversed.reasons.end(),
                          [&](const std::string& r) { return r.find(reason) == 0; }));
  const double lifts[] = {3.0};
  add_jump_counted_entropy(reversed, table, std::nullopt, "no run", lifts);
  EXPECT_NE(reversed.jump_counted_reason.find("needs T_t(B) moving as Clausius-Clapeyron has it"),
            std::string::npos)
      << reversed.jump_counted_reason;
  Report report = compute_report(table, lifts);
  report.transition = reversed;
  const nlohmann::json json = report_to_json(report, "t.dat");
  for (std::size_t k = 0; k < fields.size(); ++k) {
    EXPECT_TRUE(json["fields"][k]["clausius_clapeyron"].is_null()) << k;
  }
  EXPECT_NE(format_summary(report, "t.dat").find(reason), std::string::npos);

  const TransitionAssessment inverse = assess(table, records(fields, {0.5, 1, 2}, falling, -50.0));
  EXPECT_TRUE(inverse.clausius_clapeyron_reason.empty());
  ASSERT_TRUE(inverse.clausius_clapeyron[1].has_value());
  EXPECT_NEAR(inverse.clausius_clapeyron[1]->ds, -50.0 / -4.0, 1e-9);
}

// A run of one direction of an export measured both ways: each Clausius-Clapeyron value is
// labelled a bound in the JSON and the summary, and the verdict's reasons say why.
TEST(ClausiusClapeyron, OneDirectionOfTwoGivesBounds) {
  const std::vector<double> fields{0.5, 1, 2};
  const ResultTable table = power_table(fields, 0.8);
  const double lifts[] = {3.0};
  Report report = compute_report(table, lifts);
  report.transition =
      assess(table, records(fields, {0.5, 1, 2}, [](double b) { return 300.0 + 5.0 * b; }));
  const nlohmann::json plain = report_to_json(report, "t.dat");
  EXPECT_FALSE(plain["fields"][1]["clausius_clapeyron"].contains("hysteresis"));
  label_one_direction(*report.transition, "cooling");
  const nlohmann::json json = report_to_json(report, "t.dat");
  for (std::size_t k = 0; k < fields.size(); ++k) {
    EXPECT_EQ(json["fields"][k]["clausius_clapeyron"]["hysteresis"], true) << k;
  }
  EXPECT_NE(report.transition->reasons.back().find("cooling sweeps of an export measured both"),
            std::string::npos);
  const std::string summary = format_summary(report, "t.dat");
  EXPECT_NE(summary.find("a bound: the run is the cooling sweeps"), std::string::npos) << summary;
}

// Both directions (quelvar-import --direction both): warming T_t = 300 K + 5 K/T B with dM 100,
// cooling T_t = 292 K + 8 K/T B with dM 80, at 0.5, 1 and 2 T; at 3 T warming only. Exact lines,
// so each direction's Clausius-Clapeyron value is dM / slope (20 and 10 J/kg/K), the width
// 8 K - 3 K/T B, the midpoint 296 K + 6.5 K/T B with half the width as its sigma, and the estimate
// 15 J/kg/K with a sigma of half the two bounds' span.
TEST(ClausiusClapeyron, BothDirectionsGiveTheHysteresisTheMidpointAndBounds) {
  const std::vector<double> fields{0.5, 1, 2, 3};
  const ResultTable table = power_table(fields, 0.8);
  const double lifts[] = {3.0};
  Report report = compute_report(table, lifts);
  std::vector<CurveTransition> warming =
      records(fields, fields, [](double b) { return 300.0 + 5.0 * b; });
  for (CurveTransition& curve : warming) curve.direction = companion::SweepDirection::warming;
  std::vector<CurveTransition> cooling = records(
      fields, {0.5, 1, 2}, [](double b) { return 292.0 + 8.0 * b; }, 80.0, 0.0);
  for (CurveTransition& curve : cooling) {
    curve.curve = companion::kNoCurveFile;
    curve.direction = companion::SweepDirection::cooling;
    curve.field += 0.004;  // the cooling sweeps' mean field, a reading's jitter off
  }
  report.transition = assess(table, warming);
  label_both_directions(*report.transition, cooling);
  ASSERT_TRUE(report.transition->hysteresis);
  const ThermalHysteresis& h = *report.transition->hysteresis;
  ASSERT_EQ(h.fields.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const FieldHysteresis& f = h.fields[k];
    const double b = fields[k];
    EXPECT_EQ(f.column, k);
    EXPECT_NEAR(f.width, 8.0 - 3.0 * b, 1e-9) << b;
    EXPECT_NEAR(f.midpoint, 296.0 + 6.5 * b, 1e-9) << b;
    EXPECT_NEAR(f.midpoint_sigma, std::hypot(0.5 * f.width, 0.5 * std::hypot(0.01, 0.01)), 1e-9);
    ASSERT_TRUE(f.warming_clausius_clapeyron && f.cooling_clausius_clapeyron) << b;
    EXPECT_NEAR(f.warming_clausius_clapeyron->ds, 20.0, 1e-6) << b;
    EXPECT_NEAR(f.cooling_clausius_clapeyron->ds, 10.0, 1e-6) << b;
    ASSERT_TRUE(f.entropy_estimate && f.entropy_sigma) << b;
    EXPECT_NEAR(*f.entropy_estimate, 15.0, 1e-6) << b;
    // Half the span, with the bounds' own (small here) in quadrature: never less.
    EXPECT_GE(*f.entropy_sigma, 5.0 - 1e-9) << b;
    EXPECT_LT(*f.entropy_sigma, 5.1) << b;
  }
  // The run's own (warming) values are labelled bounds; the outputs carry the hysteresis.
  const nlohmann::json json = report_to_json(report, "t.dat");
  for (std::size_t k = 0; k < fields.size(); ++k) {
    EXPECT_EQ(json["fields"][k]["clausius_clapeyron"]["hysteresis"], true) << k;
  }
  const nlohmann::json& hj = json["transition"]["hysteresis"];
  EXPECT_EQ(hj["run_direction"], "warming");
  ASSERT_EQ(hj["fields"].size(), 3u);
  EXPECT_EQ(hj["fields"][2], 2.0);
  EXPECT_NEAR(hj["width"][2].get<double>(), 2.0, 1e-9);
  EXPECT_NEAR(hj["midpoint"][2].get<double>(), 309.0, 1e-9);
  EXPECT_NEAR(hj["cooling"][2].get<double>(), 308.0, 1e-9);
  EXPECT_EQ(hj["clausius_clapeyron_cooling"][2]["hysteresis"], true);
  EXPECT_NEAR(hj["clausius_clapeyron_cooling"][2]["ds"].get<double>(), 10.0, 1e-6);
  EXPECT_NEAR(hj["entropy_estimate"][2].get<double>(), 15.0, 1e-6);
  EXPECT_TRUE(hj["reason"].is_null());
  EXPECT_NE(report.transition->reasons.back().find("--direction both"), std::string::npos);
  const std::string summary = format_summary(report, "t.dat");
  EXPECT_NE(summary.find(kHysteresisHeading), std::string::npos) << summary;
  EXPECT_NE(summary.find("309.00"), std::string::npos) << summary;
  EXPECT_NE(summary.find("15.0000"), std::string::npos) << summary;
  // A marked peak's note calls the run's value a bound, never the entropy change of the jump.
  EXPECT_EQ(summary.find(kMarkedPeakReason), std::string::npos) << summary;
  EXPECT_NE(summary.find(kMarkedPeakBoundReason), std::string::npos) << summary;
  const std::string csv = format_csv(report);
  EXPECT_NE(csv.find("ds estimate sigma (J/kg/K)"), std::string::npos) << csv;
  const std::vector<std::string> cells = hysteresis_csv_cells(report, 2);
  ASSERT_EQ(cells.size(), hysteresis_csv_header().size());
  EXPECT_EQ(cells[1], "2");                                 // the width at 2 T
  EXPECT_EQ(cells[2], "309");                               // the midpoint
  EXPECT_TRUE(hysteresis_csv_cells(report, 3)[0].empty());  // 3 T: warming only

  // No field with both: no table, and why.
  for (CurveTransition& curve : cooling) curve.jump.reset();
  report.transition = assess(table, warming);
  label_both_directions(*report.transition, cooling);
  EXPECT_TRUE(report.transition->hysteresis->fields.empty());
  EXPECT_NE(format_summary(report, "t.dat").find("Thermal hysteresis: n/a"), std::string::npos);
}

// T_t = 300 K + 5 K/T B on rows 1 K apart: the step from 0.2 T to 0.5 T moves it by 1.5 K, from
// 0.5 T to 1 T by 2.5 K. Cells are marked where a step moves T_t by more than the interval over
// which the curves' slopes spread the jump, within the step's T_t widened by its shift.
TEST(ClausiusClapeyron, MarksTheCellsTheFieldStepsCannotResolve) {
  const std::vector<double> fields{0.1, 0.2, 0.5, 1};
  const auto t_t = [](double b) { return 300.0 + 5.0 * b; };
  const ResultTable table = power_table(fields, 0.8);  // peak row 302 K in every column
  const struct {
    double interval;
    std::vector<std::vector<int>> marked;  // per field, the rows' temperatures
  } cases[] = {
      // Spikes 0.25 K wide: every step (0.5 K and more) is too coarse.
      {0.25,
       {{300, 301},
        {300, 301},
        {300, 301, 302, 303, 304},
        {300, 301, 302, 303, 304, 305, 306, 307}}},
      // Spikes 1 K wide: the two 0.5 K steps are fine.
      {1.0, {{}, {}, {300, 301, 302, 303, 304}, {300, 301, 302, 303, 304, 305, 306, 307}}},
  };
  for (const auto& c : cases) {
    const double lifts[] = {3.0};
    Report report = compute_report(table, lifts);
    report.transition =
        assess_transition(table, report, records(fields, fields, t_t, 100.0, c.interval), "");
    const TransitionAssessment& a = *report.transition;
    ASSERT_EQ(a.verdict, "first");
    for (std::size_t k = 0; k < fields.size(); ++k) {
      std::vector<int> marked;
      for (const double t : unreliable_temperatures(report, k)) marked.push_back(int(t));
      EXPECT_EQ(marked, c.marked[k]) << "interval " << c.interval << ", " << fields[k] << " T";
      EXPECT_EQ(a.field_reasons[k].empty(), c.marked[k].empty());
      // The peak at 302 K is among the marks: the figures on it carry the reason.
      const bool peak_marked =
          std::find(c.marked[k].begin(), c.marked[k].end(), 302) != c.marked[k].end();
      EXPECT_EQ(a.peak_unreliable[k], peak_marked);
      const auto reasons = transition_field_reasons(report, k);
      EXPECT_EQ(std::find(reasons.begin(), reasons.end(), std::string(kMarkedPeakReason)) !=
                    reasons.end(),
                peak_marked);
    }
    EXPECT_NE(a.peak_fit_reason.find("the peaks at 0.5, 1 T"), std::string::npos)
        << a.peak_fit_reason;
    EXPECT_NE(a.field_reasons[3].find("T_t moves by up to 2.5 K over a field step (0.5 to 1 T)"),
              std::string::npos)
        << a.field_reasons[3];
  }
  // A second-order verdict marks nothing.
  const double lifts[] = {3.0};
  Report report = compute_report(table, lifts);
  const TransitionAssessment second =
      assess_transition(table, report, records(fields, {}, t_t), "");
  ASSERT_EQ(second.verdict, "second");
  for (const auto& column : second.unreliable) {
    EXPECT_EQ(std::count(column.begin(), column.end(), true), 0);
  }
}

// Marks without a coarse field step. One jump (a weakly first-order magnet whose jump dies out
// above its lowest field): its spike, spread over 2 x 0.25 K and a row on each side of T_t, is
// in the column of its field and every higher one. Curves whose points around T_t lie 3 K apart
// (isotherms 3 K apart), wider than the 1 K rows: the jump's window [T_t(0), T_t(B)] widened by
// 3 K on each side, in every column.
TEST(ClausiusClapeyron, MarksASingleJumpsSpikeAndAJumpSpreadWiderThanTheRows) {
  const std::vector<double> fields{0.5, 1, 2};
  const auto rows_marked = [](const ResultTable& table, const TransitionAssessment& a,
                              std::size_t k) {
    std::vector<int> marked;
    for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
      if (a.unreliable[k][r]) marked.push_back(static_cast<int>(table.temperatures[r]));
    }
    return marked;
  };
  const struct {
    const char* what;
    ResultTable table;
    std::vector<double> jumps;
    double interval;
    std::vector<std::vector<int>> marked;
    const char* says;
  } cases[] = {
      {"one jump at 1 T, n overshooting",
       power_table(fields, 3.0),
       {1},
       0.25,
       {{}, {301, 302, 303}, {301, 302, 303}},
       "meets the jump of the moment at 1 T (302.40 K), the only field with one"},
      {"jumps spread over 3 K",
       power_table(fields, 0.8),
       {0.5, 1, 2},
       3.0,
       {{298, 299, 300, 301, 302, 303, 304},
        {298, 299, 300, 301, 302, 303, 304, 305},
        {298, 299, 300, 301, 302, 303, 304, 305, 306, 307}},
       "points around T_t lie 3 K apart"},
  };
  for (const auto& c : cases) {
    const TransitionAssessment a = assess(
        c.table, records(
                     fields, c.jumps, [](double b) { return 300.4 + 2.0 * b; }, 100.0, c.interval));
    ASSERT_EQ(a.verdict, "first") << c.what;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      EXPECT_EQ(rows_marked(c.table, a, k), c.marked[k]) << c.what << ", " << fields[k] << " T";
      // The peak row, 302 K, is among the marks wherever there are marks.
      EXPECT_EQ(a.peak_unreliable[k], !c.marked[k].empty()) << c.what << ", " << fields[k] << " T";
      if (!c.marked[k].empty()) {
        EXPECT_NE(a.field_reasons[k].find(c.says), std::string::npos) << a.field_reasons[k];
      }
    }
  }
}

// The outputs carry the verdict, the Clausius-Clapeyron values and the reasons.
TEST(ClausiusClapeyron, EveryOutputCarriesIt) {
  const std::vector<double> fields{0.1, 0.2, 0.5, 1};
  const ResultTable table = power_table(fields, 0.8);
  const double lifts[] = {3.0};
  Report report = compute_report(table, lifts);
  report.transition = assess_transition(
      table, report, records(fields, {0.1, 0.2, 0.5}, [](double b) { return 300 + 5 * b; }), "");
  const auto json = nlohmann::json::parse(format_json(report, "Quelvar.dat"));
  EXPECT_EQ(json["transition"]["verdict"], "first");
  EXPECT_EQ(json["transition"]["jumps"], 3);
  EXPECT_TRUE(json["transition"]["sigma"].is_null());
  EXPECT_NEAR(json["transition"]["n_max"].get<double>(), 0.8, 1e-9);
  EXPECT_NEAR(json["fields"][2]["clausius_clapeyron"]["ds"].get<double>(), 20.0, 1e-9);
  EXPECT_EQ(json["fields"][2]["clausius_clapeyron"]["t_transition"], 302.5);
  EXPECT_TRUE(json["fields"][3]["clausius_clapeyron"].is_null());
  EXPECT_EQ(json["fields"][3]["unreliable_temperatures"].size(), 8u);
  bool carried = false;
  for (const auto& reason : json["fields"][3]["reasons"]) {
    carried = carried || reason.get<std::string>() == kMarkedPeakReason;
  }
  EXPECT_TRUE(carried);
  EXPECT_TRUE(json["peak_fit"].contains("unreliable"));

  const std::string summary = format_summary(report, "Quelvar.dat");
  EXPECT_NE(summary.find("Transition: first order (a jump of the moment at 3 of the 4 fields"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("  CC  "), std::string::npos) << summary;
  EXPECT_NE(summary.find("20.0000"), std::string::npos) << summary;

  const std::string csv = format_csv(report);
  EXPECT_NE(csv.find(",cc ds (J/kg/K),cc ds sigma (J/kg/K),reasons\n"), std::string::npos);
  EXPECT_NE(csv.find(",302.5,100,0.2"), std::string::npos) << csv;
}

}  // namespace
}  // namespace quelvar::report
