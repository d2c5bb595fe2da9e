#include "recordio/text_field_reader.h"

#include <cstring>

#include "recordio/record_cursor.h"
#include "recordio/units.h"

namespace quelvar {

ReadOutcome read_text_field(int unit, char (&target)[kTextFieldWidth]) {
  // The program's text statements take over neither end of file nor errors.
  constexpr ConditionHandling kHandling = ConditionHandling::report_all;
  UnitConnection* connection = connected_unit(unit);
  if (connection == nullptr) {
    return raise_io_condition(IoCondition::end_of_file, ErrorLabel::READ, {}, kHandling);
  }
  const auto fail = [&](IoCondition condition) {
    return raise_io_condition(condition, ErrorLabel::READ, connection->name_text(), kHandling);
  };
  RecordCursor cursor(*connection);
  if (cursor.after_end_of_file()) return fail(IoCondition::read_after_end_of_file);

  // Step 1: up to 30 bytes; a record end stops the field and stays unread. The field is
  // assembled aside so that a failed statement leaves the target as it was.
  char field[kTextFieldWidth];
  size_t count = 0;
  bool record_ended_by_file_end = false;
  while (count < kTextFieldWidth) {
    unsigned char c = 0;
    const RecordCursor::Next next = cursor.peek(c);
    if (next == RecordCursor::Next::read_failed) return fail(IoCondition::read_failed);
    if (next == RecordCursor::Next::end_of_file) return fail(IoCondition::end_of_file);
    if (next == RecordCursor::Next::assumed_line_feed) {
      cursor.take_assumed_line_feed();
      record_ended_by_file_end = true;
      break;
    }
    if (c == kCarriageReturn || c == kLineFeed) break;
    field[count++] = static_cast<char>(c);
    cursor.advance();
  }

  // Step 2: the rest of the record goes, through its terminator.
  if (!record_ended_by_file_end && cursor.skip_rest_of_record() == IoCondition::read_failed) {
    return fail(IoCondition::read_failed);
  }

  // Step 3: blank padding.
  std::memcpy(target, field, count);
  std::memset(target + count, ' ', kTextFieldWidth - count);
  return kReadSuccess;
}

}  // namespace quelvar
