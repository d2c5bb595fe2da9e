#include "recordio/text_field_reader.h"

#include <cstring>

#include "recordio/record_cursor.h"
#include "recordio/units.h"

namespace quelvar {
namespace {

// Executes the statement over `cursor`: none, or the condition that ended it.
template <class Records>
IoCondition execute_statement(RecordCursor<Records>& cursor, char (&target)[kTextFieldWidth]) {
  using Next = typename RecordCursor<Records>::Next;
  if (cursor.after_end_of_file()) return IoCondition::read_after_end_of_file;

  // Step 1: up to 30 bytes; a record end stops the field and stays unread. The field is
  // assembled aside so that a failed statement leaves the target as it was.
  char field[kTextFieldWidth];
  size_t count = 0;
  bool record_ended_by_file_end = false;
  while (count < kTextFieldWidth) {
    unsigned char c = 0;
    const Next next = cursor.peek(c);
    if (next == Next::read_failed) return IoCondition::read_failed;
    if (next == Next::end_of_file) return IoCondition::end_of_file;
    if (next == Next::assumed_line_feed) {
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
    return IoCondition::read_failed;
  }

  // Step 3: blank padding.
  std::memcpy(target, field, count);
  std::memset(target + count, ' ', kTextFieldWidth - count);
  return IoCondition::none;
}

}  // namespace

ReadOutcome read_text_field(int unit, char (&target)[kTextFieldWidth]) {
  // The program's text statements take over neither end of file nor errors.
  constexpr ConditionHandling kHandling = ConditionHandling::report_all;
  UnitConnection* connection = connected_unit(unit);
  if (connection == nullptr) {
    return raise_io_condition(IoCondition::end_of_file, ErrorLabel::READ, {}, kHandling);
  }
  RecordCursor cursor(*connection);
  const IoCondition status = execute_statement(cursor, target);
  if (status == IoCondition::none) return kReadSuccess;
  return raise_io_condition(status, ErrorLabel::READ, connection->name_text(), kHandling);
}

IoCondition read_text_field(MemoryRecords& records, char (&target)[kTextFieldWidth]) {
  RecordCursor cursor(records);
  return execute_statement(cursor, target);
}

}  // namespace quelvar
