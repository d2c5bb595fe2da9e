/*
 * Gives each sample its own draw of the heat capacity and folds the sample's dT_ad grid and
 * per-field peaks into running moments, then turns those into sigmas beside the nominal report.
 * The constructor sizes the grids from the nominal change, add is called once per sample with that
 * sample's table, and finish comes after the last one. The accumulator holds a reference to the
 * nominal report, so that report must outlive it.
 */
#include "report/sampling/adiabatic_samples.h"

#include "report/sampling/normal_draws.h"

namespace quelvar::report {

HeatCapacity draw_heat_capacity(const HeatCapacity& heat_capacity, std::uint64_t seed,
                                std::size_t sample) {
  NormalDraws draws(seed, sample, DrawStream::heat_capacity);
  HeatCapacity drawn = heat_capacity;
  for (std::size_t i = 0; i < drawn.values.size(); ++i) {
    // The draw is taken before the sigma test so that point i always uses the i-th draw; moving it
    // inside the test would shift every later point's draw whenever a sigma is zero.
    const double draw = draws.next();
    if (heat_capacity.sigmas[i] > 0) drawn.values[i] += heat_capacity.sigmas[i] * draw;
  }
  return drawn;
}

AdiabaticAccumulator::AdiabaticAccumulator(const AdiabaticReport& nominal, std::uint64_t seed)
    : nominal_(nominal), seed_(seed) {
  cells_.assign(nominal.change.temperatures.size(),
                std::vector<SampleMoments>(nominal.change.fields.size()));
  peaks_.resize(nominal.change.fields.size());
}

void AdiabaticAccumulator::add(std::size_t sample, const ResultTable& table) {
  ++samples_;
  const AdiabaticChange change =
      compute_adiabatic_change(table, draw_heat_capacity(nominal_.heat_capacity, seed_, sample));
  // The loops run over the nominal grid's sizes and index this sample's dT_ad with them, which is
  // why the sample's table must share the nominal temperatures and fields.
  for (std::size_t r = 0; r < cells_.size(); ++r) {
    for (std::size_t f = 0; f < cells_[r].size(); ++f) {
      // A cell missing from this sample adds nothing to its moments, while samples_ still counts
      // the sample.
      if (const auto& cell = change.dt_ad[r][f]) cells_[r][f].add(*cell);
    }
  }
  const std::vector<AdiabaticPeak> peaks = adiabatic_peaks(change);
  for (std::size_t f = 0; f < peaks_.size(); ++f) {
    if (peaks[f].value) peaks_[f].add(*peaks[f].value);
  }
}

void AdiabaticAccumulator::finish(AdiabaticReport* adiabatic) const {
  std::vector<std::vector<std::optional<double>>> sigma(cells_.size());
  for (std::size_t r = 0; r < cells_.size(); ++r) {
    for (std::size_t f = 0; f < cells_[r].size(); ++f) {
      // A cell the nominal report lacks gets no sigma, whatever the samples hold.
      sigma[r].push_back(nominal_.change.dt_ad[r][f] ? cells_[r][f].sigma(samples_) : std::nullopt);
    }
  }
  std::vector<std::optional<double>> peak_sigma;
  for (std::size_t f = 0; f < peaks_.size(); ++f) {
    // The bound test keeps a field beyond the nominal peaks from being read.
    const bool nominal_peak = f < nominal_.peaks.size() && nominal_.peaks[f].value;
    peak_sigma.push_back(nominal_peak ? peaks_[f].sigma(samples_) : std::nullopt);
  }
  adiabatic->sigma = std::move(sigma);
  adiabatic->peak_sigma = std::move(peak_sigma);
}

}  // namespace quelvar::report
