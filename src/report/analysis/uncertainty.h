// The uncertainty of a report from repeated runs of the engine on perturbed copies of its run:
// the standard deviation over the samples of -dS at every temperature and field, and of every
// figure of merit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/analysis/field_figures.h"
#include "report/inputs/table_file.h"

namespace quelvar::report {

// How far the samples' mean of each figure of one field lies from the run's own figure (mean -
// run); empty wherever the figure's sigma is.
struct FigureShifts {
  std::optional<double> peak, fwhm, rcp, rc;
  std::vector<std::optional<double>> tec;  // one per lift
};

// The sigma of each figure of one field, sqrt(s^2 + shift^2) about the figure given (the run's,
// or with `Uncertainty::figures_corrected` the run's corrected by its shift); empty where it is
// not estimated. A figure the nominal table lacks has no sigma and no reason here (its own reason
// says why); otherwise an empty sigma has its reason: `sign_reason` for every figure,
// `width_reason` for fwhm, rcp and rc, `tec_reasons[i]` for lift i.
struct FieldSigma {
  std::optional<double> peak, t_peak, fwhm, rcp, rc;
  std::vector<std::optional<double>> tec;  // the value's, one per lift
  FigureShifts shift;
  std::string sign_reason, width_reason;
  std::vector<std::string> tec_reasons;

  // The non-empty reasons, in that order.
  std::vector<std::string> reasons() const;
};

struct Uncertainty {
  std::size_t samples = 0;
  std::uint64_t seed = 0;
  std::optional<double> mass_error;  // relative, as a fraction
  std::vector<double> temperatures;
  std::vector<double> fields;
  std::vector<std::vector<double>> sigma;  // sigma[row][field] of -dS
  // sigma[row][field] of the exponent n(T, H); empty where some sample has no n there.
  std::vector<std::vector<std::optional<double>>> exponent_sigma;
  std::vector<FieldSigma> field_sigmas;
  // What each sample drew: kScopeImport, the export's readings with the import repeated on them,
  // or kScopeCurvePoints, the points of the run's curve files; `scope_reason` says why not the
  // import. `noise` says where the readings' noise came from (import_replay.h).
  std::string scope;
  std::string scope_reason;
  std::string noise;
  // The samples repeated an import of smoothed sweeps: the figures are the run's less their shift
  // (correct_figures_by_shift).
  bool figures_corrected = false;
};

inline constexpr const char* kScopeImport = "import";
inline constexpr const char* kScopeCurvePoints = "curve points";

// What the uncertainty covers, said once for the summary and the JSON.
std::string uncertainty_scope_text(const Uncertainty& uncertainty);

// The mean and spread of one quantity over the samples, by Welford's updates (no cancellation of
// large sums).
struct SampleMoments {
  std::size_t count = 0;
  double mean = 0, m2 = 0;
  void add(double x);
  // The sample standard deviation, when `wanted` values (at least two) were added.
  std::optional<double> sigma(std::size_t wanted) const;
  // sqrt(sigma^2 + (mean - nominal)^2), likewise: the spread about the samples' own mean and how
  // far that mean lies from the nominal value. Each sample adds noise to a measurement that holds
  // its noise already, so where a step of the import or analysis turns noise into a shift (a
  // smoother that flattens a peak more the noisier its curve, bins that move with the noise) the
  // samples shift from the nominal as the nominal shifted from the noise-free value; their spread
  // alone does not cover that.
  std::optional<double> deviation_from(double nominal, std::size_t wanted) const;
  // mean - nominal, likewise.
  std::optional<double> shift_from(double nominal, std::size_t wanted) const;
};

// Adds the samples one by one, in the order of their index, so that the result does not depend
// on the order in which the runs ended; each figure's mean and spread are kept by Welford's
// updates (no cancellation of large sums). A figure's sigma is given only when the figure is
// available in the nominal report and in every sample: a width that some samples lack is fragile,
// and a sigma over the samples that have it would understate that. A sample whose column turns
// inverse (or back) is not comparable and counts as lacking every figure of that field.
// The figures of merit that have a sigma (peak, FWHM, RCP, RC, TEC), each less its samples' shift
// (mean - run): for a run of smoothed sweeps whose samples repeated its import
// (`figures_corrected`). The smoother flattens a noisy peak, and the samples, smoothing draws
// around the run's smoothed readings, flatten it again: their shift has the sign of the run's
// offset from the noise-free figure, and taking it off moves the figure toward it. It is not the
// offset's measure (measured from 0.65 to 2.3 times the offset of mean-field peaks, by noise), so
// sigma still counts it. Without smoothing the shift is the jitter of an estimator that is not
// linear in the rows (its mean over measurements is near 0), and taking it off would add its
// variance: those figures are left as they are. Nor are those of smoothed isotherms, whose
// samples' peaks moved the other way of the run's offset (3 K spread, 1 K isotherms, noise 1e-2:
// 82.5 % of the peaks within 2 sigma corrected, 100 % as they are). T_peak (the verdict on the
// order finds its row by it) and the cells of -dS (the engine's table) are never corrected; their
// sigma counts the shift likewise.
void correct_figures_by_shift(const Uncertainty& uncertainty, std::vector<FieldFigures>* figures);

class UncertaintyAccumulator {
 public:
  UncertaintyAccumulator(const ResultTable& nominal_table,
                         const std::vector<FieldFigures>& nominal_figures);

  // False (with `err`) when the sample's table does not have the nominal table's shape.
  bool add(const ResultTable& table, const std::vector<FieldFigures>& figures, std::string* err);

  // Needs at least two samples.
  Uncertainty finish(std::uint64_t seed, std::optional<double> mass_error) const;

 private:
  using Moments = SampleMoments;
  struct FieldMoments {
    Moments peak, t_peak, fwhm, rcp, rc;
    std::vector<Moments> tec;
  };

  const ResultTable& nominal_table_;
  const std::vector<FieldFigures>& nominal_figures_;
  std::size_t samples_ = 0;
  std::vector<std::vector<Moments>> grid_;      // [row][field]
  std::vector<std::vector<Moments>> exponent_;  // [row][field], n(T, H)
  std::vector<FieldMoments> fields_;
};

}  // namespace quelvar::report
