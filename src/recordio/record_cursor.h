// The input side of a unit as reading statements see it: one cursor that hands out the bytes of
// the unit's records and owns the rules of record ends, buffer refills and the end of the file.
#pragma once

#include <cstddef>
#include <span>

#include "recordio/unit_file.h"
#include "runtime/conditions.h"

namespace quelvar {

// A record's data end at its first CR or LF; its terminator runs through the next LF.
inline constexpr unsigned char kCarriageReturn = 0x0D;
inline constexpr unsigned char kLineFeed = 0x0A;

// One reading statement's view of a connected unit. Records are recognised the same way by every
// reader:
// - A last record may lack its LF: the end of the file met after bytes of the current record
//   were consumed is that record's assumed line feed, not the end of the file, and the unit's
//   end-of-file flag is cleared again for the next statement.
// - Only the end of the file met at a record start is the end of the file; it leaves the unit's
//   end-of-file flag set, so that the next statement on the unit ends at once (after_end_of_file).
// - A statement starts as though at a record start, wherever the previous one left the unit (an
//   error leaves it inside a record); a fresh value passes over a record end like a blank, so this
//   only decides whether the end of the file there is the end of the file.
// Refills read at most 1024 bytes each (fetch_input); a failed read keeps nothing of that read.
class RecordCursor {
 public:
  enum class Next {
    byte,               // a byte is at the cursor, not yet consumed
    assumed_line_feed,  // the file ended inside a record: its line feed, not yet consumed
    end_of_file,        // the file has no bytes left at a record start
    read_failed,        // the platform's read failed
  };

  explicit RecordCursor(UnitConnection& unit) : unit_(unit) { begin_file_read(unit_); }

  // An earlier statement met the end of the file: this one ends at once (F6405).
  bool after_end_of_file() const { return unit_.end_reached; }

  // What comes next, refilling the buffer when it is used up; for `byte`, the byte is in `c`.
  // Asking again without consuming gives the same answer (an assumed line feed reads the
  // file's end once more).
  Next peek(unsigned char& c) {
    if (unit_.position == unit_.filled) return peek_after_refill(c);
    c = unit_.record_buffer[unit_.position];
    return Next::byte;
  }
  // The bytes from the cursor to the end of the buffer, after a peek that gave `byte`.
  std::span<const unsigned char> buffered() const {
    return {unit_.record_buffer + unit_.position, unit_.filled - unit_.position};
  }
  // Consumes `count` bytes of `buffered()`.
  void advance(size_t count = 1) {
    unit_.position += count;
    mid_record_ = true;
  }
  // Consumes the assumed line feed that `peek` reported: the cursor is at a record start.
  void take_assumed_line_feed() { mid_record_ = false; }

  // Direct access for scanning in place: the buffered bytes from the cursor are
  // [window_begin(), window_end()), possibly none (the next peek refills). A reader that has
  // scanned bytes consumes them with `consume_to` (the bytes before `place`, which must lie in the
  // window), or with `consume_record_end_to` when the last byte before `place` is the line feed
  // of a record's terminator (the cursor is then at a record start).
  const unsigned char* window_begin() const { return unit_.record_buffer + unit_.position; }
  const unsigned char* window_end() const { return unit_.record_buffer + unit_.filled; }
  // Just after the last line feed of the window's bytes (at or before window_end()): a line feed
  // lies at or after every place before it. Noted at each refill (fetch_input).
  const unsigned char* line_feed_limit() const {
    return unit_.record_buffer +
           (unit_.line_feed_end < unit_.filled ? unit_.line_feed_end : unit_.filled);
  }
  void consume_to(const unsigned char* place) {
    unit_.position = static_cast<size_t>(place - unit_.record_buffer);
    mid_record_ = true;
  }
  void consume_record_end_to(const unsigned char* place) {
    unit_.position = static_cast<size_t>(place - unit_.record_buffer);
    mid_record_ = false;
  }

  // Consumes the rest of the current record and its terminator, through the next line feed (or
  // the assumed one of a last record). Returns none, read_failed, or end_of_file when the file
  // ends at a record start. Scans the buffer with memchr: linear in the bytes skipped.
  IoCondition skip_rest_of_record();

 private:
  // `peek` at the end of the buffer.
  Next peek_after_refill(unsigned char& c);

  UnitConnection& unit_;
  // Bytes of the current record have been consumed since the last line feed.
  bool mid_record_ = false;
};

}  // namespace quelvar
