/*
 * Defines the cursor's two out-of-line steps, the refill behind peek and the skip through a
 * record's line feed, and makes the cursor for both sources here.
 */
#include "recordio/record_cursor.h"

#include <cstring>

namespace quelvar {

template <class Records>
typename RecordCursor<Records>::Next RecordCursor<Records>::peek_after_refill(unsigned char& c) {
  switch (fetch_input(source_)) {
    case FetchStatus::read_failed:
      return Next::read_failed;
    case FetchStatus::end_of_file:
      if (!mid_record_) return Next::end_of_file;
      // fetch_input set the flag, but a file ending inside a record only ends that record, so the
      // next statement must not stop at once.
      source_.end_reached = false;
      return Next::assumed_line_feed;
    case FetchStatus::bytes_available:
      break;
  }
  c = source_.record_buffer[source_.position];
  return Next::byte;
}

template <class Records>
IoCondition RecordCursor<Records>::skip_rest_of_record() {
  for (;;) {
    unsigned char c = 0;
    switch (peek(c)) {
      case Next::read_failed:
        return IoCondition::read_failed;
      case Next::end_of_file:
        return IoCondition::end_of_file;
      case Next::assumed_line_feed:
        take_assumed_line_feed();
        return IoCondition::none;
      case Next::byte:
        break;
    }
    const std::span<const unsigned char> bytes = buffered();
    const void* line_feed = std::memchr(bytes.data(), kLineFeed, bytes.size());
    if (line_feed != nullptr) {
      // The +1 takes the LF itself, leaving the cursor at a record start.
      advance(static_cast<size_t>(static_cast<const unsigned char*>(line_feed) - bytes.data()) + 1);
      mid_record_ = false;
      return IoCondition::none;
    }
    // No LF buffered: all bytes go and the next peek refills; an end of file met then counts as
    // the assumed line feed.
    advance(bytes.size());
  }
}

template class RecordCursor<UnitConnection>;
template class RecordCursor<MemoryRecords>;

}  // namespace quelvar
