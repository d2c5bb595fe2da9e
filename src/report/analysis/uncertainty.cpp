/*
 * Builds a report's sigmas from repeated runs on perturbed copies of its run. The accumulator is
 * built on the nominal table and figures. Its add folds each sample's -dS cells, exponents n and
 * figures of merit into Welford moments, and its finish turns those moments into sigmas about the
 * nominal values, together with the samples' shifts. correct_figures_by_shift can then take those
 * shifts off a report's figures, and uncertainty_scope_text words what the sigmas cover. The
 * accumulator holds the nominal table and figures by reference, so both must outlive it.
 */
#include "report/analysis/uncertainty.h"

#include <fmt/format.h>

#include <cmath>

#include "report/analysis/exponent.h"

namespace quelvar::report {

std::string uncertainty_scope_text(const Uncertainty& uncertainty) {
  // The fraction is printed as a percentage, so a mass_error of 0.02 reads "2 %"; without a mass
  // error the clause is empty and the sentence reads without it.
  const std::string mass = uncertainty.mass_error
                               ? fmt::format(" and whose divisor from a mass error of {:g} %",
                                             *uncertainty.mass_error * 100)
                               : std::string();
  const std::string covers =
      uncertainty.mass_error
          ? "It covers the noise of the moments and the mass only"
          : "It covers the noise of the moments only (the mass is taken as exact)";
  // Only a repeated smoothed import corrects figures (correct_figures_by_shift).
  const std::string corrected =
      uncertainty.figures_corrected
          ? "The smoother flattens a noisy peak, and the samples flatten it again: the peak, "
            "FWHM, RCP, RC and TEC given are the run's less the samples' shift (JSON "
            "sample_shift), and their sigma still counts that shift; T_peak and the cells of -dS "
            "are the run's. "
          : "";
  // Only the import scope can carry the corrected-figures sentence; any other scope takes the
  // curve-point wording below, whatever figures_corrected says.
  if (uncertainty.scope == kScopeImport) {
    // A noise of "measured" names the export's moment errors alone; any other noise value is
    // printed first, followed by the fallback to each sweep's scatter.
    return fmt::format(
        "sigma is the spread about the run's own value (the standard deviation and the shift of "
        "the mean) over {} repetitions of the import and of quelvar on the "
        "export's readings, whose moments were drawn from their noise ({}){} (seed {}): the "
        "grouping, smoothing, binning and the bins' errors are made anew for each. {}{}: not the "
        "temperature readings, nor the method (the first stretch, the interpolation)",
        uncertainty.samples,
        uncertainty.noise == "measured" ? std::string("the export's moment errors")
                                        : uncertainty.noise +
                                              ": the export's moment errors, "
                                              "else the scatter of each sweep",
        mass, uncertainty.seed, corrected, covers);
  }
  std::string text = fmt::format(
      "sigma is the spread about the run's own value (the standard deviation and the shift of the "
      "mean) over {} runs of quelvar on copies of the run whose moments "
      "were drawn from their standard errors{} (seed {}). {}: not the temperature readings, nor "
      "the method (the first stretch, the interpolation)",
      uncertainty.samples, mass, uncertainty.seed, covers);
  // scope_reason is appended only when it is set, after the covers clause.
  if (!uncertainty.scope_reason.empty()) {
    text += fmt::format(
        ". The curve points were drawn, not the exports' readings, so smoothing and binning are "
        "the one import's: {}",
        uncertainty.scope_reason);
  }
  return text;
}

// Gathers sign_reason, then width_reason, then each lift's TEC reason in lift order, skipping
// empty strings, so a field with no failures yields an empty list.
std::vector<std::string> FieldSigma::reasons() const {
  std::vector<std::string> all;
  for (const std::string* reason : {&sign_reason, &width_reason}) {
    if (!reason->empty()) all.push_back(*reason);
  }
  for (const std::string& reason : tec_reasons) {
    if (!reason.empty()) all.push_back(reason);
  }
  return all;
}

// Welford update: mean moves by delta/count, and m2 grows by delta times the distance to the new
// mean. Adding 1 then 3 gives count 2, mean 2, m2 2, so sigma is sqrt(2/1) ≈ 1.41.
void SampleMoments::add(double x) {
  ++count;
  const double delta = x - mean;
  mean += delta / static_cast<double>(count);
  m2 += delta * (x - mean);
}

std::optional<double> SampleMoments::sigma(std::size_t wanted) const {
  // Empty unless every one of the wanted samples contributed, so a quantity missing from any
  // sample gets no sigma; with fewer than two values the n-1 divisor would be zero.
  if (count != wanted || count < 2) return std::nullopt;
  return std::sqrt(m2 / static_cast<double>(count - 1));
}

std::optional<double> SampleMoments::deviation_from(double nominal, std::size_t wanted) const {
  const std::optional<double> spread = sigma(wanted);
  if (!spread) return std::nullopt;
  // Spread and bias combine in quadrature: a sigma of 3 with the mean 4 above nominal gives 5.
  return std::hypot(*spread, mean - nominal);
}

std::optional<double> SampleMoments::shift_from(double nominal, std::size_t wanted) const {
  // Reuses sigma's check, so a shift exists exactly where the sigma does.
  if (!sigma(wanted)) return std::nullopt;
  return mean - nominal;
}

// Field k of figures takes field_sigmas[k]'s shifts. A figure whose shift is empty is left as it
// is, and so is any field or lift beyond the shorter of the two vectors. t_peak is not touched.
void correct_figures_by_shift(const Uncertainty& uncertainty, std::vector<FieldFigures>* figures) {
  const auto correct = [](const std::optional<double>& shift, double* value) {
    if (shift) *value -= *shift;
  };
  for (std::size_t k = 0; k < figures->size() && k < uncertainty.field_sigmas.size(); ++k) {
    FieldFigures& f = (*figures)[k];
    const FigureShifts& shift = uncertainty.field_sigmas[k].shift;
    correct(shift.peak, &f.peak);
    if (f.fwhm) correct(shift.fwhm, &*f.fwhm);
    if (f.rcp) correct(shift.rcp, &*f.rcp);
    if (f.rc) correct(shift.rc, &*f.rc);
    for (std::size_t i = 0; i < f.tec.size() && i < shift.tec.size(); ++i) {
      if (f.tec[i].value) correct(shift.tec[i], &*f.tec[i].value);
    }
  }
}

// One Moments per cell of the nominal table, rows by temperature and columns by field, and one TEC
// slot for each nominal lift of each field.
UncertaintyAccumulator::UncertaintyAccumulator(const ResultTable& nominal_table,
                                               const std::vector<FieldFigures>& nominal_figures)
    : nominal_table_(nominal_table), nominal_figures_(nominal_figures) {
  grid_.assign(nominal_table.temperatures.size(),
               std::vector<Moments>(nominal_table.fields.size()));
  // Copies grid_'s shape while all of its moments are still empty.
  exponent_ = grid_;
  fields_.resize(nominal_figures.size());
  for (std::size_t k = 0; k < nominal_figures.size(); ++k) {
    fields_[k].tec.resize(nominal_figures[k].tec.size());
  }
}

bool UncertaintyAccumulator::add(const ResultTable& table, const std::vector<FieldFigures>& figures,
                                 std::string* err) {
  // A sample of another shape is refused before samples_ is counted, so finish's wanted count
  // stays the number of accepted samples.
  if (table.fields != nominal_table_.fields || table.temperatures != nominal_table_.temperatures ||
      figures.size() != nominal_figures_.size()) {
    *err = "its table has other fields or temperatures than the run's";
    return false;
  }
  ++samples_;
  for (std::size_t r = 0; r < grid_.size(); ++r) {
    // table.columns is indexed [field][row], while grid_ is [row][field].
    for (std::size_t k = 0; k < grid_[r].size(); ++k) grid_[r][k].add(table.columns[k][r]);
  }
  // The exponent of each sample, for the sigma of n that the verdict on the order needs.
  std::vector<bool> inverse;
  for (const FieldFigures& f : figures) inverse.push_back(f.inverse);
  // Each sample's exponent uses that sample's own inverse flags, not the nominal ones.
  const ExponentTable exponent = compute_exponent(table, inverse);
  for (std::size_t r = 0; r < exponent_.size(); ++r) {
    for (std::size_t k = 0; k < exponent_[r].size(); ++k) {
      // A cell where this sample has no n is skipped, so its count falls short of samples_ and
      // finish leaves its sigma empty.
      if (exponent.n[r][k]) exponent_[r][k].add(*exponent.n[r][k]);
    }
  }
  for (std::size_t k = 0; k < figures.size(); ++k) {
    const FieldFigures& f = figures[k];
    // A field whose inverse flag differs from the nominal one adds nothing for this sample, so its
    // peak count falls below samples_; finish reads that deficit as the number of sign changes.
    if (f.inverse != nominal_figures_[k].inverse) continue;
    FieldMoments& m = fields_[k];
    m.peak.add(f.peak);
    m.t_peak.add(f.t_peak);
    if (f.fwhm) m.fwhm.add(*f.fwhm);
    if (f.rcp) m.rcp.add(*f.rcp);
    if (f.rc) m.rc.add(*f.rc);
    // TEC values pair by lift index, up to the shorter list.
    for (std::size_t i = 0; i < m.tec.size() && i < f.tec.size(); ++i) {
      if (f.tec[i].value) m.tec[i].add(*f.tec[i].value);
    }
  }
  return true;
}

// Every sigma is taken against samples_, so any Moments that missed a sample comes out empty.
Uncertainty UncertaintyAccumulator::finish(std::uint64_t seed,
                                           std::optional<double> mass_error) const {
  Uncertainty result;
  result.samples = samples_;
  result.seed = seed;
  result.mass_error = mass_error;
  result.temperatures = nominal_table_.temperatures;
  result.fields = nominal_table_.fields;
  for (std::size_t r = 0; r < grid_.size(); ++r) {
    std::vector<double> sigmas;
    for (std::size_t k = 0; k < grid_[r].size(); ++k) {
      // A -dS cell without a sigma is stored as 0, because result.sigma holds plain doubles.
      sigmas.push_back(
          grid_[r][k].deviation_from(nominal_table_.columns[k][r], samples_).value_or(0.0));
    }
    result.sigma.push_back(std::move(sigmas));
  }
  for (const auto& row : exponent_) {
    std::vector<std::optional<double>> sigmas;
    for (const Moments& m : row) sigmas.push_back(m.sigma(samples_));
    result.exponent_sigma.push_back(std::move(sigmas));
  }
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    const FieldFigures& nominal = nominal_figures_[k];
    const FieldMoments& m = fields_[k];
    FieldSigma sigma;
    sigma.tec.resize(m.tec.size());
    sigma.tec_reasons.resize(m.tec.size());
    // Every comparable sample adds its peak, so samples_ minus peak.count counts the samples whose
    // column turned. For example, 40 samples with 37 peaks gives 3. Such a field gets only
    // sign_reason and no sigmas at all.
    if (const std::size_t turned = samples_ - m.peak.count; turned > 0) {
      sigma.sign_reason = fmt::format(
          "the column changes sign (inverse effect or not) in {} of the {} samples: no sigma is "
          "estimated for its figures",
          turned, samples_);
      result.field_sigmas.push_back(std::move(sigma));
      continue;
    }
    // Where the nominal table has the figure but some samples lack it, the reason.
    const auto lacking = [&](const Moments& moments, const std::string& name) {
      // A count of 50 samples with 48 fwhm values reads "in 2 of the 50".
      return fmt::format("{} is not available in {} of the {} samples: its sigma is not estimated",
                         name, samples_ - moments.count, samples_);
    };
    // Each figure's sigma, counting the samples' shift, and that shift.
    const auto settle = [&](const Moments& moments, double value, std::optional<double>* spread,
                            std::optional<double>* shift) {
      *spread = moments.deviation_from(value, samples_);
      *shift = moments.shift_from(value, samples_);
    };
    settle(m.peak, nominal.peak, &sigma.peak, &sigma.shift.peak);
    // T_peak is never corrected (correct_figures_by_shift).
    sigma.t_peak = m.t_peak.deviation_from(nominal.t_peak, samples_);
    // A width that the nominal figures lack gets neither a sigma nor a width_reason.
    if (nominal.fwhm) {
      // rcp and rc are available exactly where fwhm is.
      settle(m.fwhm, *nominal.fwhm, &sigma.fwhm, &sigma.shift.fwhm);
      // rcp and rc are settled only once fwhm has a sigma; otherwise all three stay empty under a
      // single width_reason worded from fwhm's count.
      if (sigma.fwhm && nominal.rcp && nominal.rc) {
        settle(m.rcp, *nominal.rcp, &sigma.rcp, &sigma.shift.rcp);
        settle(m.rc, *nominal.rc, &sigma.rc, &sigma.shift.rc);
      } else {
        sigma.width_reason = lacking(m.fwhm, "the width at half maximum");
      }
    }
    // shift.tec is sized to every lift, even where no shift is set, so correct_figures_by_shift
    // can index it by lift.
    sigma.shift.tec.resize(m.tec.size());
    for (std::size_t i = 0; i < m.tec.size(); ++i) {
      // A lift the nominal figures lack has neither a sigma nor a reason.
      if (!nominal.tec[i].value) continue;
      settle(m.tec[i], *nominal.tec[i].value, &sigma.tec[i], &sigma.shift.tec[i]);
      if (!sigma.tec[i]) {
        sigma.tec_reasons[i] =
            lacking(m.tec[i], fmt::format("tec for {:g} K", nominal.tec[i].lift));
      }
    }
    // Pushed in field order, so field_sigmas[k] matches nominal field k for
    // correct_figures_by_shift.
    result.field_sigmas.push_back(std::move(sigma));
  }
  return result;
}

}  // namespace quelvar::report
