// Decimal digits of a single-precision value: its exact decimal value rounded to 17 significant
// digits, halves up, and the rounding of those digits to fewer. Shared by both record writers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// 10^0 to 10^19, the powers of ten that fit 64 bits.
inline constexpr std::uint64_t kPowersOfTen64[20] = {1u,
                                                     10u,
                                                     100u,
                                                     1000u,
                                                     10000u,
                                                     100000u,
                                                     1000000u,
                                                     10000000u,
                                                     100000000u,
                                                     1000000000u,
                                                     10000000000u,
                                                     100000000000u,
                                                     1000000000000u,
                                                     10000000000000u,
                                                     100000000000000u,
                                                     1000000000000000u,
                                                     10000000000000000u,
                                                     100000000000000000u,
                                                     1000000000000000000u,
                                                     10000000000000000000u};

namespace decimal_detail {

__extension__ typedef unsigned __int128 Uint128;

// 5^0 to 5^17: a 24-bit significand times any of them stays below 2^64.
inline constexpr std::uint64_t kPowersOfFive64[18] = {
    1u,         5u,          25u,         125u,         625u,          3125u,
    15625u,     78125u,      390625u,     1953125u,     9765625u,      48828125u,
    244140625u, 1220703125u, 6103515625u, 30517578125u, 152587890625u, 762939453125u};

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
// kept: the n + 1 leading digits in 64 bits (decimal_digits.cpp says why the result is that of
// the two steps).
inline RoundedDecimal round_to_place(float value, int decimals, int max_kept) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t exponent_field = (bits >> 23) & 0xFFu;
  if (exponent_field != 0 && exponent_field != 0xFFu) {
    const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    const int q = static_cast<int>(exponent_field) - 150;
    // floor((23 + q) log10 2) + 1: the point E of the value, or E - 1.
    int point = (((23 + q) * 78913) >> 18) + 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int kept = point + decimals < max_kept ? point + decimals : max_kept;
      if (kept < 0) {
        if (kept < -1 || attempt == 1) return RoundedDecimal{0, point, kept, false};
        break;  // the point may be one higher, where D1 alone decides
      }
      const int count = kept + 1;
      const int t = count - point;
      const int shift = -(q + t);
      if (t < 0 || t > 17 || shift <= 0 || shift >= 64) break;
      const std::uint64_t scaled = m * decimal_detail::kPowersOfFive64[static_cast<size_t>(t)];
      std::uint64_t prefix = scaled >> shift;
      if (prefix >= kPowersOfTen64[static_cast<size_t>(count)]) {
        ++point;  // the estimate was E - 1
        continue;
      }
      // The carry of the 17-digit rounding into digit `count`: the part shifted out is at least
      // 1 - 10^-k / 2 (k = 17 - count); almost always settled by its top 3k + 1 bits.
      const int k = kMaxDecimalDigits - count;
      const std::uint64_t unit = std::uint64_t{1} << shift;
      const std::uint64_t gap = unit - (scaled & (unit - 1));
      const int small_gap_bits = shift - 3 * k - 1;
      if (small_gap_bits > 0 && (gap >> small_gap_bits) == 0) {
        if (static_cast<decimal_detail::Uint128>(gap) *
                (2 * kPowersOfTen64[static_cast<size_t>(k)]) <=
            unit)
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

// Spelling digits right to left, straight into the field that shows them.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "80818283848586878889909192939495969798999";

// Writes the `count` lowest digits of `value`, with leading zeros, to end just before `end`;
// returns where they begin and leaves value / 10^count in `value`.
inline char* put_digits_before(char* end, std::uint64_t& value, int count) {
  for (; count >= 2; count -= 2) {
    const std::uint64_t rest = value / 100;
    const std::uint64_t pair = value - rest * 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * pair, 2);
    value = rest;
  }
  if (count == 1) {
    const std::uint64_t rest = value / 10;
    *--end = static_cast<char>('0' + (value - rest * 10));
    value = rest;
  }
  return end;
}

static_assert(std::endian::native == std::endian::little, "digit words are laid out little-endian");

inline constexpr std::uint64_t kEightZeroDigits = 0x3030303030303030u;
inline constexpr std::uint64_t kEightBlanks = 0x2020202020202020u;

// The eight decimal digits of value < 10^8, leading zeros included, as one word whose bytes, once
// stored, read most significant first: 4 digits per half, 2 per quarter, then 1 per byte, each
// split by a multiply that stands for the division (x * 10486 >> 20 is x / 100 below 43699,
// x * 103 >> 10 is x / 10 below 179), all lanes at once.
inline std::uint64_t eight_digits(std::uint64_t value) {
  const std::uint64_t high = value / 10000;
  std::uint64_t lanes = high | ((value - high * 10000) << 32);
  const std::uint64_t hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007Fu;
  lanes = ((lanes - hundreds * 100) << 16) | hundreds;
  const std::uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000Fu;
  lanes = ((lanes - tens * 10) << 8) | tens;
  return lanes | kEightZeroDigits;
}

// Digits of the word above without its leading zeros: 0 for zero.
inline int significant_digits_of(std::uint64_t digit_word) {
  return 8 - std::countr_zero(digit_word - kEightZeroDigits) / 8;
}

inline void store_word(char* place, std::uint64_t word) { std::memcpy(place, &word, 8); }

// Copies n <= 32 bytes with a few overlapping word moves instead of a byte loop or a call.
inline void copy_short(char* to, const char* from, size_t n) {
  if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Blanks from `start` up to `end`, a word at a time.
inline void put_blanks_between(char* start, char* end) {
  for (; end - start >= 8; start += 8) std::memcpy(start, &kEightBlanks, 8);
  for (; start < end; ++start) *start = ' ';
}

// Digits of `value` without leading zeros ("0" has one); at most 20.
inline int digit_count(std::uint64_t value) {
  int count = 1;
  while (count < 20 && value >= kPowersOfTen64[count]) ++count;
  return count;
}

}  // namespace quelvar
