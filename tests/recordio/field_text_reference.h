// The writers' field texts built the slow way, from all 17 digits of decimal_digits and
// round_digits, character by character: the reference the fast field writers are checked
// against (field_text_exhaustive.cpp, and the random checks of the writers' tests).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "recordio/decimal_digits.h"

namespace quelvar::testing {

// The digit at 0-based index i of the kept digits, "0" past them.
inline char kept_digit(const DecimalDigits& decimal, int index) {
  return index >= 0 && index < decimal.count ? decimal.digits[index] : '0';
}

// Fw.d, at most 7 significant digits, w asterisks when it does not fit or is not finite.
inline std::string reference_fixed_field(float value, int width, int decimals) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::string asterisks(static_cast<size_t>(width), '*');
  if ((bits & 0x7F800000u) == 0x7F800000u) return asterisks;
  DecimalDigits decimal = decimal_digits(value);
  bool zero = decimal.digits[0] == '0';
  if (!zero) {
    const int kept = decimal.point + decimals;
    if (kept < 0) {
      zero = true;
    } else if (kept == 0) {
      if (decimal.digits[0] <= '4') {
        zero = true;
      } else {
        decimal.digits[0] = '1';
        decimal.count = 1;
        ++decimal.point;
      }
    } else {
      round_digits(decimal, std::min(kept, 7));
    }
  }
  std::string text;
  if (!zero && decimal.negative) text += '-';
  const int integer_digits = zero ? 0 : std::max(decimal.point, 0);
  for (int i = 0; i < integer_digits; ++i) text += kept_digit(decimal, i);
  text += '.';
  for (int place = 1; place <= decimals; ++place) {
    text += zero ? '0' : kept_digit(decimal, decimal.point + place - 1);
  }
  if (text.size() > static_cast<size_t>(width)) return asterisks;
  return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

// The free-format text of a real: fixed form for 1 <= E <= 7, exponent form otherwise.
inline std::string reference_real_free_text(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    if ((bits & 0x7FFFFFu) != 0) return "NaN";
    return (bits >> 31) != 0 ? "-Infinity" : "Infinity";
  }
  DecimalDigits decimal = decimal_digits(value);
  const bool zero = decimal.digits[0] == '0';
  const int point = decimal.point;
  round_digits(decimal, 7);
  std::string text;
  if (decimal.negative) text += '-';
  if (point >= 1 && point <= 7) {
    int index = 0;
    for (; index < decimal.point; ++index) text += kept_digit(decimal, index);
    text += '.';
    for (int i = 0; i < 6; ++i) text += kept_digit(decimal, index++);
    return text;
  }
  text += kept_digit(decimal, 0);
  text += '.';
  for (int index = 1; index <= 6; ++index) text += kept_digit(decimal, index);
  const int exponent = zero ? 0 : decimal.point - 1;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  text += static_cast<char>('0' + magnitude / 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

}  // namespace quelvar::testing
