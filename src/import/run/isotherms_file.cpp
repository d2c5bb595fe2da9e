/*
 * Builds the text of isotherms.dat or isotherms_falling.dat: a first line naming the branch and
 * the origin, the correction, the column titles, then one line per reading.
 */
#include "import/run/isotherms_file.h"

#include "companion/plain_text.h"

namespace quelvar::importer {

std::string isotherms_file_text(const std::vector<IsothermReading>& readings,
                                std::string_view origin, std::string_view correction,
                                IsothermBranch branch) {
  std::string text =
      branch == IsothermBranch::rising
          ? "# isotherms, the rising-field branch of each, every reading used, from "
          : "# isotherms, the falling-field branch of each (listed with the field rising), every "
            "reading used, from ";
  text.append(origin).push_back('\n');
  text.append("# demagnetising correction: ").append(correction).push_back('\n');
  text.append(kIsothermsColumns).push_back('\n');
  for (const IsothermReading& reading : readings) {
    for (const double value :
         {reading.temperature, reading.applied_field, reading.internal_field, reading.moment}) {
      text.append(companion::shortest_number(value)).push_back(' ');
    }
    // The blank after each row's fourth number is overwritten with the line end, so each row holds
    // exactly three separating blanks.
    text.back() = '\n';
  }
  return text;
}

}  // namespace quelvar::importer
