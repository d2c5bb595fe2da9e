#include "recordio/console_unit.h"

#include <cerrno>
#include <cstring>

#include "runtime/platform.h"
#include "runtime/termination.h"

namespace quelvar {
namespace {

constexpr char kLineEnd[] = {'\r', '\n'};

// Writes the control bytes and then the text, with one writev unless standard output takes fewer
// bytes. A shortfall in the control bytes is ignored (the text is still written); returns false,
// with errno set, only when the text came up short.
bool write_piece(const char* control, size_t control_length, const char* text, size_t text_length) {
  iovec pieces[2] = {{const_cast<char*>(control), control_length},
                     {const_cast<char*>(text), text_length}};
  int first = control_length == 0 ? 1 : 0;
  while (first < 2) {
    if (pieces[first].iov_len == 0) {
      ++first;
      continue;
    }
    ssize_t written = platform_calls().writev(standard_streams().output, pieces + first, 2 - first);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      if (written == 0) errno = EIO;
      if (first == 1) return false;
      first = 1;  // the control bytes are given up; the text still goes out
      continue;
    }
    size_t advance = static_cast<size_t>(written);
    while (first < 2 && advance >= pieces[first].iov_len) {
      advance -= pieces[first].iov_len;
      ++first;
    }
    if (first < 2) {
      pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + advance;
      pieces[first].iov_len -= advance;
    }
  }
  return true;
}

// The same for control bytes that lie just before the text: one iovec for both. `written` is the
// result of a first writev of all the bytes already made (the usual record's), or 0 with
// `tried` false when none has been made.
bool write_joined(const char* bytes, size_t control_length, size_t text_length, bool tried = false,
                  ssize_t written = 0) {
  const size_t total = control_length + text_length;
  size_t done = 0;
  while (done < total) {
    if (!tried) {
      iovec piece = {const_cast<char*>(bytes + done), total - done};
      written = platform_calls().writev(standard_streams().output, &piece, 1);
    }
    tried = false;
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      if (written == 0) errno = EIO;
      if (done >= control_length) return false;
      done = control_length;  // the control bytes are given up; the text still goes out
      continue;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

// A shortfall in the record's text: a full device or a refused write stops the run; anything
// else (a reader that closed its pipe, no standard output at all, a non-blocking pipe that is
// full) is ignored.
void judge_shortfall(int error) {
  constexpr bool kBlockingHandle = false;  // standard output may be a non-blocking pipe
  const IoCondition condition = write_failure_condition(error, kBlockingHandle);
  if (condition != IoCondition::none) {
    report_io_condition(condition, ErrorLabel::WRITE, kConsoleName);
  }
}

}  // namespace

void setup_console_unit() {
  console_unit() = ConsoleUnit{};
  ignore_broken_pipe_signal();
  register_end_action([] { console_unit().finish_run(); });
}

void ConsoleUnit::put_blanks(size_t count) {
  record_chars_ += count;
  while (count > 0) {
    if (used_ == kConsoleRecordSize) pass_on_piece();
    size_t take = kConsoleRecordSize - used_ < count ? kConsoleRecordSize - used_ : count;
    std::memset(buffer() + used_, ' ', take);
    used_ += take;
    count -= take;
  }
}

void ConsoleUnit::put_bytes(const char* bytes, size_t count) {
  record_chars_ += count;
  while (count > 0) {
    if (used_ == kConsoleRecordSize) pass_on_piece();
    size_t take = kConsoleRecordSize - used_ < count ? kConsoleRecordSize - used_ : count;
    std::memcpy(buffer() + used_, bytes, take);
    used_ += take;
    bytes += take;
    count -= take;
  }
}

void ConsoleUnit::finish_short_record(ssize_t first_result) {
  // As the general way leaves the unit while a shortfall is judged (and may end the run).
  const size_t text_length = used_ - 1;
  piece_written_ = true;
  used_ = 0;
  constexpr size_t kControlLength = sizeof kLineEnd;
  if (!write_joined(buffer() - 1, kControlLength, text_length, true, first_result)) {
    judge_shortfall(errno);
  }
  line_end_pending_ = true;
  piece_written_ = false;
}

void ConsoleUnit::end_record_in_general() {
  if (record_chars_ == 0) put_blanks(1);
  const char first = buffer()[0];
  if (!piece_written_ && used_ != 0 && first != '0' && first != '1' && first != '+') {
    // The usual record, in one piece with a plain carriage control: what pass_on_piece does for
    // it, without the general case's choices.
    char* const text = buffer() + 1;
    const size_t control_length = line_end_pending_ ? 2 : 0;
    text[-2] = '\r';
    text[-1] = '\n';
    const size_t text_length = used_ - 1;
    piece_written_ = true;
    used_ = 0;
    if (!write_joined(text - control_length, control_length, text_length)) judge_shortfall(errno);
  } else {
    pass_on_piece();
  }
  line_end_pending_ = true;
  piece_written_ = false;
  used_ = 0;
  record_chars_ = 0;
}

void ConsoleUnit::pass_on_piece() {
  char* text = buffer();
  size_t text_length = used_;
  const char* control = nullptr;
  size_t control_length = 0;
  if (!piece_written_ && text_length > 0) {
    static constexpr char kAdvanceTwo[] = {'\r', '\n', '\r', '\n'};
    static constexpr char kNewPage[] = {'\r', '\n', '\f', '\r', ' ', '\r'};
    static constexpr char kOverprint[] = {'\r'};
    switch (text[0]) {
      case '0':
        control = kAdvanceTwo + (line_end_pending_ ? 0 : 2);
        control_length = line_end_pending_ ? 4 : 2;
        break;
      case '1':
        control = kNewPage;
        control_length = sizeof kNewPage;
        break;
      case '+':
        control = kOverprint;
        control_length = 1;
        break;
      default:
        control = kLineEnd;
        control_length = line_end_pending_ ? 2 : 0;
        break;
    }
    ++text;
    --text_length;
    piece_written_ = true;
  }
  // Keep the buffer's accounting right before a report can end the run.
  used_ = 0;
  if (control == kLineEnd) {
    // The carriage-control character is not written: the line end takes its place and the one
    // before it.
    if (control_length != 0) {
      text[-2] = '\r';
      text[-1] = '\n';
    }
    if (!write_joined(text - control_length, control_length, text_length)) judge_shortfall(errno);
    return;
  }
  if (!write_piece(control, control_length, text, text_length)) judge_shortfall(errno);
}

void ConsoleUnit::finish_run() {
  if (!line_end_pending_) return;
  line_end_pending_ = false;
  write_fully(standard_streams().output, kLineEnd, sizeof kLineEnd);  // a shortfall is ignored
}

}  // namespace quelvar
