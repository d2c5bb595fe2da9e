#include "recordio/value_conversion.h"

namespace quelvar {
namespace {

// The digit value of a repeat-count character in bases up to 36, or 36 for anything else.
unsigned radix_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
  return 36;
}

}  // namespace

IoCondition convert_real(const char* text, size_t length, float& value) {
  const ScannedValue scanned = scan_value_text(text, length);
  if (!scanned.has_number) return IoCondition::not_real_form;
  double magnitude = 0.0;
  if (!decimal_to_double(scanned.significand_high, scanned.significand_low, scanned.scale,
                         magnitude)) {
    return IoCondition::beyond_double_range;
  }
  if (!scanned.well_formed) return IoCondition::not_real_form;
  if (magnitude > kSingleRangeLimit) return IoCondition::beyond_single_range;
  // Ties to even, like every store of a real; magnitude <= kSingleRangeLimit keeps it finite.
  const float single = static_cast<float>(magnitude);
  value = scanned.negative ? -single : single;
  return IoCondition::none;
}

IoCondition read_repeat_count(const char* text, size_t length, std::uint32_t& count) {
  constexpr std::uint64_t kLargestCount = 2147483647;
  // Saturating the accumulation above the largest count keeps it exact for every decision.
  constexpr std::uint64_t kSaturated = kLargestCount + 1;
  size_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t base = 10;
  bool radix = false;
  std::uint64_t magnitude = 0;
  for (; i < length; ++i) {
    if (text[i] == '#') {
      if (radix) return IoCondition::second_radix_mark;
      base = magnitude == 0 ? 16 : magnitude;
      if (base < 2 || base > 36) return IoCondition::radix_out_of_range;
      radix = true;
      magnitude = 0;
      continue;
    }
    const unsigned digit = radix_digit_value(text[i]);
    if (digit >= base) return IoCondition::repeat_count_not_whole;
    magnitude = magnitude * base + digit;
    if (magnitude > kSaturated) magnitude = kSaturated;
  }
  if (magnitude > kLargestCount) return IoCondition::repeat_count_too_large;
  // A negative count has no meaning: rather than spread one value over every remaining target
  // (its unsigned reading), it is a malformed count like any other.
  if (negative && magnitude != 0) return IoCondition::repeat_count_not_whole;
  if (magnitude == 0) return IoCondition::zero_repeat_count;
  count = static_cast<std::uint32_t>(magnitude);
  return IoCondition::none;
}

}  // namespace quelvar
