// Exact decimal-to-binary conversion: a significand of up to 24 decimal digits times a power of
// ten, rounded to double precision to nearest with a tie going away from zero.
#pragma once

#include <array>
#include <cstdint>

namespace quelvar {

// The significand is high * 2^64 + low and must be below 2^80 (24 decimal digits).
//
// Guarantees, for x = significand * 10^scale:
// - Exact: the result is x rounded to the nearest double, a value exactly halfway between two
//   doubles going to the one of larger magnitude. No floating-point library conversion is used;
//   the one floating-point operation (a quotient of two exact doubles) is proven tie-free.
// - Returns false, leaving `magnitude` alone, when x rounds beyond the largest double, that is
//   when x >= 2^1024 - 2^970 (the largest double plus half its spacing): 1E309 does,
//   1.7976931348623158E308 does not.
// - A zero significand gives +0.0 whatever the scale.
// - A scale below -69 gives +0.0 instead of the (tiny) double: the magnitude is then below
//   10^24 x 10^-70 = 10^-46 < 2^-151, so it rounds to zero in single precision either way, and
//   single precision is the only use of the result. Every other result is a normal double
//   (x >= 10^-69 > 2^-1022).
// - Does not allocate; fixed arrays of at most 13 64-bit words; any int scale is accepted.
//
// Examples: (3005, -1) -> 300.5; (9007199254740993, 0) -> 9007199254740994 (2^53 + 1 is a tie);
// (1, 309) -> false; (1, -50) -> 0.0.
bool decimal_to_double(std::uint64_t high, std::uint64_t low, int scale, double& magnitude);

// 10^0 to 10^22 are exact doubles: 10^22 = 2^22 * 5^22 and 5^22 < 2^53.
inline constexpr int kMaxExactPowerOfTen = 22;
inline constexpr double kExactPowersOfTen[kMaxExactPowerOfTen + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr std::uint64_t kTwoTo53 = std::uint64_t{1} << 53;

// floor(2^53 / 5^s) for s = 0 to 22: a significand w up to it has w * 5^s <= 2^53, so
// w * 10^s = (w * 5^s) * 2^s is an exact double.
inline constexpr std::array<std::uint64_t, kMaxExactPowerOfTen + 1> kLargestExactMultiplicands =
    [] {
      std::array<std::uint64_t, kMaxExactPowerOfTen + 1> limits{};
      std::uint64_t five_power = 1;
      for (int s = 0; s <= kMaxExactPowerOfTen; ++s) {
        limits[static_cast<std::size_t>(s)] = kTwoTo53 / five_power;
        five_power *= 5;
      }
      return limits;
    }();

// decimal_to_double for a significand of one word, with the usual cases computed inline by one
// hardware operation on two exact doubles (the run keeps the default rounding, to nearest):
// - scale -22 to -1, w <= 2^53: the quotient w / 10^k is x rounded to nearest, ties to even, and
//   that is also x rounded with ties away, because x is never a tie. A tie is m * 2^j with m an
//   odd integer of 54 bits (2^53 < m < 2^54). From w / (2^k * 5^k) = m * 2^j,
//   w = m * 5^k * 2^(j + k); m * 5^k is odd, so w can be an integer only with j + k >= 0, and then
//   its odd part is m * 5^k > 2^53 >= w, which is impossible. x >= 10^-22 is a normal double, so
//   no subnormal rounding enters either.
// - scale 0 to 22, w * 5^scale <= 2^53: x is itself a double (above), so the product is exact.
// Both give exactly what the general routine gives (the correctly rounded x); every other case
// goes to it. A zero significand gives +0.0 either way.
inline bool decimal_to_double(std::uint64_t significand, int scale, double& magnitude) {
  if (significand <= kTwoTo53 && scale >= -kMaxExactPowerOfTen && scale <= kMaxExactPowerOfTen) {
    const double w = static_cast<double>(significand);  // exact: w <= 2^53
    if (scale < 0) {
      magnitude = w / kExactPowersOfTen[-scale];
      return true;
    }
    if (significand <= kLargestExactMultiplicands[static_cast<std::size_t>(scale)]) {
      magnitude = w * kExactPowersOfTen[scale];
      return true;
    }
  }
  return decimal_to_double(0, significand, scale, magnitude);
}

}  // namespace quelvar
