// Decimal digits of a single-precision value: its exact decimal value rounded to 17 significant
// digits, halves up, and the rounding of those digits to fewer. Shared by both record writers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "recordio/wide_arithmetic.h"

namespace quelvar {

// 17 significant digits tell every single-precision value apart with room to spare (9 suffice);
// rounding to 7 or fewer then decides on digit 8.
inline constexpr int kMaxDecimalDigits = 17;

struct DecimalDigits {
  bool negative = false;
  char digits[kMaxDecimalDigits + 1] = {};  // '0'..'9', no trailing zeros; "0" for zero
  int count = 0;                            // 1 to 17
  std::int32_t point = 0;                   // magnitude = 0.d1d2d3... x 10^point
};

// Exact: the value's binary expansion is converted without floating-point arithmetic, and the
// 17-digit rounding sends a discarded part of exactly one half upwards (not to even).
// decimal_digits(305.0f) = {false, "305", 3, 3}; decimal_digits(0.5f) = {false, "5", 1, 0};
// decimal_digits(0.1f) = {false, "10000000149011612", 17, 0} (exactly 0.100000001490116119384...).
// Zero of either sign gives {false, "0", 1, 0}. An infinity or NaN has no digits: count is 0 and
// only `negative` (the sign bit) is set; the writers test for non-finite values before asking.
// Does not allocate; about 20 ns per value.
DecimalDigits decimal_digits(float value);

// Rounds to n >= 1 significant digits: only digit n+1 decides (5 to 9 round up). Returns true
// when the carry made a new leading digit ("1" and n zeros, point raised by one). Digits made
// zero by an ordinary carry stay in place: "1299" rounded to 3 is "130".
bool round_digits(DecimalDigits& decimal, int n);

// The same two steps (17 digits halves up, then digit n+1 alone decides) for the few digits a
// field keeps, as an integer and without spelling 17 digits: what the writers use.
// `decimal_digits` with `round_digits` stays the reference it is checked against, value by value,
// over every single-precision bit pattern (the exhaustive sweep of the field texts).
struct RoundedDecimal {
  // The n kept digits as an integer, trailing zeros included: 10^(n-1) <= significand < 10^n, or
  // exactly 10^n after a carry into a new leading digit ("1" and n zeros, one place higher).
  // With n = 0 it is 1 when D1 is 5 or more; it is 0 for zero and for a value that rounds to
  // nothing. The rounded magnitude is significand x 10^(point - kept).
  std::uint64_t significand = 0;
  std::int32_t point = 0;  // `point` of decimal_digits, before the rounding
  std::int32_t kept = 0;   // n
  bool negative = false;   // the value is below zero and does not round to zero
};

// The carry of the 17-digit rounding into a prefix of the digits, the one argument behind every
// fast path that takes a few leading digits from a product (round_to_place below, leading_digits in
// decimal_digits.cpp, the free-format real's eight digits and the fixed field's units).
//
// Write the value as v = 0.d1 d2 d3 ... x 10^E (its exact expansion, d1 != 0) and, for a count c
// of leading digits, v x 10^(c - E) = T + f with T = d1...dc as an integer and 0 <= f < 1
// (f = 0.d(c+1) d(c+2) ...). The 17-digit form rounds v at digit 17, halves up: it adds one unit
// in digit 17 when 0.d18 d19 ... is one half or more, and that unit reaches digit c exactly when
// d(c+1) to d17 are all nines as well. With k = 17 - c that is
//   f >= 0.99...9 (k nines) + 10^-k / 2 = 1 - 10^-k / 2:                            (1)
// the nines and the half give at least that, and an f of at least that has k nines first
// (f x 10^k >= 10^k - 1/2 > 10^k - 1) and at least one half of a unit of digit 17 after them.
// So the first c digits of the 17-digit form are T + 1 when (1) holds and T otherwise; T + 1 =
// 10^c would mean the 17-digit form is "1" at the point E + 1.
//
// In binary, v x 10^(c - E) = x / 2^shift for an integer x (x = m x 5^t for v = m x 2^q,
// t = c - E, shift = -(q + t) > 0): T = floor(x / 2^shift), f = r / 2^shift with
// r = x mod 2^shift. With gap = 2^shift - r (1 <= gap <= 2^shift), (1) is
//   gap x 2 x 10^k <= 2^shift.                                                         (2)
// For k >= 1, 2 x 10^k > 2^(3k + 1) (10^k > 8^k), so a gap of 2^(shift - 3k - 1) or more rules the
// carry out, and a shift of at most 3k + 1 rules it out whatever the gap. As the bound falls
// with k, a gap of 2^(shift - 3 min_k - 1) or more rules it out for every k >= min_k.       (3)
// A smaller gap makes the product of (2) below 2^shift x (10/8)^k < 2^(shift + 6) for k <= 16,
// so (2) is exact in 128 bits for any shift up to 122, and for every 64-bit x.
// Tables use (2) as a threshold on r: gap is whole, so (2) is gap <= floor(2^shift / (2 x 10^k)),
// that is r >= 2^shift - floor(2^shift / (2 x 10^k)).                                   (4)
namespace decimal_detail {

// The carry of (1) into T = x >> shift, 1 <= k <= 16, shift < 64 for a 64-bit x and at most 122
// for a 128-bit one: the screen (3), then (2).
template <typename Word>
constexpr bool carries_into_prefix(Word x, int shift, int k) {
  const Word unit = Word{1} << shift;
  const Word gap = unit - (x & (unit - 1));
  const int small_gap_bits = shift - 3 * k - 1;
  return small_gap_bits > 0 && (gap >> small_gap_bits) == 0 &&
         static_cast<Uint128>(gap) * (2 * kPowersOfTen64[static_cast<size_t>(k)]) <= unit;
}

// (3): true when no k >= min_k >= 1 can carry into x >> shift (0 < shift < 64).
constexpr bool carry_ruled_out(std::uint64_t x, int shift, int min_k) {
  const int carry_free_bits = 3 * min_k + 1;
  if (shift <= carry_free_bits) return true;
  const std::uint64_t unit = std::uint64_t{1} << shift;
  const std::uint64_t gap = unit - (x & (unit - 1));
  return (gap >> (shift - carry_free_bits)) != 0;
}

// (4): the smallest remainder x mod 2^shift that carries into x >> shift (0 < shift < 64); above
// 2^shift - 1 when none can.
constexpr std::uint64_t first_carrying_remainder(int shift, int k) {
  const std::uint64_t unit = std::uint64_t{1} << shift;
  return unit - unit / (2 * kPowersOfTen64[static_cast<size_t>(k)]);
}

// Every case, the rare ones included: the exact prefix in 128 bits, or from the 17 digits of
// decimal_digits (magnitudes of 10^8 and more, or below about 10^-36).
RoundedDecimal round_to_place_exactly(float value, int decimals, int max_kept);

}  // namespace decimal_detail

// Finite values only (the writers test for infinities and NaN first). Does not allocate.
// n = min(point + decimals, max_kept), max_kept from 1 to 15: the digits down to the decimals-th
// place after the decimal point, at most max_kept of them (a fixed-point field).
//   round_to_place(9.99996f, 4, 7) = {100000, 1, 5, false}: 10.0000 after the carry
//   round_to_place(0.000006f, 5, 7) = {1, -5, 0, false}: n = 0 and D1 = 5
// Inline for the usual case, normal values from about 10^-9 up to 10^8 with at least one digit
// kept: the n + 1 leading digits in 64 bits with the carry above, then digit n+1 alone decides
// (decimal_digits.cpp says why that is the result of the two steps).
inline RoundedDecimal round_to_place(float value, int decimals, int max_kept) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t exponent_field = (bits >> 23) & 0xFFu;
  if (exponent_field != 0 && exponent_field != 0xFFu) {
    const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    const int q = static_cast<int>(exponent_field) - 150;
    // The value lies in [2^(23 + q), 2^(24 + q)): the point E of the value, or E - 1.
    int point = floor_log10_pow2(23 + q) + 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int kept = point + decimals < max_kept ? point + decimals : max_kept;
      if (kept < 0) {
        if (kept < -1 || attempt == 1) return RoundedDecimal{0, point, kept, false};
        break;  // the point may be one higher, where D1 alone decides
      }
      const int count = kept + 1;
      const int t = count - point;
      const int shift = -(q + t);
      if (t < 0 || t > kMaxFivePowerForSignificand || shift <= 0 || shift >= 64) break;
      const std::uint64_t scaled = m * kPowersOfFive64[static_cast<size_t>(t)];
      std::uint64_t prefix = scaled >> shift;
      if (prefix >= kPowersOfTen64[static_cast<size_t>(count)]) {
        ++point;  // the estimate was E - 1
        continue;
      }
      // The carry of the 17-digit rounding into the prefix (the argument above).
      if (decimal_detail::carries_into_prefix(scaled, shift, kMaxDecimalDigits - count)) {
        ++prefix;
        if (prefix == kPowersOfTen64[static_cast<size_t>(count)])
          break;  // a new leading digit: the general way
      }
      // Digit n+1 alone decides: 5 to 9 round up.
      const std::uint64_t significand = (prefix + 5) / 10;
      return RoundedDecimal{significand, point, kept, (bits >> 31) != 0 && significand != 0};
    }
  }
  return decimal_detail::round_to_place_exactly(value, decimals, max_kept);
}

// n significant digits whatever the point, n from 1 to 15 (the free-format real): every value's
// point + 64 is above 15, so the place never limits.
//   round_significant(300.123456f, 7) = {3001234, 3, 7, false}
inline RoundedDecimal round_significant(float value, int n) { return round_to_place(value, 64, n); }

}  // namespace quelvar
