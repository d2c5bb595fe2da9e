// The small text files the companions write for each other (heat_capacity.dat, transitions.dat):
// lines end in LF, CR LF or a lone CR; words are separated by blanks or tabs; numbers are written
// in the shortest form that reads back as the same double and read with std::from_chars, finite
// ones only.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace quelvar::companion {

class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  // The next line without its end; false at the end of the text.
  bool next(std::string_view* line) {
    if (begin_ >= text_.size()) return false;
    std::size_t end = text_.find_first_of("\r\n", begin_);
    if (end == std::string_view::npos) end = text_.size();
    *line = text_.substr(begin_, end - begin_);
    begin_ = end + (text_.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++number_;
    return true;
  }
  // The 1-based number of the line `next` gave last.
  std::size_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t begin_ = 0, number_ = 0;
};

// The next word of `line` from `at` (moved past it), or an empty view at the line's end.
inline std::string_view next_word(std::string_view line, std::size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  const std::size_t begin = at;
  while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  return line.substr(begin, at - begin);
}

// The whole word as a finite double.
inline bool parse_double(std::string_view word, double* value) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
  return error == std::errc() && end == word.data() + word.size() && std::isfinite(*value);
}

// The shortest text that reads back as the same double, the same on every system.
inline std::string shortest_number(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace quelvar::companion
