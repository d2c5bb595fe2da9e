#include "recordio/value_conversion.h"

namespace quelvar {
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

}  // namespace quelvar
