// Conversion of free-format value texts: a value to single precision by exact decimal-to-binary
// conversion, correctly rounded to double (ties away from zero), then to single (ties to even);
// the text before an asterisk to a repeat count.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "recordio/decimal_to_binary.h"
#include "recordio/value_scanning.h"
#include "runtime/conditions.h"

namespace quelvar {

// The longest value text the reader collects.
inline constexpr size_t kMaxValueText = 260;

// Converts `text` (exactly the value's characters: no blanks around it) and stores the result in
// `value` on success. Returns none, or the condition: 6102 (beyond double range, or scale above
// +5200), 6103 (not of the real form), 6104 (magnitude above 3.4028234663852889e38), first
// applicable in that order. Does not allocate; never reads past `length`.
//
// The real form: optional sign, mantissa (digits, digits "." [digits], or "." digits), optional
// exponent (E, e, D or d, optional sign, digits; or a sign directly followed by digits).
//
// Steps and guarantees:
// 1. At most 24 significant digits count (a further digit before the point multiplies by ten,
//    one after the point is ignored); the exponent is clamped to +-5201 while it is read.
// 2. The value is rounded exactly to double, a tie going away from zero (decimal_to_binary.h).
// 3. A double above 3.4028234663852889e38 (bits 0x47EFFFFFE0000001, one double step above the
//    largest single) fails with 6104; the rest is rounded to single with ties to even, which
//    cannot overflow. Subnormal results and signed zeros come without error; -0 gives -0.0f.
//
// Which fault wins when a text has two: the longest prefix of the text that follows the real form
// is converted first, and if its value is beyond the double range the outcome is 6102, whatever
// follows ("1E400x", "1E400.5" and "-1E99999E" give 6102). Otherwise a text not wholly of the real
// form gives 6103 ("1E39x" gives 6103, not 6104), and so does a text whose prefix has no mantissa
// digit ("E400", ".E400"). A prefix that stops inside an exponent converts without the exponent
// ("1.5E+" is 1.5 there, so 6103).
//
// Examples: "1000", "1.0E3", "1e+03", "1D3", "1+3" -> 1000.0f; "2-3" -> 0.002f; "-0" -> -0.0f;
// "3.40282346E38" -> the largest single; "3.4028235E38" -> 6104; "1E309" -> 6102;
// "1E-50" -> 0.0f; "300.5K" -> 6103.
IoCondition convert_real(const char* text, size_t length, float& value);

// Converts the text before an asterisk (exactly its characters) to a repeat count: an optional
// sign, then decimal digits, or a base from 2 to 36 (empty or zero meaning 16), "#" and digits of
// that base. Returns none with `count` set, or the condition: 6101 (a character that is no digit of
// the base, or a negative count), 6302 (a second "#"), 6303 (a base outside 2 to 36), 6100 (above
// 2147483647), 6502 (zero). Character faults are found from the left; the magnitude is judged at
// the end, so "1x" is 6101 and "99999999999" 6100.
IoCondition read_repeat_count(const char* text, size_t length, std::uint32_t& count);

// One double step above the largest single. It lies far below the point where rounding to single
// overflows (the midpoint between the largest single and 2^128, bits 0x47EFFFFFF0000000), so a
// double that passes the test rounds to at most the largest single.
inline constexpr double kSingleRangeLimit = 0x1.fffffe0000001p127;
static_assert(std::bit_cast<std::uint64_t>(kSingleRangeLimit) == 0x47EFFFFFE0000001u);

// Steps 2 and 3 above for a text that scan_plain_value has taken whole (so it is of the real form
// and 6103 cannot apply): convert_real gives the same outcome and value for the same text.
inline IoCondition convert_plain_value(const PlainValue& plain, float& value) {
  double magnitude = 0.0;
  if (!decimal_to_double(plain.significand, plain.scale, magnitude)) {
    return IoCondition::beyond_double_range;
  }
  if (magnitude > kSingleRangeLimit) return IoCondition::beyond_single_range;
  // Ties to even, like every store of a real; magnitude <= kSingleRangeLimit keeps it finite.
  const float single = static_cast<float>(magnitude);
  value = plain.negative ? -single : single;
  return IoCondition::none;
}

}  // namespace quelvar
