// Decimal digits of a single-precision value: its exact decimal value rounded to 17 significant
// digits, halves up, and the rounding of those digits to fewer. Shared by both record writers.
#pragma once

#include <cstdint>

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

// Finite values only (the writers test for infinities and NaN first). Does not allocate.
// n = min(point + decimals, max_kept), max_kept from 1 to 15: the digits down to the decimals-th
// place after the decimal point, at most max_kept of them (a fixed-point field).
//   round_to_place(9.99996f, 4, 7) = {100000, 1, 5, false}: 10.0000 after the carry
//   round_to_place(0.000006f, 5, 7) = {1, -5, 0, false}: n = 0 and D1 = 5
RoundedDecimal round_to_place(float value, int decimals, int max_kept);
// n significant digits whatever the point, n from 1 to 15 (the free-format real).
//   round_significant(300.123456f, 7) = {3001234, 3, 7, false}
RoundedDecimal round_significant(float value, int n);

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
    end[0] = kDigitPairs[2 * pair];
    end[1] = kDigitPairs[2 * pair + 1];
    value = rest;
  }
  if (count == 1) {
    const std::uint64_t rest = value / 10;
    *--end = static_cast<char>('0' + (value - rest * 10));
    value = rest;
  }
  return end;
}

// Digits of `value` without leading zeros ("0" has one); at most 20.
inline int digit_count(std::uint64_t value) {
  int count = 1;
  while (count < 20 && value >= kPowersOfTen64[count]) ++count;
  return count;
}

}  // namespace quelvar
