// The engine's reading statements replayed on a file held in memory: free-format value statements
// and the 30-character text field, with the engine's record, retry and end-of-file rules.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "runtime/conditions.h"

namespace quelvar::report {

// How a statement ended: success, end of file, or the condition that stopped it.
struct StatementOutcome {
  IoCondition condition = IoCondition::none;  // none: success; end_of_file: no value left
  bool succeeded() const { return condition == IoCondition::none; }
  bool at_end() const {
    return condition == IoCondition::end_of_file ||
           condition == IoCondition::read_after_end_of_file;
  }
};

// One file as a unit of the engine reads it, statement after statement, from its first byte. The
// rules are the engine's own (its free-format reader and text-field reader), so that a value
// found here is the value the engine stores, bit for bit, and a file the engine passes over in
// part (words, retried values, a 51st point) is passed over here the same way:
// - a record's data end at its first CR or LF, its terminator runs through the next LF, and a last
//   record without LF reads as though it had one;
// - values are separated by blanks, tabs, commas and record ends; a slash ends a statement; r*v
//   repeats v; empty values leave their target as it was; what is left of the last record a
//   statement took from is skipped;
// - after an error the file stands just after the failing value, so that the same statement
//   executed again resumes there; after the end of the file every statement ends at once.
// Values are converted by the engine's own conversion (decimal to double with ties away from
// zero, then to single). Keeps a view of the bytes, which must outlive it; allocates nothing but
// the text fields it returns.
class EngineFileReader {
 public:
  explicit EngineFileReader(std::string_view bytes) : bytes_(bytes) {}

  // One free-format statement over `targets`, assigned in order as the engine assigns them (an
  // empty value, or a target after a slash, keeps its value; on failure the target being served
  // and later ones keep theirs). `assigned[i]` (when given, as long as targets) tells which
  // targets this statement assigned.
  StatementOutcome read_values(std::span<float* const> targets, std::span<bool> assigned = {});

  // The "(A30)" text statement: at most the first 30 bytes of the next record, blank-padded; the
  // rest of the record is skipped.
  StatementOutcome read_text_field(std::string& field);

  // The 1-based record (line) that holds the next unread byte, for messages.
  std::size_t record_number() const;

 private:
  friend class ValueCollector;
  enum class Next { byte, assumed_line_feed, end_of_file };

  Next peek(unsigned char& c);
  void advance(std::size_t count = 1) {
    position_ += count;
    mid_record_ = true;
  }
  void take_assumed_line_feed() { mid_record_ = false; }
  // Through the next LF (or the assumed one of a last record); false at the end of the file met
  // at a record start.
  bool skip_rest_of_record();

  std::string_view bytes_;
  std::size_t position_ = 0;
  bool end_reached_ = false;  // a statement met the end of the file at a record start
  bool mid_record_ = false;   // bytes of the current record consumed in this statement
};

// The width of the engine's text fields (file names, curve headers).
inline constexpr std::size_t kTextFieldWidth = 30;

}  // namespace quelvar::report
