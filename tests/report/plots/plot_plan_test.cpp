// The figures as data, before any drawing: the axes' ticks and labels, what each plot shows of
// the table and the report, in which colour and style. Built and run on Windows too.
#include "report/plots/plot_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "plot_sample_table.h"
#include "report/plots/colour_map.h"

namespace quelvar::report {
namespace {

bool same_colour(const Rgb& a, const Rgb& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A sigma of a tenth of each peak, but for the third field, which has none.
Uncertainty peak_sigmas_but_the_third(const Report& report) {
  Uncertainty uncertainty;
  uncertainty.samples = 10;
  uncertainty.field_sigmas.resize(report.fields.size());
  for (std::size_t k = 0; k < report.fields.size(); ++k) {
    if (k != 2) uncertainty.field_sigmas[k].peak = 0.1 * report.fields[k].peak;
  }
  return uncertainty;
}

// Axis ticks as values: which are labelled decides whether a reader can read the plot.
std::vector<double> labelled_values(const std::vector<AxisTick>& ticks) {
  std::vector<double> values;
  for (const AxisTick& tick : ticks) {
    if (tick.labelled) values.push_back(tick.value);
  }
  return values;
}

void expect_values(const std::vector<double>& got, const std::vector<double>& want,
                   const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-9 * want[i]) << what;
}

TEST(PlotAxes, LogAxisLabelsReachBothEndsOfTheAxis) {
  const struct {
    double low, high;
    std::vector<double> labels;
  } cases[] = {
      // 0.5 to 5 T widened by 1.25: 1, 2, 5 per decade leaves no long stretch unlabelled.
      {0.4, 6.25, {0.5, 1, 2, 5}},
      // Peaks from 1.48 to 9.4: 2, 5, 10 would leave the lowest fifth unlabelled: 1.5 comes in.
      {1.185, 11.78, {1.5, 2, 3, 4, 5, 6, 8, 10}},
      // 0.05 to 5 T: powers of ten alone leave 1 to 6.25 bare.
      {0.04, 6.25, {0.05, 0.1, 0.2, 0.5, 1, 2, 5}},
      // Three decades: the powers of ten suffice.
      {0.001, 1, {0.001, 0.01, 0.1, 1}},
      // The narrowest axis the peak plot draws (a factor 3): the densest set, from 2.5.
      {2.1, 6.3, {2.5, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    const std::vector<AxisTick> ticks = log_axis_ticks(c.low, c.high);
    const std::string what = std::to_string(c.low) + " to " + std::to_string(c.high);
    expect_values(labelled_values(ticks), c.labels, what);
    // Unlabelled ticks at every digit times a power of ten inside the axis, all in order.
    std::size_t digit_ticks = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_GE(ticks[i].value, c.low * (1 - 1e-12)) << what;
      EXPECT_LE(ticks[i].value, c.high * (1 + 1e-12)) << what;
      if (i > 0) {
        EXPECT_LT(ticks[i - 1].value, ticks[i].value) << what;
      }
      const double mantissa =
          ticks[i].value / std::pow(10.0, std::floor(std::log10(ticks[i].value)));
      if (std::abs(mantissa - std::round(mantissa)) < 1e-9) ++digit_ticks;
    }
    std::size_t digits_inside = 0;
    for (int power = -4; power <= 2; ++power) {
      for (int digit = 1; digit <= 9; ++digit) {
        const double value = digit * std::pow(10.0, power);
        if (value >= c.low * (1 - 1e-12) && value <= c.high * (1 + 1e-12)) ++digits_inside;
      }
    }
    EXPECT_EQ(digit_ticks, digits_inside) << what;
  }
}

TEST(PlotAxes, LinearAxisStepsGiveAboutSixLabels) {
  const struct {
    double low, high;
    std::vector<double> labels;
  } cases[] = {
      // A 2 K grid from 212 K to 338 K: steps of 20 K, not 50 K with two labels.
      {212, 338, {220, 240, 260, 280, 300, 320}},
      {0, 2.5, {0, 0.5, 1, 1.5, 2, 2.5}},
      {200, 400, {200, 250, 300, 350, 400}},
      {0, 12, {0, 2, 4, 6, 8, 10, 12}},
  };
  for (const auto& c : cases) {
    expect_values(labelled_values(linear_axis_ticks(c.low, c.high)), c.labels,
                  std::to_string(c.low) + " to " + std::to_string(c.high));
  }
}

TEST(PlotAxes, TickLabelsAreShortWithARealMinusSign) {
  const struct {
    Axis axis;
    double value;
    const char* label;
  } cases[] = {
      {{-1, 2.5, false, {}}, -0.5, "\u22120.5"},
      // A value that is zero but for rounding has no minus sign; a step of 0.5 gives one decimal.
      {{-1, 2.5, false, {}}, -1e-17, "0.0"},
      {{212, 338, false, {}}, 240, "240"},
      {{0.04, 6.25, true, {}}, 0.05, "0.05"},
      {{0.04, 6.25, true, {}}, 2, "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(tick_label(c.axis, c.value), c.label) << c.value;
}

TEST(PlotAxes, APaddedAxisEndsOnTicksAndAFlatRangeIsWidened) {
  const Axis around = padded_axis(0.3, 5.9, {});
  EXPECT_EQ(around.low, 0);
  EXPECT_EQ(around.high, 6);
  EXPECT_FALSE(around.logarithmic);
  const Axis flat = padded_axis(20, 20, {});
  EXPECT_LT(flat.low, 20);
  EXPECT_GT(flat.high, 20);
  EXPECT_LE(flat.low, 18);
  EXPECT_GE(flat.high, 22);
}

// One line per field in its colour over the table's temperatures; a sampled report adds a band of
// +-2 sigma around each, which the axis makes room for, and a legend entry for the bands.
TEST(PlotFigure, EntropyShowsEachColumnAndItsBandWhenSampled) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  Report report = compute_report(table, lifts);
  const Figure plain = plot_figure(PlotKind::entropy, table, report);
  ASSERT_EQ(plain.series.size(), table.fields.size());
  EXPECT_TRUE(plain.bands.empty());
  EXPECT_EQ(plain.legend.size(), table.fields.size());
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    EXPECT_EQ(plain.series[k].x, table.temperatures);
    EXPECT_EQ(plain.series[k].y, table.columns[k]);
    EXPECT_TRUE(same_colour(plain.series[k].colour, field_colour(k, table.fields.size())));
  }
  EXPECT_EQ(plain.legend.front().label, "0\u20130.5 T");
  EXPECT_EQ(plain.x.low, 250);
  EXPECT_EQ(plain.x.high, 350);
  EXPECT_EQ(plain.y.low, 0);  // every value is positive: the axis starts at zero

  Uncertainty uncertainty;
  uncertainty.samples = 10;
  uncertainty.sigma.assign(table.temperatures.size(), std::vector<double>(table.fields.size()));
  for (std::size_t r = 0; r < table.temperatures.size(); ++r) uncertainty.sigma[r].back() = 1;
  report.uncertainty = uncertainty;
  const Figure sampled = plot_figure(PlotKind::entropy, table, report);
  ASSERT_EQ(sampled.bands.size(), table.fields.size());
  const Band& widest = sampled.bands.back();
  const std::vector<double>& top = table.columns.back();
  for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
    EXPECT_EQ(widest.low[r], top[r] - 2);
    EXPECT_EQ(widest.high[r], top[r] + 2);
  }
  EXPECT_EQ(sampled.legend.back().style, Style::band);
  EXPECT_EQ(sampled.legend.back().label, "\u00b12\u03c3");
  EXPECT_GE(sampled.y.high, *std::max_element(widest.high.begin(), widest.high.end()));
  EXPECT_GT(sampled.y.high, plain.y.high);
}

// The exponent axis holds 0 to 2.5 with guides at 1 and 2, widens to the data, and stops at -1
// and 4: beyond them values come from a vanishing entropy change. Missing values break the line.
TEST(PlotFigure, ExponentAxisHoldsTheGuidesAndClipsWildValues) {
  Report report;
  report.exponent.temperatures = {290, 300, 310};
  report.exponent.fields = {1, 2};
  report.exponent.n = {{1.0, 1.5}, {std::nullopt, 0.7}, {2.0, 1.9}};
  Figure figure = plot_figure(PlotKind::exponent, ResultTable{}, report);
  EXPECT_EQ(figure.guides_y, (std::vector<double>{1.0, 2.0}));
  EXPECT_LE(figure.y.low, 0);
  EXPECT_GE(figure.y.high, 2.5);
  EXPECT_LT(figure.y.high, 4);
  ASSERT_EQ(figure.series.size(), 2u);
  EXPECT_TRUE(std::isnan(figure.series[0].y[1]));
  EXPECT_EQ(figure.series[1].y, (std::vector<double>{1.5, 0.7, 1.9}));

  report.exponent.n[1] = {10.0, -7.0};
  figure = plot_figure(PlotKind::exponent, ResultTable{}, report);
  EXPECT_EQ(figure.y.low, -1);
  EXPECT_EQ(figure.y.high, 4);
}

// Markers for the fields with a positive peak, the fit dashed across the whole axis with its
// caption; logarithmic axes a factor 1.25 beyond the data.
TEST(PlotFigure, PeakShowsPositivePeaksAndTheFitAcrossTheAxis) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  Report report = compute_report(table, lifts);
  report.fields[0].peak = -1;  // not on a logarithmic axis
  const Figure figure = plot_figure(PlotKind::peak, table, report);
  EXPECT_TRUE(figure.x.logarithmic);
  EXPECT_TRUE(figure.y.logarithmic);
  EXPECT_DOUBLE_EQ(figure.x.low, 1 / 1.25);
  EXPECT_DOUBLE_EQ(figure.x.high, 5 * 1.25);
  ASSERT_EQ(figure.series.size(), table.fields.size());  // four markers and the fit
  for (std::size_t k = 1; k < table.fields.size(); ++k) {
    const Series& marker = figure.series[k - 1];
    EXPECT_EQ(marker.style, Style::marker);
    EXPECT_EQ(marker.x, std::vector<double>{table.fields[k]});
    EXPECT_EQ(marker.y, std::vector<double>{report.fields[k].peak});
  }
  ASSERT_TRUE(report.peak_fit.a && report.peak_fit.n);
  const Series& fit = figure.series.back();
  EXPECT_EQ(fit.style, Style::dashed);
  ASSERT_EQ(fit.x.size(), 51u);
  EXPECT_DOUBLE_EQ(fit.x.front(), figure.x.low);
  EXPECT_DOUBLE_EQ(fit.x.back(), figure.x.high);
  EXPECT_DOUBLE_EQ(fit.y[10], *report.peak_fit.a * std::pow(fit.x[10], *report.peak_fit.n));
  EXPECT_EQ(figure.caption, peak_fit_caption(report.peak_fit));

