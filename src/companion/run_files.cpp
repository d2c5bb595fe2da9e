#include "companion/run_files.h"

#include <fmt/format.h>

#include <bit>
#include <cstdint>

#include "recordio/file_names.h"
#include "recordio/value_conversion.h"

namespace quelvar::companion {

std::string engine_number(float value) {
  // Step 1: the shortest text that rounds to `value` directly. The engine rounds the text to a
  // double first (ties away from zero) and that to single (ties to even); where the shortest text
  // lies within half a double step of a midpoint between two singles, or beyond the largest
  // single's limit, the second rounding can leave `value`. Step 2: then more digits, which move
  // the text toward `value` itself; 17 significant digits are within a double step of it.
  std::string text = fmt::format("{}", value);
  for (int digits = 9; digits <= 17; ++digits) {
    float back = 0;
    if (convert_real(text.data(), text.size(), back) == IoCondition::none &&
        std::bit_cast<std::uint32_t>(back) == std::bit_cast<std::uint32_t>(value)) {
      return text;
    }
    text = fmt::format("{:.{}e}", value, digits - 1);
  }
  return text;
}

bool names_a_device(std::string_view name) {
  const FileName trimmed = trimmed_name(name);
  return equals_ignoring_case(trimmed.view(), "USER") || device_named(trimmed.view()) != nullptr;
}

}  // namespace quelvar::companion
