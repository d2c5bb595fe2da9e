// The first stretch of the engine's field integral (a rectangle from zero field to the first
// field) said plainly, from the table alone: its share of each column's peak and the interval it
// leaves open for the true peak.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "report/figures.h"
#include "report/result_table.h"

namespace quelvar::report {

// The interval needs this many fields: the first two give the exponent.
inline constexpr std::size_t kFirstStretchFields = 2;
// Above this share a footnote says what the first stretch does to the value.
inline constexpr double kLargeFirstStretchShare = 0.10;
// At or below this first field (T) the interval covers the true peak far less often.
inline constexpr double kLowFirstField = 0.2;
// The exponent n is held to this range, so that one noisy row cannot blow the interval up.
inline constexpr double kLowestExponent = 0.3;
inline constexpr double kHighestExponent = 3.0;

struct FirstStretch {
  // y_1 / y_k at column k's peak row: the part of that column's peak that is the first stretch.
  std::optional<double> share;
  // [low, high]: low = max over T of y_k, high = max over T of y_k + (1/n - 1) y_1.
  std::optional<std::array<double, 2>> peak_interval;
};

// Per column k, with y_1, y_2 the first two columns at fields H_1 < H_2 and at each row
//   s_1 = y_1 / H_1                      (the slope the rectangle uses),
//   s_2 = 2 (y_2 - y_1) / (H_2 - H_1) - s_1  (the slope at H_2 that the trapezoid implies),
//   n = 1 + ln(s_2 / s_1) / ln(H_2 / H_1), clamped to [0.3, 3]; n = 1 where s_1 <= 0 or s_2 <= 0.
// If dM/dT grows as H^(n-1) below H_1, the true first stretch is y_1 / n, hence high. It rests on
// one assumption: the local exponent of dM/dT in ln H does not grow with field. A column analysed
// on -y (`figures[k].inverse`) takes every column negated here too. Should high come out below
// low (an exponent above 1 at the peak), the two ends are given in increasing order. The share
// needs a nonzero value at the peak row; the interval needs two fields and H_1 > 0.
std::vector<FirstStretch> compute_first_stretch(const ResultTable& table,
                                                const std::vector<FieldFigures>& figures);

// The notes that go with the first stretch of a table at `first_field` tesla.
// The interval's one assumption.
inline constexpr const char* kFirstStretchAssumption =
    "the interval assumes that the local exponent of dM/dT in ln H does not grow with field";
// Where the first field is kLowFirstField or less.
inline constexpr const char* kLowFirstFieldNote =
    "the first field is 0.2 T or less: on model materials the interval then holds the true peak "
    "for only 51 to 72 % of the columns, because the transition at a low field is too sharp for "
    "the spacing of the data";
// For a field whose share is above kLargeFirstStretchShare.
inline constexpr const char* kLargeShareNote =
    "the first stretch is more than 10 % of the value at the peak: the value is then too low near "
    "the transition and too high well above it; a curve at a lower first field reduces this";

}  // namespace quelvar::report