  Report none = report;
  for (FieldFigures& f : none.fields) f.peak = 0;
  none.peak_fit = PeakFit{};
  const Figure empty = plot_figure(PlotKind::peak, table, none);
  EXPECT_TRUE(empty.series.empty());
  EXPECT_EQ(empty.note, "no field with a positive peak");
}

// A field is dashed on the exponent plot when its first stretch is more than 10 % of its value at
// the peak; a field without a share (a zero at its peak row) is not.
TEST(PlotFigure, ExponentDashesTheFieldsWhoseFirstStretchIsLarge) {
  Report shares;
  for (const std::optional<double> share :
       {std::optional<double>(1.0), std::optional<double>(0.1), std::optional<double>(0.1000001),
        std::optional<double>(0.05), std::optional<double>()}) {
    FirstStretch stretch;
    stretch.share = share;
    shares.first_stretch.push_back(stretch);
  }
  EXPECT_EQ(exponent_dashed_fields(shares), (std::vector<bool>{true, false, true, false, false}));

  // The sample table grows as H^0.7 at every temperature: the share of field k is
  // (H_1 / H_k)^0.7, 0.123 at 2 T and 0.065 at 5 T over a first field of 0.1 T.
  const ResultTable table = low_first_field_table();
  const std::vector<double> lifts{3};
  const Report report = compute_report(table, lifts);
  EXPECT_EQ(exponent_dashed_fields(report), (std::vector<bool>{true, true, true, false}));
  // The figure draws those fields dashed and says why below the axes, naming the first field.
  const Figure figure = plot_figure(PlotKind::exponent, table, report);
  ASSERT_EQ(figure.series.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    const Style want = k < 3 ? Style::dashed : Style::line;
    EXPECT_EQ(figure.series[k].style, want) << k;
    EXPECT_EQ(figure.legend[k].style, want) << k;
  }
  EXPECT_NE(figure.footnote.find("the rectangle from 0 to 0.1 T"), std::string::npos)
      << figure.footnote;
  Report none_dashed = report;
  for (FirstStretch& stretch : none_dashed.first_stretch) stretch.share = 0.01;
  EXPECT_EQ(plot_figure(PlotKind::exponent, table, none_dashed).footnote, "");
}

TEST(PlotFigure, PeakBarsAreTwoSigmaOfTheSampledPeak) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  Report report = compute_report(table, lifts);
  for (const auto& bar : peak_error_bars(report)) EXPECT_FALSE(bar);  // not sampled
  EXPECT_TRUE(plot_figure(PlotKind::peak, table, report).error_bars.empty());

