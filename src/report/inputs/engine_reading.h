// The engine's reading statements on a file held in memory: its own free-format and text-field
// statements (recordio/) over the file's bytes, with every condition handed back as a value.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "recordio/free_format_reader.h"
#include "recordio/record_cursor.h"
#include "recordio/text_field_reader.h"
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

// One file as a unit of the engine reads it, statement after statement, from its first byte: the
// statements are the engine's own, run over the bytes in memory (MemoryRecords), so a value found
// here is the value the engine stores, bit for bit, and a file the engine passes over in part
// (words, retried values, a 51st point) is passed over here the same way. Keeps a view of the
// bytes, which must outlive it; allocates nothing but the text fields it returns.
class EngineFileReader {
 public:
  explicit EngineFileReader(std::string_view bytes) : bytes_(bytes), records_(bytes) {}

  // One free-format statement over `targets`, assigned in order as the engine assigns them (an
  // empty value, or a target after a slash, keeps its value; on failure the target being served
  // and later ones keep theirs). `assigned[i]` (when given, as long as targets) tells which
  // targets this statement assigned.
  StatementOutcome read_values(std::span<float* const> targets, std::span<bool> assigned = {}) {
    return {read_free_format(records_, targets, assigned)};
  }

  // The "(A30)" text statement: at most the first 30 bytes of the next record, blank-padded; the
  // rest of the record is skipped.
  StatementOutcome read_text_field(std::string& field);

  // The 1-based record (line) that holds the next unread byte, for messages.
  std::size_t record_number() const;

 private:
  std::string_view bytes_;
  MemoryRecords records_;
};

}  // namespace quelvar::report
