// The JSON forms every JSON output of the report shares.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

namespace quelvar::report {

// A number, or null when it is not available.
inline nlohmann::json optional_number(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace quelvar::report