  report.uncertainty = peak_sigmas_but_the_third(report);
  const auto bars = peak_error_bars(report);
  ASSERT_EQ(bars.size(), table.fields.size());
  const Figure figure = plot_figure(PlotKind::peak, table, report);
  ASSERT_EQ(figure.error_bars.size(), table.fields.size() - 1);
  std::size_t drawn = 0;
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    if (k == 2) {
      // No sigma, no bar.
      EXPECT_FALSE(bars[k]);
      continue;
    }
    ASSERT_TRUE(bars[k]) << k;
    EXPECT_DOUBLE_EQ((*bars[k])[0], 0.8 * report.fields[k].peak);
    EXPECT_DOUBLE_EQ((*bars[k])[1], 1.2 * report.fields[k].peak);
    const ErrorBar& bar = figure.error_bars[drawn++];
    EXPECT_EQ(bar.x, table.fields[k]);
    EXPECT_EQ(bar.low, (*bars[k])[0]);
    EXPECT_EQ(bar.high, (*bars[k])[1]);
    EXPECT_TRUE(same_colour(bar.colour, field_colour(k, table.fields.size()))) << k;
  }
  EXPECT_EQ(figure.legend.back().style, Style::error_bar);
}

TEST(PlotFigure, PeakFitCaptionGivesTheExponentToItsStandardError) {
  PeakFit fit;
  fit.a = 2.69891;
  fit.n = 0.799342;
  fit.n_standard_error = 0.02134;
  fit.fields_used = 6;
  EXPECT_EQ(peak_fit_caption(fit),
            (std::vector<std::string>{"peak = a H\u207f over 6 fields",
                                      "a = 2.699 J kg\u207b\u00b9 K\u207b\u00b9 (the peak at 1 T)",
                                      "n = 0.799 \u00b1 0.021 (standard error of the fit)"}));
  // A smaller error shows more of n: two significant digits of the error.
  fit.n_standard_error = 0.000428;
  EXPECT_EQ(peak_fit_caption(fit).back(), "n = 0.79934 \u00b1 0.00043 (standard error of the fit)");
  // Points on the line but for rounding: no sixteen zeros; a keeps its four digits.
  fit.a = 4;
  fit.n = 0.7;
  fit.n_standard_error = 1e-16;
  const std::vector<std::string> exact = peak_fit_caption(fit);
  EXPECT_EQ(exact.at(1), "a = 4.000 J kg\u207b\u00b9 K\u207b\u00b9 (the peak at 1 T)");
  EXPECT_EQ(exact.at(2), "n = 0.700 \u00b1 0.000 (standard error of the fit)");
  EXPECT_TRUE(peak_fit_caption(PeakFit{}).empty());
}

