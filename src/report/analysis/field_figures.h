// Figures of merit of one field column of the result table: peak, width at half maximum, relative
// cooling power, refrigerant capacity and temperature-averaged entropy change over given lifts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/analysis/peak_estimate.h"

namespace quelvar::report {

// The largest mean of the curve over a window `lift` kelvin wide inside the table, and the centre
// of the best window (the lowest such centre when several windows give the same mean).
struct TecFigure {
  double lift = 0;
  std::optional<double> value;  // J kg^-1 K^-1
  std::optional<double> t_mid;  // K
  std::string reason;           // why value and t_mid are not available, when they are not
};

// Figures of one column. Each optional is empty when the figure is not available, and a reason
// then says why: `width_reasons` for t_left, t_right, fwhm, rcp and rc, each TecFigure's own for
// it. Units: K, J kg^-1 K^-1, J kg^-1.
struct FieldFigures {
  double field = 0;
  bool inverse = false;  // every y <= 0 and some y < 0: the figures are those of -y
  double peak = 0;
  double t_peak = 0;
  bool peak_fitted = false;    // the peak is the noise fit's (estimate_peak), not the highest row's
  double peak_row = 0;         // the highest row's value, which the figure rests on without a fit
  PeakEstimate peak_estimate;  // how the peak was found (its rows), for the samples of the run
  bool peak_at_edge = false;
  std::optional<double> t_left, t_right, fwhm, rcp, rc;
  std::vector<TecFigure> tec;
  std::vector<std::string> width_reasons;

  // Every reason, width first, then each lift's.
  std::vector<std::string> reasons() const;
};

// The figures of the curve y(t) (t strictly increasing, at least two points) at one field.
// Definitions (the curve is straight between rows):
// - peak, t_peak: estimate_peak from the first row where the largest y is reached (the row itself
//   on a table without noise); peak_at_edge when that row is the first or the last.
// - h = peak / 2; half_maximum_crossing on each flank of the peak row gives t_left and t_right
//   (on a flank that falls away from the peak, the first row below h walking outward and the
//   straight line between it and its neighbour toward the peak); fwhm = t_right - t_left. A flank
//   that reaches the end of the table without falling below h leaves fwhm, rcp and rc unavailable
//   (never extrapolated), as does a peak that is not positive.
// - rcp = peak * fwhm; rc = the integral of y from t_left to t_right.
// - tec for each lift L: max over centres c of (1/L) * integral of y over [c - L/2, c + L/2], the
//   window inside the table; found exactly (not by scanning): the window integral is piecewise
//   quadratic in c, so its maximum lies at a centre where an end of the window meets a row or
//   where y is equal at both ends. Unavailable when the table is narrower than L.
// With `run_peak`, the peak of a sample of a run whose column's peak that was: estimate_peak_as,
// the run's function of the rows (the rest as above). Does not modify its inputs; allocates only
// its result.
FieldFigures compute_field_figures(double field, std::span<const double> t,
                                   std::span<const double> y, std::span<const double> lifts,
                                   const PeakEstimate* run_peak = nullptr);

}  // namespace quelvar::report
