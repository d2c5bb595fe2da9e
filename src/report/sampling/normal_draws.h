// Gaussian draws for the samples of a run that are the same for a given seed whatever the order in
// which the samples run: each sample's generator is seeded from the seed and its index alone.
#pragma once

#include <cstdint>
#include <random>

namespace quelvar::report {

// Which quantity a sample's draws perturb: each has its own generator, so that drawing one (the
// heat capacity, when there is one) leaves the draws of the other as they were.
enum class DrawStream : std::uint32_t { moments = 0, heat_capacity = 1 };

// Standard normal draws for sample `sample` of seed `seed`. The generator is std::mt19937_64
// seeded through std::seed_seq with the four 32-bit halves of seed and sample (and, for another
// stream than the moments', the stream's number after them), all of which the standard defines
// to the bit; the normal is the polar method of Marsaglia, written here rather
// than std::normal_distribution, whose algorithm differs between standard libraries. Its only
// inexact step is std::log, whose last bit may differ between C libraries: a perturbed moment,
// rounded to single precision afterwards, changes with a chance of order 1e-12 per point.
class NormalDraws {
 public:
  NormalDraws(std::uint64_t seed, std::uint64_t sample, DrawStream stream = DrawStream::moments);

  double next();

 private:
  // A uniform double in [0, 1) from the top 53 bits of one output.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }

  std::mt19937_64 engine_;
  double spare_ = 0;
  bool has_spare_ = false;
};

}  // namespace quelvar::report
