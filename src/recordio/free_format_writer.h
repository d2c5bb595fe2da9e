// The free-format record writer: console records of integers (11 columns), reals (15 columns, fixed
// or exponent form, 7 significant digits) and texts, with a room of 79 columns and continuation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "recordio/console_unit.h"
#include "recordio/digit_spelling.h"

namespace quelvar {

inline constexpr size_t kMaxIntegerText = 11;  // "-2147483648"
inline constexpr size_t kMaxRealText = 15;     // "-1234567.000000"

// Item columns of one console record; the carriage-control blank is not counted.
inline constexpr int kFreeFormatRoom = 79;
inline constexpr int kIntegerFieldWidth = 11;
inline constexpr int kRealFieldWidth = 15;

// Blanks owed to the record being written, shared by both writers: the free-format writer sets
// it at the start of each of its statements, the layout-driven writer carries it across "$".
// It is 0 at the start of the run.
inline int& owed_blanks() {
  static constinit int count = 0;
  return count;
}

// Writes the text into `out` and returns its length. Never a "+"; integer_text(0) is "0".
size_t integer_text(std::int32_t value, char (&out)[kMaxIntegerText]);

// Seven significant digits, halves away from zero on the value's 17 decimal digits:
//   305.0 -> "305.000000", 300.123456 -> "300.123400" (fixed form for 1 <= |x| < 10^7),
//   0.5 -> "5.000000E-01", 12345678.0 -> "1.234568E+07", -0.0 -> "0.000000E+00".
// Infinities and NaN (which the program never writes) are "Infinity", "-Infinity" and "NaN".
// At most 15 characters: the fixed form's integer part has at most 7 digits, since a carry
// into an 8th would need a value of at least 9999999.5, and floats there are whole numbers.
size_t real_free_text(float value, char (&out)[kMaxRealText]);

// The same texts, laid out so that they end just before `end`, with blanks in the 16 bytes before
// them (so that a field's justification comes with its text); each returns where its text
// begins. `end` needs 32 writable bytes before it and 8 after it (scratch that may be touched).
char* integer_text_before(char* end, std::int32_t value);
char* real_free_text_before(char* end, float value);

// The texts as the writer places them into a field that the caller has blanked: each is written
// to end at `end`, and its start returned, touching nothing before end - 15 and at most 8 bytes
// past `end` (scratch); whatever it touches before the start is left a blank.
char* place_integer_text(char* end, std::int32_t value);
char* place_real_text(char* end, float value);

// One free-format output statement on the console. Construction begins the statement (a fresh
// console record, owed_blanks = 1 for the carriage-control blank); one put per item, in order;
// `finish` ends the current record, which the console makes a single blank if nothing was put.
// Items that do not fit the record's room continue on a new record. Does not allocate.
//
// The statement's state (room, owed blank, place in the record) is kept in the writer and handed
// to the console and to owed_blanks only when the statement leaves the usual way or ends. Its
// items are inline and its state never escapes, so that in a statement whose items fit (every
// statement of the program) the compiler places each field at a known place in the record.
class FreeFormatWriter {
 public:
  FreeFormatWriter() { console_unit().begin_statement(); }
  void put_integer(std::int32_t value) {
    const int width = kIntegerFieldWidth + (after_number_ ? 1 : 0);
    after_number_ = true;
    if (width < state_.room) {
      place_integer_text(usual_field(width), value);
    } else {
      state_ = put_numeric_in_general(state_, width, value);
    }
  }
  void put_real(float value) {
    const int width = kRealFieldWidth + (after_number_ ? 1 : 0);
    after_number_ = true;
    if (width < state_.room) {
      place_real_text(usual_field(width), value);
    } else {
      state_ = put_numeric_in_general(state_, width, value);
    }
  }
  void put_text(std::string_view text) {
    after_number_ = false;
    const size_t size = text.size();
    // The usual text, short and within the room: the owed blank (if any; else the text's first
    // byte lands over it) and the text in one place.
    if (size - 1 < kShortText && size < static_cast<size_t>(state_.room)) {
      char* field = console_unit().record_bytes() + state_.used;
      *field = ' ';
      copy_short(field + state_.owed, text.data(), size);
      state_.used += state_.owed + static_cast<int>(size);
      state_.owed = 0;
      state_.room -= static_cast<int>(size);
    } else {
      state_ = put_text_in_general(state_, text);
    }
  }
  void finish() {
    hand_over(state_);
    console_unit().end_record();
  }

 private:
  // A record of the writer never exceeds the carriage-control blank and 79 item columns (a text
  // of up to 32 bytes, or a field of up to 17 with its blank words, placed after at most 79
  // bytes stays in the console's record and slack).
  struct State {
    int room = kFreeFormatRoom;
    int owed = 1;  // 0 or 1: only the carriage-control blank is ever owed across items
    int used = 0;  // bytes of the current record, all in the console's buffer
  };
  static constexpr size_t kShortText = 32;
  // A record's bytes before an item are at most 1 + 79 (+ 1 owed blank): a short text, or a field
  // of at most 17 bytes stored as 16 blanks and words that may run 8 bytes past it, stays within
  // the console's buffer and slack.
  static_assert(2 + kFreeFormatRoom + kShortText <= kConsoleRecordSize);
  static_assert(2 + kFreeFormatRoom + 17 + 8 <= kConsoleRecordSize + kConsoleFieldSlack);

  // The usual numeric item, with width < room: the owed blank and the field, blanks first and
  // the text over their end (a field of 11 to 17 bytes: 16 blanks and the text, of at least one
  // byte, cover it). Returns the field's end, where its text is to end.
  char* usual_field(int width) {
    const int span = state_.owed + width;
    char* field = console_unit().record_bytes() + state_.used;
    std::memcpy(field, "                ", 16);
    state_.used += span;
    state_.owed = 0;
    state_.room -= width;
    return field + span;
  }

  // The state's record length to the console, its owed blank to owed_blanks.
  static void hand_over(State state) {
    console_unit().set_record_length(static_cast<size_t>(state.used));
    owed_blanks() = state.owed;
  }

  // The general ways (an item that starts a new record, a long text), out of line and on a copy
  // of the state, so that the usual ways stay short and the state stays in registers.
  [[gnu::noinline]] static State put_numeric_in_general(State state, int width, std::int32_t value);
  [[gnu::noinline]] static State put_numeric_in_general(State state, int width, float value);
  static State place_numeric_text_in_general(State state, int width, const char* end,
                                             const char* start);
  [[gnu::noinline]] static State put_text_in_general(State state, std::string_view text);

  State state_;
  bool after_number_ = false;
};

}  // namespace quelvar
