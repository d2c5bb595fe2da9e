// Spelling decimal digits into record text: two digits at a time from a table, eight at a time
// from one word, and the blanks and short copies that place them in a field. Shared by both
// record writers and the digit generator.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "recordio/wide_arithmetic.h"

namespace quelvar {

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
