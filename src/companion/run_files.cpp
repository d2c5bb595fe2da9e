#include "companion/run_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "model/run_state.h"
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

std::string_view name_record_name(std::string_view record) {
  record = record.substr(0, std::min(record.size(), static_cast<std::size_t>(kNameLength)));
  while (!record.empty() && record.front() == ' ') record.remove_prefix(1);
  while (!record.empty() && record.back() == ' ') record.remove_suffix(1);
  return record;
}

std::string control_file_text(const ControlFile& control) {
  std::string text = engine_number(control.divisor);
  text += kRecordEnd;
  text += fmt::format("{} {} {}", engine_number(control.grid_start),
                      engine_number(control.grid_step), engine_number(control.grid_end));
  text += kRecordEnd;
  for (const ControlCurve& curve : control.curves) {
    text += fmt::format("{} {}", engine_number(curve.field), engine_number(curve.scale));
    text += kRecordEnd;
    text += curve.name;
    text += kRecordEnd;
  }
  return text;
}

}  // namespace quelvar::companion
