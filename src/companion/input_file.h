// Reading a text file whole, within limits, for the companion programs: a file larger than any
// input of its kind can be, or with a line longer than any of its records, is refused at once (by
// its size when the system knows it, else as soon as the bytes read pass a limit), so that memory
// stays bounded whatever the path names (/dev/zero, a sparse file of gigabytes, a FIFO).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelvar::companion {

struct TextLimits {
  std::size_t max_bytes = 0;  // of the whole file
  std::size_t max_line = 0;   // of one line, without its end (LF, CR LF or a lone CR)
  // Why the limits are what they are, for messages: "a table of quelvar is at most ...".
  const char* reason = "";
};

// Follows a text chunk by chunk and tells when it passes its limits. Lines are counted as the
// readers count them: LF, CR LF and a lone CR each end one.
class TextLimitCheck {
 public:
  explicit TextLimitCheck(const TextLimits& limits) : limits_(limits) {}
  // False once the text so far passes a limit; `err` then says which ("more than N bytes", "line
  // L is longer than N bytes") and why the limit is what it is.
  bool add(std::string_view chunk, std::string* err);
  // Whether the whole of `text` is within `limits` (the same verdict and message as add()).
  static bool check(std::string_view text, const TextLimits& limits, std::string* err);
  // The line the text has reached (1-based): after a failure, the line where a limit was passed.
  std::size_t line() const { return line_; }

 private:
  TextLimits limits_;
  std::size_t total_ = 0;
  std::size_t line_ = 1;
  std::size_t line_length_ = 0;
  bool after_carriage_return_ = false;
};

// Reads the file at `path` whole into `bytes`, within `limits`. On failure `err` holds the
// reason (the system's message, or the limit passed), without the path.
bool read_text_file(const std::string& path, const TextLimits& limits, std::string* bytes,
                    std::string* err);

}  // namespace quelvar::companion