// The sample table with a heat capacity of 400 J/kg/K from 260 K to 340 K: dT_ad is unknown below
// 260 K (no heat capacity) and near the top, where T' passes 340 K.
Report report_with_heat_capacity(const ResultTable& table) {
  const std::vector<double> lifts{3};
  Report report = compute_report(table, lifts);
  HeatCapacity heat_capacity;
  for (double t = 260; t <= 340; t += 10) {
    heat_capacity.temperatures.push_back(t);
    heat_capacity.values.push_back(400);
    heat_capacity.sigmas.push_back(0);
  }
  report.adiabatic = compute_adiabatic_report(table, heat_capacity, "cp.dat");
  return report;
}

TEST(PlotFigure, AdiabaticLeavesUnknownCellsOutAndBandsWhereSampled) {
  const ResultTable table = sample_table();
  Report report = report_with_heat_capacity(table);
  const AdiabaticChange& change = report.adiabatic->change;
  const Figure entropy = plot_figure(PlotKind::entropy, table, report);
  const Figure plain = plot_figure(PlotKind::adiabatic, table, report);
  ASSERT_EQ(plain.series.size(), table.fields.size());
  EXPECT_TRUE(plain.bands.empty());
  ASSERT_EQ(plain.legend.size(), table.fields.size());
  std::size_t unknown = 0;
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    // The entropy plot's colours and labels, field by field.
    EXPECT_TRUE(same_colour(plain.series[k].colour, entropy.series[k].colour)) << k;
    EXPECT_EQ(plain.legend[k].label, entropy.legend[k].label);
    EXPECT_EQ(plain.series[k].x, table.temperatures);
    for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
      const auto& cell = change.dt_ad[r][k];
      if (cell) {
        EXPECT_EQ(plain.series[k].y[r], *cell);
      } else {
        EXPECT_TRUE(std::isnan(plain.series[k].y[r])) << table.temperatures[r] << " K, " << k;
        ++unknown;
      }
    }
  }
  EXPECT_GT(unknown, 5 * table.fields.size());  // below 260 K in every field, and near the top
  EXPECT_EQ(plain.y.low, 0);
  EXPECT_FALSE(plain.y_right);
  EXPECT_NE(plain.footnote.find("first stretch"), std::string::npos);

  // Sampled: sigma 0.1 K wherever dT_ad is known but at 300 K, where the band breaks too.
  const std::size_t hole = 25;
  ASSERT_EQ(table.temperatures[hole], 300);
  std::vector<std::vector<std::optional<double>>> sigma(change.dt_ad.size());
  for (std::size_t r = 0; r < sigma.size(); ++r) {
    for (const auto& cell : change.dt_ad[r]) {
      sigma[r].push_back(cell && r != hole ? std::optional<double>(0.1) : std::nullopt);
    }
  }
  report.adiabatic->sigma = sigma;
  const Figure sampled = plot_figure(PlotKind::adiabatic, table, report);
  ASSERT_EQ(sampled.bands.size(), 2 * table.fields.size());
  for (std::size_t b = 0; b < sampled.bands.size(); ++b) {
    const std::size_t k = b / 2;
    const Band& band = sampled.bands[b];
    EXPECT_TRUE(same_colour(band.colour, entropy.series[k].colour));
    ASSERT_GE(band.x.size(), 2u);
    for (std::size_t i = 0; i < band.x.size(); ++i) {
      const std::size_t r = static_cast<std::size_t>((band.x[i] - 250) / 2 + 0.5);
      ASSERT_TRUE(change.dt_ad[r][k]) << band.x[i] << " K";
      EXPECT_NE(r, hole);
      EXPECT_DOUBLE_EQ(band.low[i], *change.dt_ad[r][k] - 0.2);
      EXPECT_DOUBLE_EQ(band.high[i], *change.dt_ad[r][k] + 0.2);
      // Below the hole in the first band of a field, above it in the second.
      EXPECT_EQ(r < hole, b % 2 == 0);
    }
  }
  EXPECT_EQ(sampled.legend.back().style, Style::band);
}

