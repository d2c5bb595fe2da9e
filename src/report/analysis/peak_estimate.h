// The peak of a noisy column and its crossings of half maximum, by estimators that noise does not
// push one way. The largest of many noisy rows is pushed up by their noise (the more rows lie
// within the noise of the top, the further), and the first row below half of that pushed-up peak
// is found early on both sides: the width comes out too small. Here the rows that noise could have
// put on top are fitted together, and a crossing comes from the flank fitted as a curve that does
// not turn. On a table without noise, whose flanks fall away from the peak, both give the rows' own
// figures, as before: there is no noise to correct.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace quelvar::report {

// The local noise is taken from the rows within this many of the row it is asked for: wide enough
// for a dozen third differences, narrow enough that the noise, which the import's bins make larger
// where the curve bends, is that of the peak.
inline constexpr std::size_t kNoiseRows = 6;
// The rows within this many local noise deviations of the largest take part in the peak's fit
// (chosen by trials on the noisy model runs of bench/calibration.py: with 4 the peak of a 10 K
// spread of Tc stayed 0.9 sigma high at noise 1e-2, with 8 the fit's shape error brought the
// coverage at 1e-3 down to 88 %; the local noise, taken from correlated rows, is about 0.6 to 1.5
// times the true deviation at the peak).
inline constexpr double kPeakNoiseMultiple = 6.0;
// The noise near a peak is larger than the column's typical noise (column_noise): the import's
// bins are narrowest where the curve bends. On noisy mean-field imports (noise 1e-2 of the largest
// moment) the local noise at the peak row was 1.3 to 2.3 times the column's; a sharp first-order
// peak without noise shows thousands of times the column's, and at noise 1e-3 still a hundred.
inline constexpr double kPeakNoiseRatio = 3.0;
// ... but never a row below this share of the largest: a curve is not near its top there, and a
// spike of a first-order transition (a single row far above its neighbours) stays a single row.
inline constexpr double kPeakWindowFloor = 0.6;
// A window of this many rows or more is fitted by a quartic (the peak of a magnet is not
// symmetric), a smaller one (at least 3 rows) by a parabola.
inline constexpr std::size_t kQuarticRows = 7;
// The local noise deviation of y at `row`: s = sqrt(mean of d^2 / 20) over the third differences
// d = y[i+3] - 3 y[i+2] + 3 y[i+1] - y[i] of the rows within kNoiseRows of `row` (for independent
// noise of deviation s each has variance 20 s^2; a smooth curve adds little to them). 0 when fewer
// than four rows are there.
double local_noise(std::span<const double> y, std::size_t row);

// The noise the column shows: the median of local_noise over its rows. Away from a transition a
// column is smooth, so its third differences there are its noise; the few rows of a sharp peak,
// whose shape makes their third differences large, do not move the median.
double column_noise(std::span<const double> y);

// Which side of the peak row a flank lies on.
enum class Flank { left, right };

// The flank of y on one side of `peak_row` (the rows from it out to the table's end, in that
// order: element k is row peak_row -+ k), fitted by the least-squares curve that does not rise
// walking outward (pool adjacent violators: a row above the block before it is pooled with it into
// their mean, again until none is left), except where it rises by more than noise near the peak
// can add, kPeakNoiseMultiple times kPeakNoiseRatio times the noise the column shows (column_noise;
// none on a column of 2 kNoiseRows rows or fewer, whose third differences are its shape): that
// rise is the curve's (a second peak, a first-order transition's rows), and the rows keep it. On
// a flank without noise, which falls away from the peak, every row is its own fit.
std::vector<double> fitted_flank(std::span<const double> y, std::size_t peak_row, Flank flank);

struct PeakEstimate {
  double value = 0;
  double temperature = 0;
  bool fitted = false;  // false: the row `peak_row` itself
  // The fit's rows, first to last, the row its temperatures are measured from (the peak row), and
  // the polynomial's degree, when fitted.
  std::size_t first = 0, last = 0, centre = 0;
  int degree = 0;
};

// The peak of y(t) (t increasing, y and t of one length, `peak_row` the first row of the largest
// y). Step 1: the window, the rows next to `peak_row`, without a gap, at or above the level
// max(y_p - kPeakNoiseMultiple * s, kPeakWindowFloor * y_p), s the local noise at the peak row;
// where the second sets the level (the noise reaches below the floor), a row whose fitted_flank
// lies at or above it counts too (a row that a dip put below the floor does not cut the window
// short while the rows outward of it outweigh it: a window of the rows picked for being high
// would lift the fit).
// Step 2: the least-squares quartic (kQuarticRows rows or more) or parabola (3 rows or more)
// through them, and its largest value over the window's temperatures. The peak is that value and
// its temperature. It is the row itself when that row is the first or the last of the table
// (nothing is extrapolated), when the window has fewer than 3 rows (no noise to speak of, or a
// spike), when its rows rise to the peak row and fall after it without a turn (a curve without
// noise, however it bends between rows, and a plateau, which keeps its first row), and when the fit
// lies further from y_p than kPeakNoiseMultiple times kPeakNoiseRatio times the noise the column
// shows (column_noise), what noise near the peak can have added or taken: a sharp peak, a
// first-order transition's, is narrower than the window and its top rows are its shape, not noise;
// a fit through them would undercut the table by more than noise could have added. Where the rows
// turn the fit stands above y_p as well: noise lowers the highest row as often as it raises it, and
// falling back on the row there (noisy mean-field sweeps, noise 1e-2 of the largest moment: 9 of
// the 48 peaks of six runs) gave the samples the highest of their rows, pushed up by their noise,
// and a sigma 2.2 times the peak's spread over measurements (1.5 with the fit).
PeakEstimate estimate_peak(std::span<const double> t, std::span<const double> y,
                           std::size_t peak_row);

// The peak of y(t), a sample of a run's column (the run's readings redrawn from their noise), by
// the same function of the rows that gave the run's peak `run` (estimate_peak of the run's
// column): where the run's was fitted, the least-squares polynomial of the run's degree through
// rows `run.first` to `run.last`, and its largest value over their temperatures, whatever the
// sample's own rows would choose; else the sample's largest row (`peak_row`, the first row of its
// largest y). A sample's rows carry the run's noise and their own, and estimate_peak on them
// would choose its window, its degree (a quartic or a parabola) or the row itself anew from
// sample to sample: those switches spread the samples' peaks more than the run's estimate spreads
// over measurements (mean-field sweeps, noise 1e-2 of the largest moment: 1.16 times that spread,
// 0.89 with the run's window). With the run's window the fit is linear in the rows: what the
// samples spread is what noise does to the run's own estimate.
PeakEstimate estimate_peak_as(std::span<const double> t, std::span<const double> y,
                              std::size_t peak_row, const PeakEstimate& run);

// Where y crosses h on one flank of the peak (t increasing, y and t of one length, `peak_row` the
// row the peak was found at): walking outward from the peak row, the first row of fitted_flank
// below h and its neighbour toward the peak give the crossing on the straight line through their
// fitted values; empty when no fitted row on the flank lies below h. On a flank without noise this
// is the first row below h and its neighbour's line, as before; under noise a row that a dip put
// below h is pooled with its neighbours instead of ending the walk early, which brought the
// crossings in.
std::optional<double> half_maximum_crossing(std::span<const double> t, std::span<const double> y,
                                            std::size_t peak_row, Flank flank, double h);

}  // namespace quelvar::report
