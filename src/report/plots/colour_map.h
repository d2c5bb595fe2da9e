// The colours of the fields in the plots: a perceptually uniform sequential map (viridis), so the
// order of the fields reads as an order of lightness, also in grey and for colour-blind readers.
#pragma once

#include <cstddef>

namespace quelvar::report {

struct Rgb {
  double red = 0, green = 0, blue = 0;  // 0 to 1
};

// The map at position x in [0, 1] (clamped): dark violet at 0, yellow at 1.
Rgb viridis(double x);

// The colour of field `index` of `count` (count >= 1), lowest field darkest. The light end is left
// out (positions 0 to 0.85) so that every curve stands out on white.
Rgb field_colour(std::size_t index, std::size_t count);

}  // namespace quelvar::report
