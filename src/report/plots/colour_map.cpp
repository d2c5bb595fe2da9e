/*
 * Turns a position in [0, 1] into a colour by straight interpolation between eleven fixed samples.
 * It spreads the fields of a plot over that map from the dark end up to position 0.85.
 */
#include "report/plots/colour_map.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quelvar::report {
namespace {

// viridis sampled at eleven even positions (0, 0.1, ..., 1), sRGB bytes. Between the samples the
// map is straight in sRGB, which keeps its lightness steadily increasing.
constexpr std::array<std::array<int, 3>, 11> kSamples{{{0x44, 0x01, 0x54},
                                                       {0x48, 0x25, 0x76},
                                                       {0x41, 0x44, 0x87},
                                                       {0x35, 0x60, 0x8d},
                                                       {0x2a, 0x78, 0x8e},
                                                       {0x21, 0x90, 0x8c},
                                                       {0x22, 0xa8, 0x84},
                                                       {0x43, 0xbf, 0x71},
                                                       {0x7a, 0xd1, 0x51},
                                                       {0xbb, 0xdf, 0x27},
                                                       {0xfd, 0xe7, 0x25}}};

// The highest position a field colour uses, so no field gets the palest end of the map.
constexpr double kLightestPosition = 0.85;

}  // namespace

Rgb viridis(double x) {
  // Out-of-range positions are clamped, so they take the colour of the nearer end.
  x = std::clamp(x, 0.0, 1.0);
  const double scaled = x * static_cast<double>(kSamples.size() - 1);
  // The segment index is held below the last sample, so x = 1 uses segment 9 with fraction 1
  // instead of reading past the table. Example: x = 0.37 gives scaled 3.7, i = 3 and fraction 0.7.
  const std::size_t i = std::min(static_cast<std::size_t>(scaled), kSamples.size() - 2);
  const double fraction = scaled - static_cast<double>(i);
  const auto channel = [&](std::size_t c) {
    // Mixes the two samples' byte values and divides by 255 to give a value from 0 to 1.
    return ((1 - fraction) * kSamples[i][c] + fraction * kSamples[i + 1][c]) / 255.0;
  };
  return {channel(0), channel(1), channel(2)};
}

Rgb field_colour(std::size_t index, std::size_t count) {
  if (count <= 1) return viridis(0);
  // Index 0 gets position 0 and the last index gets 0.85. Example: with 5 fields, index 2 gets
  // 0.425.
  return viridis(kLightestPosition * static_cast<double>(index) / static_cast<double>(count - 1));
}

}  // namespace quelvar::report
