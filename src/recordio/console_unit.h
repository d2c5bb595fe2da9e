// The console unit: the one unit bound to standard output. It takes each record's first character
// as carriage control and writes a record's line end only when the next record begins.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "runtime/platform.h"

namespace quelvar {

// A record reaches standard output in pieces of at most this many bytes; only records longer
// than this (the program writes none) have more than one piece.
inline constexpr size_t kConsoleRecordSize = 132;

// Bytes past the end of the record's buffer that a writer filling fields in place may use as
// scratch (see extend_record): word-wide stores of a field's text may run past its end.
inline constexpr size_t kConsoleFieldSlack = 8;

inline constexpr std::string_view kConsoleName = "CON";

// Guarantees: each record reaches standard output at once, the control bytes and the text of a
// piece in one writev (a record of up to 132 characters is one writev; a first record that is
// empty writes nothing); bytes pass untranslated; no allocation. A shortfall in a record's text
// that `write_failure_condition` judges to stop the run (F6422 a full device, F6421 a refused
// write) is reported with label WRITE, unit CON; any other shortfall (a closed pipe, no standard
// output), and any shortfall in the control bytes or in the last line end, is ignored and the run
// goes on. SIGPIPE is ignored from set-up on, so a reader that stops early (quelvar | head -1)
// does not kill the run.
class ConsoleUnit {
 public:
  // Every output statement on the console starts with a fresh record.
  void begin_statement() {
    used_ = 0;
    record_chars_ = 0;
    piece_written_ = false;
  }
  void put_blanks(size_t count);
  void put_bytes(const char* bytes, size_t count);
  void put_text(std::string_view text) { put_bytes(text.data(), text.size()); }
  // The next `count` characters of the record, for the caller to fill in place (one copy per
  // field): they count as put. The caller may also write up to kConsoleFieldSlack bytes past them,
  // as scratch that a later field or nothing at all overwrites. nullptr, with nothing changed, when
  // they would not fit in what is left of the current piece; the caller then puts them as above.
  char* extend_record(size_t count) {
    if (count > kConsoleRecordSize - used_) return nullptr;
    char* place = buffer() + used_;
    used_ += count;
    record_chars_ += count;
    return place;
  }
  // For a writer that fills a record of at most kConsoleRecordSize bytes in place (one piece,
  // nothing passed on yet): where its bytes go, with kConsoleFieldSlack bytes of scratch after
  // them, and how many it has put.
  char* record_bytes() { return buffer(); }
  void set_record_length(size_t count) {
    used_ = count;
    record_chars_ = count;
  }
  // Completes the record: an empty record becomes a single blank, the rest is passed on, and the
  // record's own line end becomes owed.
  void end_record() {
    // The usual record: begun with a blank after a completed line and in one piece. Its line end
    // and text go out in one write; anything else (a first or empty record, another carriage
    // control, a long record, a shortfall) takes the general way.
    if (line_end_pending_ && !piece_written_ && record_chars_ != 0 && buffer()[0] == ' ') {
      // The blank is not written: the owed CR LF takes its place and the byte before it.
      std::memcpy(buffer() - 1, "\r\n", 2);
      const size_t total = used_ + 1;
      const iovec piece = {buffer() - 1, total};
      const ssize_t written = platform_calls().writev(standard_streams().output, &piece, 1);
      if (static_cast<size_t>(written) != total) [[unlikely]] {
        finish_short_record(written);
      }
      used_ = 0;
      record_chars_ = 0;
      return;
    }
    end_record_in_general();
  }
  // End-of-run action: writes the owed CR LF, if any.
  void finish_run();
  bool line_end_pending() const { return line_end_pending_; }
  size_t record_chars() const { return record_chars_; }

 private:
  void end_record_in_general();
  void finish_short_record(ssize_t first_result);
  void pass_on_piece();
  char* buffer() { return storage_ + kControlRoom; }

  // The record's bytes follow room for the two line-end bytes, so that the usual record (a blank
  // carriage control after a completed line) goes out with its line end in one contiguous write.
  static constexpr size_t kControlRoom = 2;
  char storage_[kControlRoom + kConsoleRecordSize + kConsoleFieldSlack] = {};
  size_t used_ = 0;
  size_t record_chars_ = 0;
  bool piece_written_ = false;
  bool line_end_pending_ = false;
};

// Inline, as every field placed on the console asks for it; constant-initialised, so no guard.
inline ConsoleUnit& console_unit() {
  static constinit ConsoleUnit console;
  return console;
}

// Start-up: a fresh console unit, SIGPIPE ignored, `finish_run` registered as an end action.
void setup_console_unit();

}  // namespace quelvar
