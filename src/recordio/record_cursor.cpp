#include "recordio/record_cursor.h"

#include <cstring>

namespace quelvar {

RecordCursor::Next RecordCursor::peek(unsigned char& c) {
  if (unit_.position == unit_.filled) {
    switch (fetch_input(unit_)) {
      case FetchStatus::read_failed:
        return Next::read_failed;
      case FetchStatus::end_of_file:
        if (!mid_record_) return Next::end_of_file;
        unit_.end_reached = false;
        return Next::assumed_line_feed;
      case FetchStatus::bytes_available:
        break;
    }
  }
  c = unit_.record_buffer[unit_.position];
  return Next::byte;
}

IoCondition RecordCursor::skip_rest_of_record() {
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
      advance(static_cast<size_t>(static_cast<const unsigned char*>(line_feed) - bytes.data()) + 1);
      mid_record_ = false;
      return IoCondition::none;
    }
    advance(bytes.size());
  }
}

}  // namespace quelvar
