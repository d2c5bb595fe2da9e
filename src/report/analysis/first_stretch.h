// The first stretch of the engine's field integral (a rectangle from zero field to the first
// field) said plainly, from the table alone: its share of each column's peak and the interval it
// leaves open for the true peak.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "report/analysis/field_figures.h"
#include "report/analysis/uncertainty.h"
#include "report/inputs/table_file.h"

namespace quelvar::report {

// The interval needs this many fields: the first two give the exponent.
inline constexpr std::size_t kFirstStretchFields = 2;
// Above this share a footnote says what the first stretch does to the value.
inline constexpr double kLargeFirstStretchShare = 0.10;
// At or below this first field (T) the interval covers the true peak far less often.
inline constexpr double kLowFirstField = 0.2;
// The exponent n is held to at least this, so that one noisy row cannot blow the interval up.
inline constexpr double kLowestExponent = 0.3;
// The largest exponent of the field integral at low field: a paramagnet's, whose dM/dT is odd
// and analytic in H (grows as H, so the integral as H^2).
inline constexpr double kParamagnetExponent = 2.0;

struct FirstStretch {
  // y_1 / y_k at column k's peak row: the part of that column's peak that is the first stretch.
  std::optional<double> share;
  // [low, high] for the column's true peak (see compute_first_stretch); empty with a reason.
  std::optional<std::array<double, 2>> peak_interval;
  std::string interval_reason;
  // At the peak row the rectangle is too large (dM/dT grows with field): the table's peak is the
  // interval's upper end.
  bool overestimates = false;
  // The column's peak lies on the table's first or last row; the last, of the two.
  bool peak_at_edge = false;
  bool peak_on_last_row = false;
};

// Per column k, with y_1, y_2 the first two columns above 0 T at fields H_1 < H_2, at each row
//   s_1 = y_1 / H_1                          (the slope the rectangle uses),
//   s_2 = 2 (y_2 - y_1) / (H_2 - H_1) - s_1  (the slope at H_2 that the trapezoid implies),
//   n = 1 + ln(s_2 / s_1) / ln(H_2 / H_1)     (the local exponent of the field integral at H_1).
// If the local exponent of dM/dT in ln H does not grow with field (the one assumption), n at H_1
// bounds it below H_1 from one side and the paramagnet's n = 2 from the other, so that the true
// first stretch lies between y_1 / 2 and y_1 / n:
// - n > 1 (dM/dT grows with field: paramagnets, far above Tc): the rectangle is too large; the row
//   gives [y_k - y_1/2, y_k];
// - n <= 1 (at and below the transition): too small; the row gives [y_k, y_k + (1/n - 1) y_1],
//   n held to at least 0.3;
// - a row whose s_1 or s_2 is not positive gives [y_k, y_k];
// and each row's ends move apart by the field steps' error there (field_step_errors), since the
// trapezoids between the fields err too, either way (a saturating paramagnet's by 1 to 6 %).
// The interval is [the peak of the rows' low ends, the peak of their high ends] over T, each peak
// found as the column's own was (its highest row, or estimate_peak where the column's peak is a
// fit), and widened where needed to hold the column's peak, the value its figures rest on. It is
// empty,
// with the reason, where the direction cannot be told at the peak row (s_1 or s_2 not positive
// there, or n <= 1 at a peak on the table's first row, where a saturating paramagnet and an
// ordered magnet look alike), with a 0 T column (the first stretch is then a trapezoid through a
// slope the table does not hold), and with fewer than two fields above 0 T. A column analysed on
// -y (`figures[k].inverse`) takes every column negated. Columns at 0 T have neither share nor
// interval; the share needs a nonzero value at the peak row.
// How far the field steps' trapezoids may put each column off at one row, both ways: `values[j]`
// the row's column at `fields[j]` (all above 0 T, increasing, the first integrated as a rectangle
// from 0 T). From them the slopes the engine used at each field, s_1 = v_1 / H_1 and s_j =
// 2 (v_j - v_{j-1}) / (H_j - H_{j-1}) - s_{j-1}; a step's error is the larger difference between
// its trapezoid and the integral of the parabola through the slopes of its two fields and the
// next (or the previous) field's, the curvature the trapezoid misses; a column's is the sum of
// its steps' (0 for the first field, and for every field with fewer than three).
std::vector<double> field_step_errors(const std::vector<double>& fields,
                                      const std::vector<double>& values);

// How far the engine's dM/dT, the derivative of the quadratic through three curve points,
// may put a column off at each row, both ways, from the column's own bend in temperature.
// The quadratic's derivative at t errs by M'''/6 times (t - t_0)(t - t_1) + (t - t_0)(t - t_2) +
// (t - t_1)(t - t_2): at most h^2/6 where the engine takes the neighbour nearer to t (a row inside
// the curve), 2 h^2/6 in a curve's first or last interval, whose third point lies on one side; a
// bin's mean adds M'' w^2/24 (the spread of its temperatures over a width w <= h), whose slope is
// M''' w^2/24. Summed over the fields, M''' is the column's curvature y'' (y is the field
// integral of dM/dT). So a row's error is at most kInnerSlopeErrorFactor h^2 |y''| (the table's
// end rows, which may fall in a curve's end interval: kEdgeSlopeErrorFactor), with h the larger
// row spacing beside it standing for the curve points' spacing (an import's bins are held to the
// grid step where the curve is steep, which is where the peak is) and y'' that of the
// least-squares parabola through the kBendRows rows nearest to the row: a second difference of
// single rows, or its extrapolation to an end row, would take the noise of a noisy column for a
// bend (on a paramagnet at noise 1e-2 of the largest moment, up to half the peak), where the
// parabola's is 5 to 13 times quieter. The paramagnet's first row, 11 K on a grid of 1 K, is
// 0.6 % high for it.
inline constexpr double kInnerSlopeErrorFactor = 1.0 / 6 + 1.0 / 24;
inline constexpr std::size_t kBendRows = 5;
inline constexpr double kEdgeSlopeErrorFactor = 2.0 / 6 + 1.0 / 24;
std::vector<double> slope_interpolation_errors(const std::vector<double>& temperatures,
                                               const std::vector<double>& column);

std::vector<FirstStretch> compute_first_stretch(const ResultTable& table,
                                                const std::vector<FieldFigures>& figures);

// With samples: each interval widened by kIntervalNoiseSigmas times its column's sigma of the peak
// on both sides, since its ends come from the same noisy rows as the peak (without noise the
// interval holds the first stretch alone; with noise of 1e-2 of the largest moment its ends missed
// the model's peak in up to 30 % of the columns of a 10 K spread of Tc, bench/calibration.py).
// An interval whose column has no sigma of the peak is left as it is; its note says so.
inline constexpr double kIntervalNoiseSigmas = 2.0;
void widen_peak_intervals(const Uncertainty& uncertainty, std::vector<FirstStretch>* stretches);

// At a first-order transition the Maxwell relation's -dS at the jump is no entropy change, and
// the bounds of the first stretch (a smooth dM/dT in H) do not hold there, nor near it, where the
// columns' peaks sit on or beside the jump: with a first-order verdict every column loses its
// interval, with kFirstOrderIntervalReason.
inline constexpr const char* kFirstOrderIntervalReason =
    "the transition is first order: the first stretch's bounds assume a dM/dT smooth in field, "
    "which a jump of the moment is not, so no interval is given (on a model magnet the interval "
    "held its exact peak in no column); the -dS with the jump counted once is the figure there";
void withdraw_peak_intervals(std::vector<FirstStretch>* stretches);

// A column's peak the rectangle from zero field cannot hold: at the peak row the slope the engine
// used at the second field above 0 T is below the first's times H_1 / H_2 (n < 0: dM/dT falls in
// field faster than 1 / H), beyond kSteepFirstStepSigmas of each slope's noise. No power law
// through zero field falls that fast with a finite entropy change, so dM/dT at that temperature
// has a maximum in field below H_2: the steep part of the curves crosses that temperature within
// the first field steps, as near the critical end of a first-order transition or at a
// field-driven one (asked too: the middles of the rows where the slopes at H_1 and at H_2 are
// half their largest or more lie a row or more apart; a steep part that stays where it is and
// weakens or spreads with field makes the rectangle err low at its middle, as the interval
// says), and the rectangle, which takes the slope at H_1 for the whole of
// [0, H_1], is then no bound of the first stretch either way (on a weakly first-order model magnet
// swept from 0.5 T it put the peaks at 2 to 5 T 15 to 18 % high, the excess at the temperature
// where the 0.5 T curve is steepest carried into every column, and the 0.5 T peak 28 % low). On
// second-order model magnets n stays near 2/3 at the peaks (mean field) and up to 2 (paramagnet). A
// peak is found this way only where the first stretch is more than kSteepFirstStepShare of it:
// below that the rectangle cannot move it by more.
inline constexpr double kSteepFirstStepSigmas = 3.0;
inline constexpr double kSteepFirstStepShare = 0.05;

struct SteepFirstStep {
  double temperature = 0;  // the peak row's
  double first_field = 0;  // H_1 and H_2 (T)
  double second_field = 0;
  double first_slope = 0;  // -dM/dT at H_1 and at H_2 there (A m^2 kg^-1 K^-1), as analysed
  double second_slope = 0;
  double share = 0;  // y_1 / y_k at the peak row: the first stretch's part of the peak
};

// Per column, the steep first step at its peak row, or empty. Empty for every column of a table
// with a 0 T column (its first stretch is a trapezoid through a slope the table does not hold)
// or with fewer than two fields above 0 T. Each slope's noise is the spread of its row-to-row
// second differences (1.4826 times their median absolute value over the square root of 6, robust
// to the transition's own curvature).
std::vector<std::optional<SteepFirstStep>> find_steep_first_steps(
    const ResultTable& table, const std::vector<FieldFigures>& figures);

// A field whose peak the rectangle cannot hold has no interval either: the interval rests on the
// exponent at H_1, which a maximum of dM/dT in field below H_2 makes meaningless.
inline constexpr const char* kSteepFirstStepIntervalReason =
    "dM/dT at the peak's temperature falls faster than 1/H between the first two fields: it "
    "peaks in field below the second, so the first stretch's exponent gives no bound";

// A run whose curves the import smoothed: the smoother may pull a peak on the table's last row,
// where the curve's end has neighbours on one side only, by an amount the table does not tell:
// such a column's interval is withdrawn with kSmoothedEdgeIntervalReason. A peak on the first
// row keeps it: the import smooths a sweep along ln T, where its low end bends no more sharply
// than the rest, and no longer flattens that end (along T, on a model paramagnet with noise of
// 1e-2 of the largest moment, the peak lay 2 to 3 sigma below the noise-free one on average and
// the widened interval held the model's peak in 43 to 55 of 80 columns; along ln T it lies
// 0.24 sigma below and the interval held it in every column where it was given, noisy or not).
inline constexpr const char* kSmoothedEdgeIntervalReason =
    "the peak lies on the table's last row of a run whose curves the import smoothed: "
    "the smoother pulls a peak at a curve's end by an amount the table does not tell, so no "
    "interval is given";
void withdraw_smoothed_edge_intervals(std::vector<FirstStretch>* stretches);

// The field where the first stretch ends: the first field above 0 T (0 when there is none).
double first_field_above_zero(const std::vector<double>& fields);
// How the first stretch is integrated, for headings: "rectangle" from 0 T, or "trapezoid" when
// the table has a 0 T column.
const char* first_stretch_rule(const std::vector<double>& fields);

// The notes that go with the first stretch of a table at `first_field` tesla.
// The interval's one assumption.
inline constexpr const char* kFirstStretchAssumption =
    "the interval assumes that the local exponent of dM/dT in ln H does not grow with field";
// Where the first field is kLowFirstField or less.
inline constexpr const char* kLowFirstFieldNote =
    "the first field is 0.2 T or less: the interval is then as narrow as the first stretch is "
    "small; it counts the field steps' error as a parabola through three fields estimates it and "
    "the slopes' interpolation in temperature as the column's bend bounds it, taking the row "
    "spacing for the curve points': on model magnets without noise it held the exact peak in "
    "every column of three ferromagnets and of a paramagnet whose peak lies on the table's first "
    "row, at first fields of 0.05 to 1 T";
// With samples, for the widened intervals.
inline constexpr const char* kIntervalNoiseNote =
    "with --samples the interval is widened by 2 sigma of the peak on both sides, for the noise "
    "of its ends; without samples it covers the first stretch alone, not noise";
// For a field whose share is above kLargeFirstStretchShare.
inline constexpr const char* kLargeShareNote =
    "the first stretch is more than 10 % of the value at the peak: the value is then too low near "
    "the transition and too high well above it; a curve at a lower first field reduces this";

}  // namespace quelvar::report
