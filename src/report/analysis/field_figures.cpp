#include "report/analysis/field_figures.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "report/analysis/peak_estimate.h"
#include "report/analysis/piecewise_curve.h"

namespace quelvar::report {
namespace {

TecFigure best_window(const PiecewiseCurve& curve, double lift) {
  TecFigure figure;
  figure.lift = lift;
  const auto t = curve.t();
  const double half = 0.5 * lift;
  const double lowest = t.front() + half;
  const double highest = t.back() - half;
  if (!(lowest <= highest)) return figure;

  // Step 1: the centres where an end of the window meets a row, and the two extreme centres.
  // Between two neighbouring ones the window integral F(c) is one quadratic.
  std::vector<double> centres{lowest, highest};
  for (const double row : t) {
    for (const double centre : {row - half, row + half}) {
      if (centre > lowest && centre < highest) centres.push_back(centre);
    }
  }
  std::sort(centres.begin(), centres.end());
  centres.erase(std::unique(centres.begin(), centres.end()), centres.end());

  // Step 2: F'(c) = y(c + L/2) - y(c - L/2) is straight on each piece; where it goes from
  // positive to negative inside a piece, F has its interior maximum at the zero.
  const auto slope = [&](double c) { return curve.value_at(c + half) - curve.value_at(c - half); };
  const std::size_t piece_ends = centres.size();
  for (std::size_t i = 0; i + 1 < piece_ends; ++i) {
    const double a = centres[i];
    const double b = centres[i + 1];
    const double slope_a = slope(a);
    const double slope_b = slope(b);
    if (slope_a > 0 && slope_b < 0) centres.push_back(a + slope_a / (slope_a - slope_b) * (b - a));
  }
  std::sort(centres.begin(), centres.end());

  // Step 3: the largest F among the candidates; of equal ones (to rounding), the lowest centre.
  std::vector<double> integrals;
  integrals.reserve(centres.size());
  for (const double c : centres) {
    integrals.push_back(
        curve.integral(std::max(c - half, t.front()), std::min(c + half, t.back())));
  }
  const double best = *std::max_element(integrals.begin(), integrals.end());
  const double tolerance = 1e-12 * std::abs(best);
  for (std::size_t i = 0; i < centres.size(); ++i) {
    if (integrals[i] >= best - tolerance) {
      figure.value = best / lift;
      figure.t_mid = centres[i];
      break;
    }
  }
  return figure;
}

}  // namespace

std::vector<std::string> FieldFigures::reasons() const {
  std::vector<std::string> all = width_reasons;
  for (const TecFigure& figure : tec) {
    if (!figure.reason.empty()) all.push_back(figure.reason);
  }
  return all;
}

FieldFigures compute_field_figures(double field, std::span<const double> t,
                                   std::span<const double> y_read, std::span<const double> lifts,
                                   const PeakEstimate* run_peak) {
  FieldFigures figures;
  figures.field = field;
  const std::size_t n = t.size();

  // An inverse effect (no positive value, some negative one) is analysed on -y.
  figures.inverse = std::all_of(y_read.begin(), y_read.end(), [](double v) { return v <= 0; }) &&
                    std::any_of(y_read.begin(), y_read.end(), [](double v) { return v < 0; });
  std::vector<double> y(y_read.begin(), y_read.end());
  if (figures.inverse) {
    for (double& v : y) v = -v;
  }
  const PiecewiseCurve curve(t, y);

  // The peak: from the first row where the largest value is reached (peak_estimate.h).
  const std::size_t p = static_cast<std::size_t>(std::max_element(y.begin(), y.end()) - y.begin());
  const PeakEstimate peak =
      run_peak != nullptr ? estimate_peak_as(t, y, p, *run_peak) : estimate_peak(t, y, p);
  figures.peak_estimate = peak;
  figures.peak = peak.value;
  figures.t_peak = peak.temperature;
  figures.peak_fitted = peak.fitted;
  figures.peak_row = y[p];
  figures.peak_at_edge = p == 0 || p + 1 == n;

  // The width at half maximum, from the crossings of h on both flanks of the peak.
  const double h = 0.5 * figures.peak;
  if (!(figures.peak > 0)) {
    figures.width_reasons.push_back(
        "the column is zero throughout: no peak, so no fwhm, rcp or rc");
  } else {
    figures.t_left = half_maximum_crossing(t, y, p, Flank::left, h);
    figures.t_right = half_maximum_crossing(t, y, p, Flank::right, h);
    if (!figures.t_left) {
      figures.width_reasons.push_back(fmt::format(
          "the curve stays at or above half its peak down to the first row ({:g} K): fwhm, rcp and "
          "rc are not available (the table is not extrapolated)",
          t.front()));
    }
    if (!figures.t_right) {
      figures.width_reasons.push_back(fmt::format(
          "the curve stays at or above half its peak up to the last row ({:g} K): fwhm, rcp and "
          "rc are not available (the table is not extrapolated)",
          t.back()));
    }
    if (figures.t_left && figures.t_right) {
      figures.fwhm = *figures.t_right - *figures.t_left;
      figures.rcp = figures.peak * *figures.fwhm;
      figures.rc = curve.integral(*figures.t_left, *figures.t_right);
    }
  }

  for (const double lift : lifts) {
    figures.tec.push_back(best_window(curve, lift));
    if (!figures.tec.back().value) {
      figures.tec.back().reason =
          (fmt::format("the table spans {:g} K, narrower than the {:g} K lift: tec for that lift "
                       "is not available",
                       t.back() - t.front(), lift));
    }
  }
  return figures;
}

}  // namespace quelvar::report