TEST(PlotFigure, HeatCapacityShowsCpAndItsEntropyOnTheRightAxis) {
  const ResultTable table = sample_table();
  Report report = report_with_heat_capacity(table);
  // C = 2 + 3 T from 240 K to 360 K, sigma 5 at every other point: S(T, 0) - S(240 K, 0) is
  // 2 ln(T / 240) + 3 (T - 240) exactly, also between the points.
  HeatCapacity& cp = report.adiabatic->heat_capacity;
  cp = {};
  for (double t = 240; t <= 360; t += 10) {
    cp.temperatures.push_back(t);
    cp.values.push_back(2 + 3 * t);
    cp.sigmas.push_back(cp.sigmas.size() % 2 == 0 ? 5 : 0);
  }
  const Figure figure = plot_figure(PlotKind::heat_capacity, table, report);
  ASSERT_EQ(figure.series.size(), 2u);
  const Series& values = figure.series[0];
  EXPECT_FALSE(values.right_axis);
  EXPECT_EQ(values.x, cp.temperatures);
  EXPECT_EQ(values.y, cp.values);
  ASSERT_EQ(figure.bands.size(), 1u);
  for (std::size_t i = 0; i < cp.temperatures.size(); ++i) {
    EXPECT_EQ(figure.bands[0].high[i] - figure.bands[0].low[i], 4 * cp.sigmas[i]);
  }
  const Series& entropy = figure.series[1];
  EXPECT_TRUE(entropy.right_axis);
  EXPECT_EQ(entropy.style, Style::dashed);
  EXPECT_GT(entropy.x.size(), cp.temperatures.size());  // smooth between the points
  EXPECT_EQ(entropy.x.front(), 240);
  EXPECT_EQ(entropy.x.back(), 360);
  for (std::size_t i = 0; i < entropy.x.size(); ++i) {
    const double t = entropy.x[i];
    EXPECT_NEAR(entropy.y[i], 2 * std::log(t / 240) + 3 * (t - 240), 1e-9) << t;
  }
  ASSERT_TRUE(figure.y_right);
  EXPECT_LE(figure.y_right->low, 0);
  EXPECT_GE(figure.y_right->high, entropy.y.back());
  EXPECT_GE(figure.y.high, 2 + 3 * 360 + 10);  // the band's top
  EXPECT_EQ(figure.x.low, 240);
  EXPECT_EQ(figure.x.high, 360);
  EXPECT_NE(figure.footnote.find("cp.dat (13 points)"), std::string::npos) << figure.footnote;

  // Without a heat capacity the two figures only say so.
  report.adiabatic.reset();
  for (const PlotKind kind : {PlotKind::adiabatic, PlotKind::heat_capacity}) {
    const Figure none = plot_figure(kind, table, report);
    EXPECT_TRUE(none.series.empty()) << plot_kind_name(kind);
    EXPECT_EQ(none.note, "no heat capacity");
  }
}

// A first-order report: the cells that are no result are faint and never set the axis, a spike
// among them is clipped with a mark at the top; a field with -dS counted once is drawn from it, its
// table column faint.
TEST(PlotFigure, FirstOrderValuesThatAreNoResultNeverSetTheAxis) {
  ResultTable table = sample_table();
  const std::size_t spike_row = 25;  // 300 K
  for (auto& column : table.columns) column[spike_row] = 100.0;
  const std::vector<double> lifts{3};
  Report report = compute_report(table, lifts);
  TransitionAssessment transition;
  transition.verdict = "first";
  transition.unreliable.assign(table.fields.size(),
                               std::vector<bool>(table.temperatures.size(), false));
  for (auto& marks : transition.unreliable) marks[spike_row] = true;
  transition.clausius_clapeyron.resize(table.fields.size());
  transition.jump_counted.resize(table.fields.size());
  JumpCountedEntropy counted;
  counted.temperatures = table.temperatures;
  for (const double t : table.temperatures)
    counted.values.push_back(t < 260 ? std::nullopt : std::optional(7.0));
  transition.jump_counted[4] = counted;
  report.transition = transition;
  const Figure figure = plot_figure(PlotKind::entropy, table, report);
  EXPECT_LT(figure.y.high, 20.0);  // the spikes of 100 do not set it
  std::size_t faint = 0, clip_marks = 0;
  for (const Series& series : figure.series) {
    for (const double y : series.y) {
      if (series.style == Style::line) {
        EXPECT_FALSE(y > 50.0);
      }
    }
    if (series.style == Style::faint) ++faint;
    if (series.style == Style::clip_mark) {
      ++clip_marks;
      // At the spike; the fifth column, faint as a whole, also where its peak rises beyond.
      EXPECT_NE(std::find(series.x.begin(), series.x.end(), 300.0), series.x.end());
      for (const double y : series.y) EXPECT_EQ(y, figure.y.high);
    }
  }
  EXPECT_EQ(faint, table.fields.size());  // four columns' marked cells, the fifth column whole
  EXPECT_EQ(clip_marks, table.fields.size());
  // The fifth field's line is the jump-counted curve, gaps where it has no value.
  std::size_t lines = 0;
  for (const Series& series : figure.series) {
    if (series.style != Style::line || !same_colour(series.colour, field_colour(4, 5))) continue;
    ++lines;
    EXPECT_TRUE(std::isnan(series.y.front()));
    EXPECT_EQ(series.y[spike_row], 7.0);
  }
  EXPECT_EQ(lines, 1u);
  EXPECT_NE(figure.footnote.find("jump counted once"), std::string::npos);
}

