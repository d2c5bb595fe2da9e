#include "recordio/decimal_digits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "recordio/exact_decimal_reference.h"
#include "recordio/wide_arithmetic.h"

namespace quelvar {
namespace {

using testing::reference_decimal_digits;

std::string digit_string(const DecimalDigits& decimal) {
  return std::string(decimal.digits, static_cast<size_t>(decimal.count));
}

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Checks one value against the reference; returns false (after one failure report) on mismatch.
bool agrees_with_reference(float value) {
  const DecimalDigits actual = decimal_digits(value);
  const testing::ReferenceDigits expected = reference_decimal_digits(value);
  const bool same = digit_string(actual) == expected.digits && actual.point == expected.point &&
                    actual.negative == expected.negative;
  EXPECT_TRUE(same) << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(value) << std::dec
                    << ": got " << (actual.negative ? "-" : "") << digit_string(actual) << " point "
                    << actual.point << ", want " << (expected.negative ? "-" : "")
                    << expected.digits << " point " << expected.point;
  return same;
}

struct DigitsCase {
  std::uint32_t bits;
  const char* digits;
  int point;
  bool negative;
};

TEST(DecimalDigits, KnownValues) {
  const DigitsCase cases[] = {
      {0x43988000, "305", 3, false},  // 305.0
      {0x3F000000, "5", 0, false},    // 0.5
      {0x3F800000, "1", 1, false},    // 1.0
      {0xBFA00000, "125", 1, true},   // -1.25
      {0x00000000, "0", 0, false},    // 0.0
      {0x80000000, "0", 0, false},    // -0.0 prints exactly like zero
      // 0.1 is 0.100000001490116119384765625: digit 18 is 9, so digit 17 goes from 1 to 2.
      {0x3DCCCCCD, "10000000149011612", 0, false},
      // 0.001234 is 0.00123399996664375066757202148437...: point -2 (two zeros after the point).
      {0x3AA1BE2B, "12339999666437507", -2, false},
      // 1.0E-8 is stored as 9.99999993922529029e-9.
      {0x322BCC77, "99999999392252903", -8, false},
      // FLT_MAX = 340282346638528859811704183484516925440: 39 digits, digit 18 is 5 then 9.
      {0x7F7FFFFF, "34028234663852886", 39, false},
      // The smallest subnormal, 1.40129846432481707e-45: the point estimate's lowest end.
      {0x00000001, "14012984643248171", -44, false},
      // 0.381473541259765625 has exactly 18 digits ending in 5: a true tie at digit 17, which
      // goes up ("...63") where round-half-even would keep "...62".
      {0x3EC35080, "38147354125976563", 0, false},
      // 0.381481170654296875: the same kind of tie with an odd digit 17.
      {0x3EC35180, "38148117065429688", 0, false},
      // 300.123456 is stored as 300.123443603515625 (18 digits, a tie at digit 17).
      {0x43960FCD, "30012344360351563", 3, false},
      {0x497423FF, "9999999375", 6, false},  // 999999.94 is 999999.9375
      {0x4B189680, "1", 8, false},           // 10000000.0
  };
  for (const DigitsCase& c : cases) {
    const DecimalDigits actual = decimal_digits(from_bits(c.bits));
    EXPECT_EQ(digit_string(actual), c.digits) << std::hex << c.bits;
    EXPECT_EQ(actual.point, c.point) << std::hex << c.bits;
    EXPECT_EQ(actual.negative, c.negative) << std::hex << c.bits;
    agrees_with_reference(from_bits(c.bits));
  }
}

TEST(DecimalDigits, NonFiniteValuesHaveNoDigits) {
  EXPECT_EQ(decimal_digits(INFINITY).count, 0);
  EXPECT_TRUE(decimal_digits(-INFINITY).negative);
  EXPECT_EQ(decimal_digits(std::nanf("")).count, 0);
}

TEST(DecimalDigits, EveryPowerOfTwoAndSubnormalBoundary) {
  for (int e = -149; e <= 127; ++e) {
    const float power = std::ldexp(1.0f, e);
    agrees_with_reference(power);
    agrees_with_reference(std::nextafter(power, 0.0f));
    agrees_with_reference(std::nextafter(power, INFINITY));
  }
  const std::uint32_t boundaries[] = {
      0x00000001, 0x00000002, 0x00000003,  // the smallest subnormals
      0x007FFFFF,                          // the largest subnormal
      0x00800000, 0x00800001,              // the smallest normals
      0x7F7FFFFF, 0x7F7FFFFE,              // FLT_MAX and its neighbour
      0x5F800000,                          // 2^64: the first value past 64-bit integers
      0x5F7FFFFF,                          // the largest float below 2^64
  };
  for (std::uint32_t bits : boundaries) {
    agrees_with_reference(from_bits(bits));
    agrees_with_reference(from_bits(bits | 0x80000000u));
  }
}

// The point is first estimated from the binary exponent and corrected by one digit; values on
// either side of each power of ten exercise both outcomes.
TEST(DecimalDigits, NeighboursOfPowersOfTen) {
  for (int k = -45; k <= 38; ++k) {
    const float near_power = std::strtof(("1e" + std::to_string(k)).c_str(), nullptr);
    if (near_power == 0.0f) continue;
    agrees_with_reference(near_power);
    agrees_with_reference(std::nextafter(near_power, 0.0f));
    agrees_with_reference(std::nextafter(near_power, INFINITY));
  }
}

TEST(DecimalDigits, RandomBitPatternsAgreeWithReference) {
  std::mt19937 generator(20240611);
  int checked = 0;
  int failures = 0;
  while (checked < 3000000 && failures < 10) {
    const float value = from_bits(static_cast<std::uint32_t>(generator()));
    if (!std::isfinite(value)) continue;
    if (!agrees_with_reference(value)) ++failures;
    ++checked;
  }
  EXPECT_EQ(failures, 0);
}

struct RoundCase {
  const char* digits;
  int point;
  bool negative;
  int n;
  const char* expected;
  int expected_point;
  bool expected_negative;
  bool carry;
};

TEST(RoundDigits, OnlyTheFirstDroppedDigitDecides) {
  const RoundCase cases[] = {
      {"12345", 1, false, 7, "12345", 1, false, false},  // no more digits than asked: unchanged
      {"12344", 1, false, 4, "1234", 1, false, false},
      {"12345", 1, false, 4, "1235", 1, false, false},   // 5 rounds up
      {"123449", 1, false, 4, "1234", 1, false, false},  // 4 then 9: only the 4 counts
      {"1299", 2, false, 3, "130", 2, false, false},     // a carry leaves its zero in place
      {"9996", 0, true, 3, "1000", 1, true, true},       // carry into a new leading digit
      {"99999994039535522", 0, false, 7, "9999999", 0, false, false},  // 0.99999994
      {"99999996", 5, false, 7, "10000000", 6, false, true},
      {"96", 1, false, 1, "10", 2, false, true},
      {"04", 1, true, 1, "0", 1, false, false},  // rounds to all zeros: the sign goes
  };
  for (const RoundCase& c : cases) {
    DecimalDigits decimal;
    decimal.count = static_cast<int>(std::string(c.digits).size());
    std::string(c.digits).copy(decimal.digits, static_cast<size_t>(decimal.count));
    decimal.point = c.point;
    decimal.negative = c.negative;
    const bool carry = round_digits(decimal, c.n);
    EXPECT_EQ(digit_string(decimal), c.expected) << c.digits << " to " << c.n;
    EXPECT_EQ(decimal.point, c.expected_point) << c.digits << " to " << c.n;
    EXPECT_EQ(decimal.negative, c.expected_negative) << c.digits << " to " << c.n;
    EXPECT_EQ(carry, c.carry) << c.digits << " to " << c.n;
  }
}

// The writers' digits: the same two steps as decimal_digits and round_digits, as an integer.
TEST(RoundToPlace, KnownValues) {
  const struct {
    float value;
    int decimals;
    std::uint64_t significand;
    int point;
    int kept;
    bool negative;
  } cases[] = {
      {9.99996f, 4, 100000, 1, 5, false},  // the carry gives a new leading digit: 10.0000
      {0.000006f, 5, 1, -5, 0, false},     // nothing kept but D1 = 5: one unit in place 5
      {0.000004f, 5, 0, -5, 0, false},     // D1 = 3 (3.99999998990097e-6): zero
      {-0.000004f, 5, 0, -5, 0, false},    // rounds to zero, so not negative
      {-0.123456f, 5, 12346, 0, 5, true},
      {0.03125f, 4, 313, -1, 3, false},       // an exact tie goes up
      {12345.678f, 4, 1234568, 5, 7, false},  // 12345.677734375 to seven digits
      {0.0f, 4, 0, 0, 4, false},
      {1.0e-8f, 5, 0, 0, 0, false},         // far below the last decimal
      {3.0e20f, 4, 3000000, 21, 7, false},  // beyond the 64-bit way: the general one
  };
  for (const auto& c : cases) {
    const RoundedDecimal rounded = round_to_place(c.value, c.decimals, 7);
    EXPECT_EQ(rounded.significand, c.significand) << c.value;
    EXPECT_EQ(rounded.negative, c.negative) << c.value;
    if (c.significand == 0) continue;  // nothing to place: point and kept say nothing then
    EXPECT_EQ(rounded.point, c.point) << c.value;
    EXPECT_EQ(rounded.kept, c.kept) << c.value;
  }
  const RoundedDecimal free_form = round_significant(300.123456f, 7);
  EXPECT_EQ(free_form.significand, 3001234u);
  EXPECT_EQ(free_form.point, 3);
}

// Against decimal_digits followed by round_digits, for every n the writers could ask for and
// random bit patterns of every exponent (the exhaustive sweep covers the program's fields over
// all patterns).
TEST(RoundToPlace, AgreesWithDecimalDigitsThenRoundDigits) {
  std::mt19937 generator(20261214);
  int failures = 0;
  for (int i = 0; i < 300000 && failures < 10; ++i) {
    const float value = from_bits(static_cast<std::uint32_t>(generator()));
    if (!std::isfinite(value) || value == 0.0f) continue;
    for (int n = 1; n <= 8; ++n) {
      DecimalDigits reference = decimal_digits(value);
      const std::int32_t point = reference.point;
      round_digits(reference, n);
      std::uint64_t expected = 0;
      for (int d = 0; d < n + 1; ++d) {
        expected = expected * 10 +
                   static_cast<std::uint64_t>(d < reference.count ? reference.digits[d] - '0' : 0);
      }
      if (reference.count <= n) expected /= 10;  // no carry: n digits; a carry gives n + 1
      const RoundedDecimal rounded = round_significant(value, n);
      if (rounded.significand != expected || rounded.point != point ||
          rounded.negative != reference.negative) {
        ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(value) << std::dec
                      << " n " << n << ": got " << rounded.significand << " point " << rounded.point
                      << ", want " << expected << " point " << point;
        ++failures;
      }
    }
  }
}

// The carry of the 17-digit rounding into a prefix (decimal_digits.h), held to the digit rule it
// stands for: with f = r / 2^shift the part after the prefix, the carry happens exactly when the k
// digits after the prefix are nines, floor(f x 10^k) = 10^k - 1, and what follows them is one half
// or more. Remainders at and around each threshold, where the decision changes, and at random; in
// 64 and 128 bits. The table's threshold gives the same decisions, and the screen never rules out
// a carry that happens.
TEST(PrefixCarry, IsTheRuleOfTheDigitsAfterThePrefix) {
  using decimal_detail::carries_into_prefix;
  using decimal_detail::carry_ruled_out;
  using decimal_detail::first_carrying_remainder;
  const auto digit_rule = [](Uint128 r, int shift, int k) {
    const Uint128 unit = static_cast<Uint128>(1) << shift;
    const Uint128 scaled = r * kPowersOfTen64[static_cast<size_t>(k)];  // f x 10^k x 2^shift
    return (scaled >> shift) == kPowersOfTen64[static_cast<size_t>(k)] - 1 &&
           2 * (scaled & (unit - 1)) >= unit;
  };
  std::mt19937_64 random(1714);
  int failures = 0;
  int carries = 0;
  for (int shift = 1; shift <= 70 && failures < 10; ++shift) {
    for (int k = 1; k <= 16; ++k) {
      const Uint128 unit = static_cast<Uint128>(1) << shift;
      const Uint128 threshold = unit - unit / (2 * kPowersOfTen64[static_cast<size_t>(k)]);
      std::vector<Uint128> remainders = {0, unit - 1, unit / 2};
      for (int d = -2; d <= 2; ++d) {
        const Uint128 r = threshold + static_cast<Uint128>(d);
        if (r < unit) remainders.push_back(r);
      }
      for (int i = 0; i < 4; ++i) {
        remainders.push_back((static_cast<Uint128>(random()) << 64 | random()) & (unit - 1));
      }
      for (const Uint128 r : remainders) {
        const bool expected = digit_rule(r, shift, k);
        carries += expected ? 1 : 0;
        const std::uint64_t prefix = random() >> 40;
        const Uint128 x = static_cast<Uint128>(prefix) << shift | r;
        bool agrees = carries_into_prefix(x, shift, k) == expected;
        if (shift < 64 && (x >> 64) == 0) {
          const auto x64 = static_cast<std::uint64_t>(x);
          agrees = agrees && carries_into_prefix(x64, shift, k) == expected &&
                   ((r >= first_carrying_remainder(shift, k)) == expected);
          for (int min_k = 1; min_k <= k; ++min_k) {
            agrees = agrees && !(expected && carry_ruled_out(x64, shift, min_k));
          }
        }
        if (!agrees && ++failures <= 10) {
          ADD_FAILURE() << "shift " << shift << " k " << k << " remainder "
                        << static_cast<std::uint64_t>(r) << ": the digit rule says " << expected;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(carries, 100);  // the thresholds were reached
}

}  // namespace
}  // namespace quelvar
