// The adiabatic change's part of a run's samples: each sample's own draw of the heat capacity, and
// the spread of dT_ad over the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "report/analysis/adiabatic.h"
#include "report/analysis/uncertainty.h"
#include "report/inputs/table_file.h"

namespace quelvar::report {

// The heat capacity of sample `sample` (from 0) of seed `seed`: each point's C_p drawn from a
// normal of its sigma, independently, from the sample's own generator for the heat capacity
// (NormalDraws with DrawStream::heat_capacity), one draw per point in order, also for a point
// without a positive sigma, which keeps its value. So the draws depend on the seed and the index
// alone, and leave the moments' draws of the same sample as they were.
HeatCapacity draw_heat_capacity(const HeatCapacity& heat_capacity, std::uint64_t seed,
                                std::size_t sample);

// The spread of dT_ad over the samples of a run: each sample's dT_ad comes from its own table
// and its own draw of the heat capacity, and only its running moments are kept (no table). A
// cell's sigma is given where the nominal report and every sample have the cell, a field's
// peak sigma where the nominal report and every sample have a peak (a sample's own largest cell,
// wherever it lies).
class AdiabaticAccumulator {
 public:
  AdiabaticAccumulator(const AdiabaticReport& nominal, std::uint64_t seed);

  // `table` has the nominal table's temperatures and fields (the caller has checked).
  void add(std::size_t sample, const ResultTable& table);

  // Sets `adiabatic->sigma` and `adiabatic->peak_sigma`; needs at least two samples.
  void finish(AdiabaticReport* adiabatic) const;

 private:
  const AdiabaticReport& nominal_;
  std::uint64_t seed_;
  std::size_t samples_ = 0;
  std::vector<std::vector<SampleMoments>> cells_;  // [temperature][field]
  std::vector<SampleMoments> peaks_;
};

}  // namespace quelvar::report