TEST(PlotFigure, FieldColoursAreDistinctAndDarkestFirst) {
  // Lightness (the channel sum, roughly) grows along the map, so the lowest field is darkest.
  for (const std::size_t count : {2u, 5u, 50u}) {
    double previous = -1;
    for (std::size_t k = 0; k < count; ++k) {
      const Rgb c = field_colour(k, count);
      const double lightness = 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
      EXPECT_GT(lightness, previous) << count << " fields, field " << k;
      previous = lightness;
    }
  }
}

}  // namespace
}  // namespace quelvar::report

namespace quelvar::report {
namespace {

// The contour line of a plane x + y is exact under straight interpolation: every end of every
// piece lies on the level, each cell the level crosses gives one piece, and a cell with an
// excluded corner gives none.
TEST(ColourMap, ContourOfAPlaneLiesOnTheLevelAndAvoidsExcludedCells) {
  const std::vector<double> x{0, 1, 2, 4};
  const std::vector<double> y{0, 0.5, 1};
  std::vector<std::vector<double>> columns(y.size());
  for (std::size_t j = 0; j < y.size(); ++j) {
    for (const double xi : x) columns[j].push_back(xi + y[j]);
  }
  const ContourLine line = contour_line(x, y, columns, {}, 1.75);
  ASSERT_EQ(line.x.size(), line.y.size());
  std::size_t pieces = 0;
  for (std::size_t i = 0; i < line.x.size(); ++i) {
    if (std::isnan(line.x[i])) {
      ++pieces;
      continue;
    }
    EXPECT_NEAR(line.x[i] + line.y[i], 1.75, 1e-12) << i;
  }
  // x + y = 1.75 crosses the cells [1, 2] x [0, 0.5], [0, 1] x [0.5, 1] and [1, 2] x [0.5, 1].
  EXPECT_EQ(pieces, 3u);
  EXPECT_EQ(line.level, 1.75);
  // No level inside the range of the values: no line.
  EXPECT_TRUE(contour_line(x, y, columns, {}, 10).x.empty());
  // Excluding the corner (2, 0.5) removes the four cells around it: the line at 1.25 keeps its
  // pieces in the cells left of x = 1 only, and the line at 3.25, all in those cells, vanishes.
  std::vector<std::vector<bool>> excluded(y.size(), std::vector<bool>(x.size(), false));
  excluded[1][2] = true;
  const ContourLine kept = contour_line(x, y, columns, excluded, 1.25);
  ASSERT_FALSE(kept.x.empty());
  for (std::size_t i = 0; i < kept.x.size(); ++i) {
    if (!std::isnan(kept.x[i])) {
      EXPECT_LE(kept.x[i], 1) << kept.y[i];
    }
  }
  EXPECT_TRUE(contour_line(x, y, columns, excluded, 3.25).x.empty());
}

// A saddle (high corners at the ends of one diagonal) gives two pieces, each cutting off the
// corners that the mean of the four says are apart.
TEST(ColourMap, SaddleIsResolvedByTheMeanOfTheCorners) {
  const std::vector<double> x{0, 1};
  const std::vector<double> y{0, 1};
  // Corners (0,0) = 1, (1,0) = 0, (1,1) = 1, (0,1) = 0; the mean 0.5.
  const std::vector<std::vector<double>> columns{{1, 0}, {0, 1}};
  // Level 0.4: the middle (0.5) is high, as the high corners: the low corners are cut off.
  const ContourLine joined = contour_line(x, y, columns, {}, 0.4);
  ASSERT_EQ(joined.x.size(), 6u);
  for (const std::size_t start : {0u, 3u}) {
    // Each piece stays near one low corner: (1, 0) or (0, 1).
    const double mx = (joined.x[start] + joined.x[start + 1]) / 2;
    const double my = (joined.y[start] + joined.y[start + 1]) / 2;
    EXPECT_NEAR(std::abs(mx - my), 0.6, 1e-12) << start;
  }
  // Level 0.6: the middle is low, as the low corners: the high corners are cut off.
  const ContourLine apart = contour_line(x, y, columns, {}, 0.6);
  ASSERT_EQ(apart.x.size(), 6u);
  for (const std::size_t start : {0u, 3u}) {
    const double mx = (apart.x[start] + apart.x[start + 1]) / 2;
    const double my = (apart.y[start] + apart.y[start + 1]) / 2;
    EXPECT_NEAR(std::abs(mx - my), 0, 1e-12) << start;
    EXPECT_NEAR(std::abs(mx + my - 1), 0.6, 1e-12) << start;
  }
}

// The entropy map: one cell per value tiling the plane, in its colour on a scale from 0 to
// a round value above the highest; contour lines at the scale's labelled values inside it.
TEST(PlotFigure, EntropyMapColoursEachValueAndDrawsContoursAtRoundValues) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  const Report report = compute_report(table, lifts);
  const Figure figure = plot_figure(PlotKind::entropy_map, table, report);
  ASSERT_TRUE(figure.colour_map.has_value());
  const ColourScale& map = *figure.colour_map;
  ASSERT_EQ(map.cells.size(), table.fields.size() * table.temperatures.size());
  EXPECT_EQ(map.scale.low, 0);
  double highest = 0;
  for (const auto& column : table.columns) {
    highest = std::max(highest, *std::max_element(column.begin(), column.end()));
  }
  EXPECT_GE(map.scale.high, highest);
  EXPECT_LT(map.scale.high, highest * 1.25);
  // The plane: 250 to 350 K, and from 0.25 T (half the step to 1 T below 0.5 T) to 6 T.
  EXPECT_EQ(figure.x.low, 250);
  EXPECT_EQ(figure.x.high, 350);
  EXPECT_EQ(figure.y.low, 0.25);
  EXPECT_EQ(figure.y.high, 6);
  double area = 0;
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
      const ColourCell& cell = map.cells[k * table.temperatures.size() + r];
      EXPECT_TRUE(same_colour(cell.colour, viridis(table.columns[k][r] / map.scale.high)));
      EXPECT_LE(cell.x_low, table.temperatures[r]);
      EXPECT_GE(cell.x_high, table.temperatures[r]);
      EXPECT_LT(cell.y_low, table.fields[k]);
      EXPECT_GT(cell.y_high, table.fields[k]);
      area += (cell.x_high - cell.x_low) * (cell.y_high - cell.y_low);
    }
  }
  EXPECT_NEAR(area, (figure.x.high - figure.x.low) * (figure.y.high - figure.y.low), 1e-9);
  // Every labelled value strictly inside the scale that the data reach has its line.
  std::vector<double> levels;
  for (const ContourLine& line : map.contours) levels.push_back(line.level);
  std::vector<double> expected;
  for (const double value : labelled_values(axis_ticks(map.scale))) {
    if (value > map.scale.low && value < highest) expected.push_back(value);
  }
  EXPECT_EQ(levels, expected);
  EXPECT_GE(levels.size(), 4u);
  EXPECT_EQ(figure.footnote.find("Grey"), std::string::npos);
}

