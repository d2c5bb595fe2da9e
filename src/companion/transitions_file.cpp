/*
 * Writes and reads transitions.dat. format_transitions_file writes the header line with the origin
 * after it, then each run curve and then each other-direction curve, all through append_line.
 * parse_transitions_file splits each line that is not a comment into words, checks the word count,
 * the direction and the numbers, and files the line with the run's curves or with the other
 * direction's lines. Both functions use the same word order: field, yes or no, five numbers or
 * dashes, curve file, and an optional direction. The parser also requires every other-direction
 * line to come after all run curves and to differ from them in direction.
 */
#include "companion/transitions_file.h"

#include <array>

#include "companion/plain_text.h"

namespace quelvar::companion {
namespace {

constexpr std::string_view kHeader =
    "# field (T)  found  T_t (K)  sigma (K)  dM (A m^2 kg^-1)  sigma (A m^2 kg^-1)  interval (K)  "
    "curve";
constexpr std::size_t kWords = 8;

std::string number(double value) { return shortest_number(value); }

void append_line(const CurveTransition& curve, std::string& text) {
  text += number(curve.field);
  if (curve.jump) {
    const MomentJump& jump = *curve.jump;
    text += " yes " + number(jump.temperature) + ' ' + number(jump.temperature_sigma) + ' ' +
            number(jump.dm) + ' ' + number(jump.dm_sigma) + ' ' + number(jump.interval);
  } else {
    // A curve without a jump still writes five words, all dashes, so each line keeps the same word
    // positions that the parser reads by index.
    text += " no - - - - -";
  }
  text += ' ' + curve.curve;
  // An unstated direction writes no ninth word, and the parser reads a line of eight words back as
  // unstated.
  if (curve.direction != SweepDirection::unstated) {
    text.append(" ").append(sweep_direction_name(curve.direction));
  }
  text += '\n';
}

}  // namespace

std::string_view sweep_direction_name(SweepDirection direction) {
  switch (direction) {
    case SweepDirection::warming:
      return "warming";
    case SweepDirection::cooling:
      return "cooling";
    case SweepDirection::unstated:
      break;
  }
  return "";
}

std::string format_transitions_file(const std::vector<CurveTransition>& curves,
                                    std::string_view origin,
                                    const std::vector<CurveTransition>& other_direction) {
  std::string text(kHeader);
  // The header starts with '#', so the parser skips it whatever the origin says.
  if (!origin.empty()) text.append("; ").append(origin);
  text.push_back('\n');
  for (const CurveTransition& curve : curves) append_line(curve, text);
  for (const CurveTransition& curve : other_direction) append_line(curve, text);
  return text;
}

bool parse_transitions_file(std::string_view text, std::vector<CurveTransition>* curves,
                            std::string* err, std::vector<CurveTransition>* other_direction) {
  curves->clear();
  if (other_direction != nullptr) other_direction->clear();
  bool other_direction_begun = false;
  TextLines lines(text);
  std::string_view line;
  while (lines.next(&line)) {
    const std::size_t line_number = lines.number();
    // There are two spare slots because the loop keeps reading until it has ten words, so a line
    // that is too long is caught as the wrong count without reading the rest of it.
    std::array<std::string_view, kWords + 2> words{};
    std::size_t count = 0;
    for (std::size_t at = 0; count <= kWords + 1;) {
      const std::string_view word = next_word(line, at);
      if (word.empty()) break;
      words[count++] = word;
    }
    // Blank lines and lines whose first word starts with '#' are skipped, such as the header and
    // the run binding.
    if (count == 0 || words[0].front() == '#') continue;
    const auto fail = [&](const char* why) {
      *err = "line " + std::to_string(line_number) + ": " + why;
      return false;
    };
    if (count != kWords && count != kWords + 1) {
      return fail(
          "not eight or nine words (field, found, T_t, sigma, dM, sigma, interval, curve file, "
          "direction)");
    }
    CurveTransition curve;
    curve.curve = std::string(words[7]);
    if (count == kWords + 1) {
      if (words[8] == sweep_direction_name(SweepDirection::warming)) {
        curve.direction = SweepDirection::warming;
      } else if (words[8] == sweep_direction_name(SweepDirection::cooling)) {
        curve.direction = SweepDirection::cooling;
      } else {
        return fail("the ninth word is neither warming nor cooling");
      }
    }
    const bool other = curve.curve == kNoCurveFile;
    if (other) {
      if (curve.direction == SweepDirection::unstated) {
        return fail("a line without a curve file does not say its direction");
      }
      // Only the curves read so far are compared, but a run curve may not follow an
      // other-direction line, so all run curves have been seen by then. For example, warming run
      // curves with a cooling line pass, and a warming line fails.
      for (const CurveTransition& run_curve : *curves) {
        if (run_curve.direction == curve.direction) {
          return fail("a line without a curve file is of the run's own direction");
        }
      }
      other_direction_begun = true;
    } else if (other_direction_begun) {
      return fail("a curve of the run after the other direction's lines");
    }
    if (!parse_double(words[0], &curve.field) || curve.field < 0.0) {
      return fail("the field is not a number of tesla at or above 0");
    }
    if (words[1] == "no") {
      for (std::size_t w = 2; w < 7; ++w) {
        if (words[w] != "-") return fail("a curve without a jump has \"-\" for its five numbers");
      }
    } else if (words[1] == "yes") {
      MomentJump jump;
      if (!parse_double(words[2], &jump.temperature) ||
          !parse_double(words[3], &jump.temperature_sigma) || !parse_double(words[4], &jump.dm) ||
          !parse_double(words[5], &jump.dm_sigma) || !parse_double(words[6], &jump.interval)) {
        return fail("T_t, its sigma, dM, its sigma and the interval are not five finite numbers");
      }
      if (!(jump.temperature > 0.0)) return fail("T_t is not above 0 K");
      if (jump.temperature_sigma < 0.0 || jump.dm_sigma < 0.0) return fail("a sigma is negative");
      if (jump.interval < 0.0) return fail("the interval is negative");
      curve.jump = jump;
    } else {
      return fail("the second word is neither yes nor no");
    }
    if (!other) {
      curves->push_back(std::move(curve));
    } else if (other_direction != nullptr) {
      other_direction->push_back(std::move(curve));
    }
  }
  // A file that holds only comments or only other-direction lines gives no curve and fails.
  if (curves->empty()) {
    *err = "no curve";
    return false;
  }
  return true;
}

}  // namespace quelvar::companion
