#include "companion/heat_capacity_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quelvar::companion {
namespace {

constexpr std::string_view kHeader = "# T (K)  C_p (J kg^-1 K^-1)  sigma (J kg^-1 K^-1)";

// The next blank-separated word of `line` from `at`, or an empty view at the end.
std::string_view next_word(std::string_view line, std::size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  const std::size_t begin = at;
  while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  return line.substr(begin, at - begin);
}

bool parse_double(std::string_view word, double* value) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
  return error == std::errc() && end == word.data() + word.size() && std::isfinite(*value);
}

}  // namespace

std::string format_heat_capacity_file(const std::vector<HeatCapacityPoint>& points,
                                      std::string_view origin) {
  std::string text(kHeader);
  if (!origin.empty()) text.append("  from ").append(origin);
  text.push_back('\n');
  char line[96];
  for (const HeatCapacityPoint& point : points) {
    const int length = std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", point.temperature,
                                     point.value, point.sigma);
    text.append(line, static_cast<std::size_t>(length));
  }
  return text;
}

bool parse_heat_capacity_file(std::string_view text, std::vector<HeatCapacityPoint>* points,
                              std::string* err) {
  points->clear();
  std::size_t line_number = 0, begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(begin, end - begin);
    begin = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++line_number;
    std::size_t at = 0;
    const std::string_view first = next_word(line, at);
    if (first.empty() || first.front() == '#') continue;
    HeatCapacityPoint point;
    const std::string_view value = next_word(line, at), sigma = next_word(line, at);
    if (!parse_double(first, &point.temperature) || !parse_double(value, &point.value) ||
        !parse_double(sigma, &point.sigma) || !next_word(line, at).empty()) {
      *err =
          "line " + std::to_string(line_number) + ": not three numbers (temperature, C_p, sigma)";
      return false;
    }
    const char* fault = nullptr;
    if (!(point.temperature > 0.0))
      fault = "the temperature is not above 0 K";
    else if (!points->empty() && !(point.temperature > points->back().temperature))
      fault = "the temperature is not above the one before";
    else if (!(point.value > 0.0))
      fault = "C_p is not above zero";
    else if (point.sigma < 0.0)
      fault = "sigma is negative";
    if (fault) {
      *err = "line " + std::to_string(line_number) + ": " + fault;
      return false;
    }
    points->push_back(point);
  }
  if (points->size() < 3) {
    *err = "fewer than 3 points";
    return false;
  }
  return true;
}

}  // namespace quelvar::companion