// A first-order transition: the cells that are no result are grey, take no part in the scale (a
// spike of the jump would flatten every colour) and carry no contour line; the footnote says so.
TEST(PlotFigure, EntropyMapShowsFirstOrderCellsThatAreNoResultInGrey) {
  ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  for (const std::size_t r : {24u, 25u, 26u}) table.columns[2][r] = 500;  // the jump's spike
  Report report = compute_report(table, lifts);
  TransitionAssessment transition;
  transition.verdict = "first";
  transition.unreliable.assign(table.fields.size(),
                               std::vector<bool>(table.temperatures.size(), false));
  for (const std::size_t r : {24u, 25u, 26u}) transition.unreliable[2][r] = true;
  report.transition = transition;
  const Figure figure = plot_figure(PlotKind::entropy_map, table, report);
  const ColourScale& map = *figure.colour_map;
  EXPECT_LT(map.scale.high, 20);
  std::size_t grey = 0;
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
      const bool marked = transition.unreliable[k][r];
      grey += marked;
      EXPECT_EQ(same_colour(map.cells[k * table.temperatures.size() + r].colour, kNoResultGrey),
                marked)
          << k << ", " << r;
    }
  }
  EXPECT_EQ(grey, 3u);
  for (const ContourLine& line : map.contours) {
    for (std::size_t i = 0; i < line.x.size(); ++i) {
      // Strictly inside the cells around the marked grid points (T 296 to 304 K, 1 to 3 T).
      EXPECT_FALSE(line.x[i] > table.temperatures[23] && line.x[i] < table.temperatures[27] &&
                   line.y[i] > table.fields[1] && line.y[i] < table.fields[3])
          << line.level << ": " << line.x[i] << ", " << line.y[i];
    }
  }
  EXPECT_NE(figure.footnote.find("Grey: first-order transition"), std::string::npos);
  // A second-order verdict marks nothing, even with marks present.
  report.transition->verdict = "second";
  const Figure second = plot_figure(PlotKind::entropy_map, table, report);
  for (const ColourCell& cell : second.colour_map->cells) {
    EXPECT_FALSE(same_colour(cell.colour, kNoResultGrey));
  }
}

}  // namespace
}  // namespace quelvar::report

