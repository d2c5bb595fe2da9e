// The layout of the text summaries (a report's and a comparison's): numbered footnotes, a mark
// "[n]" where a figure is not available or carries a reason and the text once below, and the
// width of a cell in characters.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

namespace quelvar::report {

// Footnotes, numbered in order of first use; the same text keeps its number.
class Footnotes {
 public:
  std::string mark(const std::string& text) {
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i] == text) return fmt::format("[{}]", i + 1);
    }
    texts_.push_back(text);
    return fmt::format("[{}]", texts_.size());
  }
  const std::vector<std::string>& texts() const { return texts_; }
  std::string format() const {
    std::string out;
    for (std::size_t i = 0; i < texts_.size(); ++i)
      out += fmt::format("[{}] {}\n", i + 1, texts_[i]);
    return out;
  }

 private:
  std::vector<std::string> texts_;
};

// Columns are aligned by characters, not bytes ("\u00b1" is two bytes of UTF-8).
inline std::size_t display_width(const std::string& text) {
  std::size_t width = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

}  // namespace quelvar::report
