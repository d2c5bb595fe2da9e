/*
 * Turns heat capacity points into the plain text of heat_capacity.dat and back.
 * format_heat_capacity_file writes the header, with an optional origin, and then one line of three
 * numbers per point. parse_heat_capacity_file skips blank lines and lines starting with '#', so a
 * "# run" line placed after the header passes through it, and it checks each point against the one
 * read before it.
 */
#include "companion/heat_capacity_file.h"

#include "companion/plain_text.h"

namespace quelvar::companion {
namespace {

constexpr std::string_view kHeader = "# T (K)  C_p (J kg^-1 K^-1)  sigma (J kg^-1 K^-1)";

}  // namespace

std::string format_heat_capacity_file(const std::vector<HeatCapacityPoint>& points,
                                      std::string_view origin) {
  std::string text(kHeader);
  // An empty origin leaves the header line as kHeader alone.
  if (!origin.empty()) text.append("  from ").append(origin);
  text.push_back('\n');
  // Each number in its shortest form that reads back as the same double.
  for (const HeatCapacityPoint& point : points) {
    for (const double value : {point.temperature, point.value, point.sigma}) {
      text.append(shortest_number(value)).push_back(' ');
    }
    // Turns the blank after sigma into the line end, so the point (300, 450.5, 0) becomes "300
    // 450.5 0\n".
    text.back() = '\n';
  }
  return text;
}

bool parse_heat_capacity_file(std::string_view text, std::vector<HeatCapacityPoint>* points,
                              std::string* err) {
  // Cleared first; after a refusal it still holds the points accepted before the faulty line.
  points->clear();
  TextLines lines(text);
  std::string_view line;
  while (lines.next(&line)) {
    const std::size_t line_number = lines.number();
    std::size_t at = 0;
    const std::string_view first = next_word(line, at);
    if (first.empty() || first.front() == '#') continue;
    HeatCapacityPoint point;
    const std::string_view value = next_word(line, at), sigma = next_word(line, at);
    // A missing word comes back as an empty view, which parse_double refuses, and a fourth word is
    // refused too, so only lines of exactly three numbers pass.
    if (!parse_double(first, &point.temperature) || !parse_double(value, &point.value) ||
        !parse_double(sigma, &point.sigma) || !next_word(line, at).empty()) {
      *err =
          "line " + std::to_string(line_number) + ": not three numbers (temperature, C_p, sigma)";
      return false;
    }
    const char* fault = nullptr;
    // The checks run in this order, so only the first fault is reported. Temperatures must rise
    // strictly, so a repeated temperature is refused.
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