namespace quelvar::report {
namespace {

// RCP and RC against field: a point per field with a width, the 2 sigma bars where sampled, and
// a field whose peak is among a first-order transition's values that are no result left out.
TEST(PlotFigure, CoolingPowerShowsRcpAndRcPerFieldAndLeavesOutNoResults) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  Report report = compute_report(table, lifts);
  const Figure plain = plot_figure(PlotKind::cooling_power, table, report);
  ASSERT_EQ(plain.series.size(), 4u);  // RCP line and markers, RC line and markers
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    ASSERT_TRUE(report.fields[k].rcp.has_value()) << k;
    EXPECT_EQ(plain.series[0].x[k], table.fields[k]);
    EXPECT_EQ(plain.series[0].y[k], *report.fields[k].rcp);
    EXPECT_EQ(plain.series[2].y[k], *report.fields[k].rc);
  }
  EXPECT_EQ(plain.x.low, 0);
  EXPECT_GE(plain.y.high, *report.fields.back().rcp);
  EXPECT_TRUE(plain.error_bars.empty());
  EXPECT_EQ(plain.footnote, "");

  report.uncertainty = peak_sigmas_but_the_third(report);
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    if (k != 1) report.uncertainty->field_sigmas[k].rcp = 2.0;
  }
  TransitionAssessment transition;
  transition.verdict = "first";
  transition.peak_unreliable = {false, false, false, true, false};
  report.transition = transition;
  const Figure figure = plot_figure(PlotKind::cooling_power, table, report);
  EXPECT_TRUE(std::isnan(figure.series[0].y[3]));
  EXPECT_TRUE(std::isnan(figure.series[2].y[3]));
  EXPECT_EQ(figure.series[0].y[4], *report.fields[4].rcp);
  // Bars for the RCP of fields 0, 2 and 4 (field 1 has no sigma, field 3 is left out).
  ASSERT_EQ(figure.error_bars.size(), 3u);
  EXPECT_EQ(figure.error_bars[2].x, table.fields[4]);
  EXPECT_NEAR(figure.error_bars[2].high - figure.error_bars[2].low, 8.0, 1e-9);
  EXPECT_NE(figure.footnote.find("first-order"), std::string::npos);
}

// The isotherm plots: at most kShownIsotherms isotherms, each through its readings with its fit
// dashed from the axis, coloured in order; the universal curve one line per field; without an
// analysis, a figure that says so.
TEST(PlotFigure, IsothermPlotsShowAChoiceOfIsothermsAndTheirFits) {
  const ResultTable table = sample_table();
  Report report;
  for (const PlotKind kind : {PlotKind::arrott, PlotKind::modified_arrott, PlotKind::universal}) {
    EXPECT_NE(plot_figure(kind, table, report).note.find("No isotherms"), std::string::npos);
  }
  IsothermAnalysis analysis;
  analysis.isotherms = 30;
  for (int i = 0; i < 30; ++i) {
    IsothermLine line;
    line.temperature = 280.0 + i;
    line.x = {1.0, 2.0, 3.0};
    line.y = {10.0 - i, 12.0 - i, 14.0 - i};
    line.intercept = 8.0 - i;
    line.slope = 2.0;
    analysis.arrott.lines.push_back(line);
  }
  analysis.arrott.tc = 288.0;
  analysis.arrott.banerjee = "second";
  UniversalField field;
  field.field = 0.5;
  field.theta = {-4.0, -1.0, 0.0, 1.0, 4.0};
  field.ratio = {0.1, 0.5, 1.0, 0.5, 0.1};
  analysis.universal.fields = {field, field};
  analysis.universal.collapse_spread = 0.0;
  report.isotherm_analysis = analysis;

  const Figure arrott = plot_figure(PlotKind::arrott, table, report);
  ASSERT_EQ(arrott.legend.size(), 10u);  // every third of 30
  ASSERT_EQ(arrott.series.size(), 20u);  // the readings and the dashed fit of each
  EXPECT_EQ(arrott.legend.front().label, "280 K");
  EXPECT_EQ(arrott.legend[1].label, "283 K");
  EXPECT_EQ(arrott.series[1].style, Style::dashed);
  EXPECT_EQ(arrott.series[1].x.front(), 0.0);
  EXPECT_EQ(arrott.series[1].y.front(), 8.0);
  EXPECT_EQ(arrott.x.low, 0.0);
  EXPECT_NE(arrott.caption.front().find("288.00 K"), std::string::npos);

  // No exponents: the modified Arrott plot says so rather than drawing the start's guess.
  EXPECT_FALSE(plot_figure(PlotKind::modified_arrott, table, report).note.empty());

  const Figure universal = plot_figure(PlotKind::universal, table, report);
  ASSERT_EQ(universal.series.size(), 2u);
  EXPECT_TRUE(std::isnan(universal.series[0].y.front()));  // theta beyond +-3 is left out
  EXPECT_EQ(universal.series[0].y[2], 1.0);
  EXPECT_EQ(universal.guides_y, std::vector<double>{0.5});
}

}  // namespace
}  // namespace quelvar::report
