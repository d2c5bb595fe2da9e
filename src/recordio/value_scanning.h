// Scanning of a free-format value text: checks the real form (sign, mantissa, exponent) and
// extracts the kept significant digits and the decimal scale that the conversion works from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelvar {

// At most 24 significant digits take part in a value. 10^24 < 2^80, so the kept digits always
// fit in two 64-bit words; the first 19 fit in one (10^19 < 2^64).
inline constexpr int kMaxValueDigits = 24;
inline constexpr int kDigitsInFirstWord = 19;

// Exponent digits are accumulated while the exponent is at most 5200; once it exceeds 5200 it
// counts as 5201 and any further exponent digits are skipped.
inline constexpr int kExponentLimit = 5200;

// What the scan found. The value is (-1 if negative) * significand * 10^scale, the significand
// being the integer of the kept digits, high * 2^64 + low (< 10^24 < 2^80, so high < 2^16).
//
// scale bounds: the exponent is clamped to +-5201; the point moves it by at most the text length
// (a digit beyond the 24th before the point adds one, a digit after the point takes one), so
// |scale| <= 5201 + length. No int overflow for any length below INT_MAX - 5201.
struct ScannedValue {
  bool negative = false;
  // The longest prefix of the text that follows the real form contains a mantissa digit: there is
  // a number to convert (from that prefix) even if the whole text is not of the real form.
  bool has_number = false;
  // The whole text is of the real form: the prefix is the entire text and does not stop inside an
  // exponent ("1.5E", "5+").
  bool well_formed = false;
  std::uint64_t significand_high = 0;
  std::uint64_t significand_low = 0;
  int scale = 0;
};

// Scans `text[0, length)`. Reads nothing outside that range and never fails: a text that is not of
// the real form has well_formed false, and has_number says whether its longest real-form prefix
// (e.g. "1E400" of "1E400x", "1.5" of "1.5E+") holds a number, which the conversion examines for
// overflow before reporting the bad form. Leading zeros are not significant; the value of an
// all-zero mantissa is zero (both significand words 0).
//
// Examples: "1.5+3" -> 15 x 10^2; "-0.0025" -> -25 x 10^-4; "2-3" -> 2 x 10^-3;
// "1E99999" -> 1 x 10^5201; "7.25;" -> 725 x 10^-2, not well formed; "E5" -> no number.
ScannedValue scan_value_text(const char* text, std::size_t length);

// The same scan without the one-pass shortcut for plain texts (below): the reference the tests
// hold the shortcut to.
ScannedValue scan_value_text_general(const char* text, std::size_t length);

// The usual value text of data files, scanned in one pass: an optional sign, digits with at most
// one point (at least one digit, at most 19 in all, so that they fit one word), and optionally an
// exponent letter (E, e, D or d), an optional sign and one to three digits.
struct PlainValue {
  bool negative = false;
  std::uint64_t significand = 0;  // every digit, leading and trailing zeros included
  int scale = 0;                  // the exponent less the number of digits after the point
};

namespace plain_scan {

// Whether a scan checks each place against its end. An unbounded scan relies on a line feed
// somewhere after its start instead: a line feed continues no part of the plain form, so every
// loop stops at it at the latest.
enum class Bound { checked, by_line_feed };

template <Bound kBound, typename Character>
inline bool at_end(const Character* p, const Character* end) {
  if constexpr (kBound == Bound::checked) {
    return p == end;
  } else {
    return false;
  }
}

// Takes the run of digits at p (ending before `end` at the latest) into `significand`
// (significand * 10^n + their value, wrapping modulo 2^64 beyond 19 digits) and returns its end.
// One character at a time: the runs of usual texts are short, and for them this costs less than
// eight characters at a time.
template <Bound kBound, typename Character>
inline const Character* take_digits(const Character* p, const Character* end,
                                    std::uint64_t& significand) {
  for (; !at_end<kBound>(p, end); ++p) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (digit >= 10) break;
    significand = significand * 10 + digit;
  }
  return p;
}

// scan_plain_value, checked or bounded by a line feed.
template <Bound kBound, typename Character>
inline const Character* scan(const Character* p, const Character* const end, PlainValue& result) {
  if (at_end<kBound>(p, end)) return nullptr;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  const Character* const digits_start = p;
  std::uint64_t significand = 0;
  p = take_digits<kBound>(p, end, significand);
  std::ptrdiff_t digits = p - digits_start;
  std::ptrdiff_t fraction_digits = 0;
  if (!at_end<kBound>(p, end) && *p == '.') {
    const Character* const fraction_start = ++p;
    p = take_digits<kBound>(p, end, significand);
    fraction_digits = p - fraction_start;
    digits += fraction_digits;
  }
  // More than 19 digits may have wrapped the word; the general scan takes them.
  if (static_cast<std::size_t>(digits - 1) >= kDigitsInFirstWord) return nullptr;  // 0, or > 19
  int exponent = 0;
  if (!at_end<kBound>(p, end) && (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd')) {
    ++p;
    bool exponent_negative = false;
    if (!at_end<kBound>(p, end) && (*p == '+' || *p == '-')) {
      exponent_negative = *p == '-';
      ++p;
    }
    const Character* const exponent_start = p;
    for (; !at_end<kBound>(p, end); ++p) {
      const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
      if (digit >= 10) break;
      if (p - exponent_start == 3) return nullptr;  // a fourth exponent digit
      exponent = exponent * 10 + static_cast<int>(digit);
    }
    if (p == exponent_start) return nullptr;
    if (exponent_negative) exponent = -exponent;
  }
  result.negative = negative;
  result.significand = significand;
  result.scale = exponent - static_cast<int>(fraction_digits);
  return p;
}

}  // namespace plain_scan

// Scans the plain form from `p`, stopping at the first character that cannot continue it or at
// `end`. Returns the place where it stopped, or nullptr when the text there is not of the plain
// form (no digit, more than 19 digits, an exponent letter without digits or with more than three):
// such texts go to the general scan. Reads nothing at or after `end`.
//
// The value significand x 10^scale is the same number as the general scan's (which drops leading
// zeros and keeps at most 24 significant digits, all of them here), with the same sign; the
// conversion works from the number only, so it gives the same result for both.
template <typename Character>
inline const Character* scan_plain_value(const Character* p, const Character* const end,
                                         PlainValue& result) {
  return plain_scan::scan<plain_scan::Bound::checked>(p, end, result);
}

// The same scan where a line feed follows `p` (at or before the end of the readable bytes): it
// stops there at the latest, so no place is checked against an end. The stopping place is never
// past that line feed.
template <typename Character>
inline const Character* scan_plain_value_before_line_feed(const Character* p, PlainValue& result) {
  return plain_scan::scan<plain_scan::Bound::by_line_feed>(
      p, static_cast<const Character*>(nullptr), result);
}

}  // namespace quelvar
