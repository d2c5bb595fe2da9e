#include "report/sampling/normal_draws.h"

#include <cmath>
#include <vector>

namespace quelvar::report {
namespace {

std::mt19937_64 seeded(std::uint64_t seed, std::uint64_t sample, DrawStream stream) {
  std::vector<std::uint32_t> words{
      static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
      static_cast<std::uint32_t>(sample), static_cast<std::uint32_t>(sample >> 32)};
  // The moments' sequence is the four words alone, as it was before there were other streams.
  if (stream != DrawStream::moments) words.push_back(static_cast<std::uint32_t>(stream));
  std::seed_seq sequence(words.begin(), words.end());
  return std::mt19937_64(sequence);
}

}  // namespace

NormalDraws::NormalDraws(std::uint64_t seed, std::uint64_t sample, DrawStream stream)
    : engine_(seeded(seed, sample, stream)) {}

double NormalDraws::next() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  // A point uniform in the unit disc (rejection: about 21 % of pairs) gives two independent
  // normals, u f and v f with f = sqrt(-2 ln s / s).
  for (;;) {
    const double u = 2 * uniform() - 1;
    const double v = 2 * uniform() - 1;
    const double s = u * u + v * v;
    if (s >= 1 || s == 0) continue;
    const double f = std::sqrt(-2 * std::log(s) / s);
    spare_ = v * f;
    has_spare_ = true;
    return u * f;
  }
}

}  // namespace quelvar::report
