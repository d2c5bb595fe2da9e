// The one way an import is refused: a message that says what was wrong and what to do, and
// whether the user asked for something impossible (usage, exit 2) or the data are unusable (exit
// 1).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "companion/byte_text.h"

namespace quelvar::importer {

enum class FailureKind { usage = 2, data = 1 };

// `text` as a person is shown it (companion/byte_text.h): messages and the summary quote bytes of
// the files read (column titles, header values) and paths, and a NUL would end them where they
// are printed as C strings; a byte that is not UTF-8 is shown as \xNN.
inline std::string shown(std::string_view text) { return companion::visible_text(text); }

class ImportFailure : public std::runtime_error {
 public:
  ImportFailure(FailureKind kind, const std::string& message)
      : std::runtime_error(shown(message)), kind_(kind) {}
  FailureKind kind() const { return kind_; }
  int exit_status() const { return static_cast<int>(kind_); }

 private:
  FailureKind kind_;
};

[[noreturn]] inline void fail_usage(const std::string& message) {
  throw ImportFailure(FailureKind::usage, message);
}
[[noreturn]] inline void fail_data(const std::string& message) {
  throw ImportFailure(FailureKind::data, message);
}

}  // namespace quelvar::importer
