// The input side of a unit as reading statements see it: one cursor that hands out the bytes of
// records and owns the rules of record ends, buffer refills and the end of the file, over a source
// of records: a connected unit's file, or bytes held in memory.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "recordio/unit_file.h"
#include "runtime/conditions.h"

namespace quelvar {

// A record's data end at its first CR or LF; its terminator runs through the next LF.
inline constexpr unsigned char kCarriageReturn = 0x0D;
inline constexpr unsigned char kLineFeed = 0x0A;

// Bytes held in memory, read as the records of a file: the whole text is the buffer from the
// start, and the end of the text is the end of the file. A statement over it reads exactly what a
// statement over a unit on a file of these bytes reads (the tests hold the two to each other), but
// it has no system call that could fail, and its callers hand every condition back as a value:
// nothing is reported and nothing ends the process. Keeps a view of the text, which must outlive
// it. The members are those of UnitConnection that the cursor uses, with the same meaning.
struct MemoryRecords {
  explicit MemoryRecords(std::string_view text)
      : record_buffer(reinterpret_cast<const unsigned char*>(text.data())),
        filled(text.size()),
        // rfind gives npos for a text without LF, and npos + 1 is 0: no line feed ahead.
        line_feed_end(text.rfind('\n') + 1) {}

  const unsigned char* record_buffer;
  size_t position = 0;  // index of the next byte of the text
  size_t filled;
  size_t line_feed_end;      // index after the text's last LF, 0 if none
  bool end_reached = false;  // a statement met the end of the text at a record start
};

// The memory source's side of the cursor's calls: nothing to prepare, and every byte is in the
// buffer from the start, so a refill meets the end of the file.
inline void begin_file_read(MemoryRecords&) {}
inline FetchStatus fetch_input(MemoryRecords& records) {
  records.end_reached = true;
  return FetchStatus::end_of_file;
}

// One reading statement's view of a source of records (UnitConnection or MemoryRecords): its
// buffer (record_buffer, position, filled, line_feed_end), its end-of-file flag (end_reached) and
// its begin_file_read and fetch_input. Records are recognised the same way by every reader:
// - A last record may lack its LF: the end of the file met after bytes of the current record
//   were consumed is that record's assumed line feed, not the end of the file, and the source's
//   end-of-file flag is cleared again for the next statement.
// - Only the end of the file met at a record start is the end of the file; it leaves the source's
//   end-of-file flag set, so that the next statement on it ends at once (after_end_of_file).
// - A statement starts as though at a record start, wherever the previous one left the source (an
//   error leaves it inside a record); a fresh value passes over a record end like a blank, so this
//   only decides whether the end of the file there is the end of the file.
// A unit's refills read at most 1024 bytes each (fetch_input); a failed read keeps nothing of
// that read.
template <class Records>
class RecordCursor {
 public:
  enum class Next {
    byte,               // a byte is at the cursor, not yet consumed
    assumed_line_feed,  // the file ended inside a record: its line feed, not yet consumed
    end_of_file,        // the file has no bytes left at a record start
    read_failed,        // the platform's read failed
  };

  explicit RecordCursor(Records& source) : source_(source) { begin_file_read(source_); }

  // An earlier statement met the end of the file: this one ends at once (F6405).
  bool after_end_of_file() const { return source_.end_reached; }

  // What comes next, refilling the buffer when it is used up; for `byte`, the byte is in `c`.
  // Asking again without consuming gives the same answer (an assumed line feed reads the
  // file's end once more).
  Next peek(unsigned char& c) {
    if (source_.position == source_.filled) return peek_after_refill(c);
    c = source_.record_buffer[source_.position];
    return Next::byte;
  }
  // The bytes from the cursor to the end of the buffer, after a peek that gave `byte`.
  std::span<const unsigned char> buffered() const {
    return {source_.record_buffer + source_.position, source_.filled - source_.position};
  }
  // Consumes `count` bytes of `buffered()`.
  void advance(size_t count = 1) {
    source_.position += count;
    mid_record_ = true;
  }
  // Consumes the assumed line feed that `peek` reported: the cursor is at a record start.
  void take_assumed_line_feed() { mid_record_ = false; }

  // Direct access for scanning in place: the buffered bytes from the cursor are
  // [window_begin(), window_end()), possibly none (the next peek refills). A reader that has
  // scanned bytes consumes them with `consume_to` (the bytes before `place`, which must lie in the
  // window), or with `consume_record_end_to` when the last byte before `place` is the line feed
  // of a record's terminator (the cursor is then at a record start).
  const unsigned char* window_begin() const { return source_.record_buffer + source_.position; }
  const unsigned char* window_end() const { return source_.record_buffer + source_.filled; }
  // Just after the last line feed of the window's bytes (at or before window_end()): a line feed
  // lies at or after every place before it. Noted at each refill (fetch_input).
  const unsigned char* line_feed_limit() const {
    return source_.record_buffer +
           (source_.line_feed_end < source_.filled ? source_.line_feed_end : source_.filled);
  }
  void consume_to(const unsigned char* place) {
    source_.position = static_cast<size_t>(place - source_.record_buffer);
    mid_record_ = true;
  }
  void consume_record_end_to(const unsigned char* place) {
    source_.position = static_cast<size_t>(place - source_.record_buffer);
    mid_record_ = false;
  }

  // Consumes the rest of the current record and its terminator, through the next line feed (or
  // the assumed one of a last record). Returns none, read_failed, or end_of_file when the file
  // ends at a record start. Scans the buffer with memchr: linear in the bytes skipped.
  IoCondition skip_rest_of_record();

 private:
  // `peek` at the end of the buffer.
  Next peek_after_refill(unsigned char& c);

  Records& source_;
  // Bytes of the current record have been consumed since the last line feed.
  bool mid_record_ = false;
};

// Both sources' cursors are made once, in record_cursor.cpp.
extern template class RecordCursor<UnitConnection>;
extern template class RecordCursor<MemoryRecords>;

}  // namespace quelvar
