/*
 * Parses rows of temperature, applied field, internal field and moment into isotherms. A new
 * isotherm starts whenever the temperature differs from the row before, and isotherms of fewer
 * than two readings are dropped at the end.
 */
#include "report/inputs/isotherms_file.h"

#include "companion/plain_text.h"

namespace quelvar::report {

bool parse_isotherms_file(std::string_view text, std::vector<MeasuredIsotherm>* isotherms,
                          std::string* err) {
  isotherms->clear();
  companion::TextLines lines(text);
  std::string_view line;
  const auto refuse = [&](std::string_view why) {
    *err = "line " + std::to_string(lines.number()) + ": " + std::string(why);
    return false;
  };
  while (lines.next(&line)) {
    std::size_t at = 0;
    const std::string_view first = companion::next_word(line, at);
    // Blank lines, and lines whose first word begins with #, are skipped.
    if (first.empty() || first.front() == '#') continue;
    double values[4];
    bool numbers = companion::parse_double(first, &values[0]);
    for (int k = 1; k < 4; ++k) {
      numbers = numbers && companion::parse_double(companion::next_word(line, at), &values[k]);
    }
    if (!numbers || !companion::next_word(line, at).empty()) {
      return refuse("not four numbers (T, applied field, internal field, M)");
    }
    const auto [temperature, applied, internal, moment] = values;
    // The negated comparison also refuses a NaN temperature.
    if (!(temperature > 0.0)) return refuse("the temperature is not above 0 K");
    // Only consecutive rows are grouped: temperatures 5, 5, 10, 5 give three isotherms, and the
    // second 5 K group stands apart.
    if (isotherms->empty() || isotherms->back().temperature != temperature) {
      isotherms->push_back({temperature, {}, {}, {}});
    }
    MeasuredIsotherm& isotherm = isotherms->back();
    // The test is strict, so an applied field repeated within an isotherm is refused.
    if (!isotherm.applied_field.empty() && !(applied > isotherm.applied_field.back())) {
      return refuse("the applied field is not above the one before in its isotherm");
    }
    isotherm.applied_field.push_back(applied);
    isotherm.internal_field.push_back(internal);
    isotherm.moment.push_back(moment);
  }
  // One-reading isotherms are dropped silently; err is set only when none are left.
  std::erase_if(*isotherms,
                [](const MeasuredIsotherm& isotherm) { return isotherm.moment.size() < 2; });
  if (isotherms->empty()) {
    *err = "no isotherm of at least two readings";
    return false;
  }
  return true;
}

}  // namespace quelvar::report
