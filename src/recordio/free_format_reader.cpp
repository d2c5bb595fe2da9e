#include "recordio/free_format_reader.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "recordio/record_cursor.h"
#include "recordio/units.h"
#include "recordio/value_conversion.h"
#include "recordio/value_scanning.h"

namespace quelvar {
namespace {

// Characters that never end or steer a plain value. Runs of them are copied without going
// through the per-character rules, which keeps long junk words and long records cheap.
constexpr std::array<bool, 256> ordinary_characters() {
  std::array<bool, 256> table{};
  for (bool& entry : table) entry = true;
  for (unsigned char special : {kCarriageReturn, kLineFeed}) table[special] = false;
  for (char special : {' ', '\t', ',', '/', '*', '(', ')', '\'', '"'}) {
    table[static_cast<unsigned char>(special)] = false;
  }
  return table;
}
constexpr std::array<bool, 256> kOrdinary = ordinary_characters();

// `other`: the character after a closing quote that is none of the separators; it ends the
// value without being a blank, so a comma after it does not merge with it.
enum class Separator { blank, comma, slash, other };
enum class Mode { plain, parenthesised, quoted };

// How a character after a plain value ends it, for the one-pass shortcut (serve_plain).
enum class Ending : unsigned char { none, blank, comma, slash, record_end };
constexpr std::array<Ending, 256> value_endings() {
  std::array<Ending, 256> table{};
  table[' '] = table['\t'] = Ending::blank;
  table[','] = Ending::comma;
  table['/'] = Ending::slash;
  table[kCarriageReturn] = table[kLineFeed] = Ending::record_end;
  return table;
}
constexpr std::array<Ending, 256> kEndings = value_endings();
// The separator each ending leaves (a record end counts as a blank).
constexpr Separator kSeparatorAfter[] = {Separator::blank, Separator::blank, Separator::comma,
                                         Separator::slash, Separator::blank};

// Blank and tab, which the shortcut passes over before a value.
constexpr std::array<bool, 256> blank_characters() {
  std::array<bool, 256> table{};
  table[' '] = table['\t'] = true;
  return table;
}
constexpr std::array<bool, 256> kBlanks = blank_characters();

// What the input offers next.
enum class Event {
  character,    // a data byte at the position, not yet consumed
  record_end,   // a record's terminator, already consumed through its line feed
  end_of_file,  // the file has no bytes left at a record start
  read_failed,
};

// One statement in progress: the statement state of the reader's rules, reading through a record
// cursor (which owns record ends and the end of the file) over a unit or over memory. With
// `kShortcut`, usual values at the start of a statement are collected and converted in one pass
// over the buffer (serve_plain); the general rules take the rest.
template <bool kShortcut, class Records>
class Statement {
 public:
  explicit Statement(RecordCursor<Records>& cursor) : cursor_(cursor) {}

  bool stops_at_slash() const {
    return last_separator_ == Separator::slash && pending_repeat_ == 0;
  }
  bool repeat_pending() const { return pending_repeat_ > 0; }
  void take_repeat() { --pending_repeat_; }

  // The one-pass shortcut for usual values at the start of the statement (below).
  size_t serve_plain(std::span<float* const> targets, IoCondition& status);
  // Collects the next value; none, or the condition (end_of_file for end of file).
  IoCondition collect_value();
  // Assigns the value collected last (again, for a repeat); none or the error.
  IoCondition assign(float& target) const;
  // The value collected last is a null value, which leaves its target as it was.
  bool null_value() const { return text_empty(); }
  // The end of a successful statement: discards the rest of the current record.
  IoCondition finish();

 private:
  Event next_event(unsigned char& c);
  IoCondition collect_quoted(unsigned char quote);
  void consume() { cursor_.advance(); }
  void append(unsigned char c) {
    if (length_ < kMaxValueText) {
      text_[length_++] = static_cast<char>(c);
    } else {
      overflowed_ = true;
    }
  }
  bool text_empty() const { return length_ == 0; }

  RecordCursor<Records>& cursor_;
  char text_[kMaxValueText];
  size_t length_ = 0;
  // The run of characters was longer than the value text holds: the value fails once it ends.
  bool overflowed_ = false;
  Separator last_separator_ = Separator::comma;
  std::uint32_t pending_repeat_ = 0;
  bool record_end_taken_ = false;
  Mode mode_ = Mode::plain;
};

template <bool kShortcut, class Records>
Event Statement<kShortcut, Records>::next_event(unsigned char& c) {
  switch (cursor_.peek(c)) {
    case RecordCursor<Records>::Next::read_failed:
      return Event::read_failed;
    case RecordCursor<Records>::Next::end_of_file:
      return Event::end_of_file;
    case RecordCursor<Records>::Next::assumed_line_feed:
      cursor_.take_assumed_line_feed();
      return Event::record_end;
    case RecordCursor<Records>::Next::byte:
      break;
  }
  if (c != kCarriageReturn && c != kLineFeed) return Event::character;
  // The cursor holds a byte, so the skip consumes at least it and cannot meet a record start.
  return cursor_.skip_rest_of_record() == IoCondition::read_failed ? Event::read_failed
                                                                   : Event::record_end;
}

// Serves targets from the start of the statement with usual values: blanks, then a plain number
// (scan_plain_value) ended by a blank, tab, comma, slash or record end, all within the buffered
// bytes. Stops, having consumed only whole values and the blanks and record ends before the next
// one, at anything else (a comma merging with blanks, a repeat count, quotes, parentheses, any
// other character, more digits than one word holds, the end of the buffer before a value's end),
// and the general rules then go on from there with the next target. Returns the number of targets
// served; `status` is none unless a value failed its conversion, which ends the statement.
//
// Why this is the general rules' result: no repeat is pending (none is set here), so each value
// starts with an empty text, and blanks, tabs and record ends are passed over, record ends through
// their line feed, leaving the statement state as it was. The characters of a plain number are
// all ordinary, so the general rules append exactly them; the ending character is then taken as
// they take it: a blank or tab ends the value (separator blank), a comma too (not merging, the
// text being non-empty; separator comma), a slash (separator slash, which stops the statement
// before the next target), a record end consumes the terminator through its line feed, sets the
// record-end-taken flag and counts as a blank. The text is converted before the terminator is
// consumed, while it is still in the buffer; convert_plain_value gives what convert_real gives for
// it (value_conversion.h), and an error outcome leaves the position after the terminator as the
// general rules do.
template <bool kShortcut, class Records>
size_t Statement<kShortcut, Records>::serve_plain(std::span<float* const> targets,
                                                  IoCondition& status) {
  status = IoCondition::none;
  const unsigned char* window_end = cursor_.window_end();
  const unsigned char* p = cursor_.window_begin();
  // Where the cursor stands: bytes before p but from here on are consumed only at the end.
  const unsigned char* committed = p;
  // Just after the last line feed passed here (the start of a record), if any.
  const unsigned char* record_start = nullptr;
  // Before this limit a line feed lies ahead of p, so scanning needs no end checks
  // (scan_plain_value_before_line_feed).
  const unsigned char* line_feed_limit = cursor_.line_feed_limit();
  size_t served = 0;
  for (; served < targets.size() && last_separator_ != Separator::slash; ++served) {
    for (;;) {
      if (p < line_feed_limit) {
        while (kBlanks[*p]) ++p;  // stops at the line feed at the latest
      } else {
        while (p != window_end && kBlanks[*p]) ++p;
        if (p == window_end) break;
      }
      if (*p != kLineFeed && *p != kCarriageReturn) break;
      // A record end before the value: passed over through its line feed.
      const void* const line_feed =
          *p == kLineFeed ? p : std::memchr(p, kLineFeed, static_cast<size_t>(window_end - p));
      if (line_feed == nullptr) break;
      p = static_cast<const unsigned char*>(line_feed) + 1;
      record_start = p;
    }
    PlainValue plain;
    const unsigned char* const stop = p < line_feed_limit
                                          ? scan_plain_value_before_line_feed(p, plain)
                                          : scan_plain_value(p, window_end, plain);
    if (stop == nullptr || stop == window_end) break;
    const unsigned char ending = *stop;
    const Ending kind = kEndings[ending];
    if (kind == Ending::none) break;
    float value = 0.0f;
    const IoCondition conversion = convert_plain_value(plain, value);
    last_separator_ = kSeparatorAfter[static_cast<size_t>(kind)];
    record_end_taken_ = kind == Ending::record_end;
    p = stop + 1;
    if (record_end_taken_) {
      if (ending == kCarriageReturn) {
        if (p != window_end && *p == kLineFeed) {
          ++p;
        } else {
          // A lone carriage return, or one at the end of the buffer: the terminator runs on.
          cursor_.consume_to(stop);
          if (cursor_.skip_rest_of_record() == IoCondition::read_failed) {
            status = IoCondition::read_failed;
            return served;
          }
          p = cursor_.window_begin();
          window_end = cursor_.window_end();
          committed = p;
          record_start = nullptr;
          line_feed_limit = cursor_.line_feed_limit();
          if (conversion != IoCondition::none) {
            status = conversion;
            return served;
          }
          *targets[served] = value;
          continue;
        }
      }
      record_start = p;
    }
    if (conversion != IoCondition::none) {
      status = conversion;
      break;
    }
    *targets[served] = value;
  }
  if (p == record_start) {
    cursor_.consume_record_end_to(p);
  } else if (p != committed) {
    cursor_.consume_to(p);
  }
  return served;
}

template <bool kShortcut, class Records>
IoCondition Statement<kShortcut, Records>::collect_value() {
  length_ = 0;
  overflowed_ = false;
  record_end_taken_ = false;
  mode_ = Mode::plain;
  for (;;) {
    unsigned char c = 0;
    switch (next_event(c)) {
      case Event::end_of_file:
        return IoCondition::end_of_file;
      case Event::read_failed:
        return IoCondition::read_failed;
      case Event::record_end:
        if (!text_empty()) record_end_taken_ = true;
        // A record end counts as a blank.
        if (mode_ == Mode::parenthesised || (text_empty() && !repeat_pending())) continue;
        last_separator_ = Separator::blank;
        return IoCondition::none;
      case Event::character:
        break;
    }
    if (kOrdinary[c]) {
      const std::span<const unsigned char> buffered = cursor_.buffered();
      size_t run = 1;
      while (run < buffered.size() && kOrdinary[buffered[run]]) ++run;
      const size_t room = kMaxValueText - length_;
      const size_t kept = run < room ? run : room;
      std::memcpy(text_ + length_, buffered.data(), kept);
      length_ += kept;
      if (run > kept) overflowed_ = true;
      cursor_.advance(run);
      continue;
    }
    consume();
    switch (c) {
      case ' ':
      case '\t':
        if (mode_ == Mode::parenthesised || (text_empty() && !repeat_pending())) continue;
        last_separator_ = Separator::blank;
        return IoCondition::none;
      case ',':
        // A comma after blanks is one separator with them.
        if (text_empty() && last_separator_ == Separator::blank && !repeat_pending()) {
          last_separator_ = Separator::comma;
          continue;
        }
        if (mode_ == Mode::parenthesised) {
          append(c);
          continue;
        }
        last_separator_ = Separator::comma;
        return IoCondition::none;
      case '/':
        last_separator_ = Separator::slash;
        return IoCondition::none;
      case '*': {
        if (repeat_pending()) return IoCondition::second_asterisk;
        if (overflowed_) return IoCondition::not_real_form;
        std::uint32_t count = 0;
        const IoCondition fault = read_repeat_count(text_, length_, count);
        if (fault != IoCondition::none) return fault;
        pending_repeat_ = count - 1;
        length_ = 0;
        continue;
      }
      case '(':
        if (text_empty()) {
          mode_ = Mode::parenthesised;
        } else {
          append(c);
        }
        continue;
      case ')':
        if (mode_ == Mode::parenthesised) {
          last_separator_ = Separator::blank;
          return IoCondition::none;
        }
        append(c);
        continue;
      case '\'':
      case '"':
        if (text_empty()) return collect_quoted(c);
        append(c);
        continue;
      default:
        append(c);
        continue;  // not reached: every other byte is ordinary
    }
  }
}

// Collects a quoted value after its opening quote. Only record ends and the quote character are
// special. A record end inside the quotes takes the byte after the terminator with it.
template <bool kShortcut, class Records>
IoCondition Statement<kShortcut, Records>::collect_quoted(unsigned char quote) {
  mode_ = Mode::quoted;
  for (;;) {
    unsigned char c = 0;
    switch (next_event(c)) {
      case Event::end_of_file:
        return IoCondition::end_of_file;
      case Event::read_failed:
        return IoCondition::read_failed;
      case Event::record_end:
        if (!text_empty()) record_end_taken_ = true;
        switch (next_event(c)) {
          case Event::end_of_file:
            return IoCondition::end_of_file;
          case Event::read_failed:
            return IoCondition::read_failed;
          case Event::record_end:
            continue;  // the discarded byte began a terminator of its own
          case Event::character:
            consume();
            continue;
        }
        continue;
      case Event::character:
        break;
    }
    consume();
    if (c != quote) {
      append(c);
      continue;
    }
    // A doubled quote stands for one; anything else after the quote ends the value and is taken
    // as its separator, except a record end, which stays for the next read so that a
    // terminator is never read as data.
    unsigned char next = 0;
    switch (cursor_.peek(next)) {
      case RecordCursor<Records>::Next::read_failed:
        return IoCondition::read_failed;
      case RecordCursor<Records>::Next::end_of_file:  // not met: the quote was consumed in this
                                                      // record
      case RecordCursor<Records>::Next::assumed_line_feed:
        // The assumed line feed of the last record, which stays unread like a real one.
        last_separator_ = Separator::blank;
        return IoCondition::none;
      case RecordCursor<Records>::Next::byte:
        break;
    }
    if (next == quote) {
      consume();
      append(quote);
      continue;
    }
    // The following character is the separator; a record end there counts as a blank and stays.
    last_separator_ = Separator::blank;
    if (next == kLineFeed || next == kCarriageReturn) return IoCondition::none;
    consume();
    if (next == ',') last_separator_ = Separator::comma;
    if (next == '/') last_separator_ = Separator::slash;
    if (next != ' ' && next != '\t' && next != ',' && next != '/')
      last_separator_ = Separator::other;
    return IoCondition::none;
  }
}

template <bool kShortcut, class Records>
IoCondition Statement<kShortcut, Records>::assign(float& target) const {
  if (text_empty()) return IoCondition::none;  // a null value: the target keeps its value
  if (mode_ != Mode::plain) return IoCondition::text_for_real;
  if (overflowed_) return IoCondition::not_real_form;
  float value = 0.0f;
  const IoCondition fault = convert_real(text_, length_, value);
  if (fault != IoCondition::none) return fault;
  target = value;
  return IoCondition::none;
}

// The record-end-taken flag is the one left by the last value collected: delivered repeats and
// targets passed over after a slash leave it as it was.
template <bool kShortcut, class Records>
IoCondition Statement<kShortcut, Records>::finish() {
  if (record_end_taken_) return IoCondition::none;
  const IoCondition status = cursor_.skip_rest_of_record();
  // A file ending at a record start: every value was already taken, so the statement succeeds;
  // the fetch that returned nothing has set the end-of-file flag for the next statement.
  return status == IoCondition::end_of_file ? IoCondition::none : status;
}

// Executes one statement on `source`, null for a unit that is not connected (which has no records
// to read). Its result is `fail(source, condition)` for the condition that ended it, or the
// value-initialised result for success (kReadSuccess, or IoCondition::none). `assigned`, empty or
// as long as `targets`, is set to tell which targets the statement assigned (false before).
// Inlined into each entry point: the unit's statement is then compiled as one function, as it was
// before it had a second source (a call between the entry point and the statement cost about 0.3 %
// of a full run's instructions).
template <bool kShortcut, class Records, class Fail>
[[gnu::always_inline]] inline auto execute_statement(Records* source,
                                                     std::span<float* const> targets,
                                                     std::span<bool> assigned, Fail fail) {
  using Result = decltype(fail(source, IoCondition::none));
  if (source == nullptr) return fail(source, IoCondition::end_of_file);
  RecordCursor cursor(*source);
  if (cursor.after_end_of_file()) return fail(source, IoCondition::read_after_end_of_file);
  Statement<kShortcut, Records> statement(cursor);
  if constexpr (kShortcut) {
    IoCondition status;
    const size_t served = statement.serve_plain(targets, status);
    // Every target served was assigned: a plain value is never null.
    for (size_t i = 0; i < served && i < assigned.size(); ++i) assigned[i] = true;
    if (status != IoCondition::none) return fail(source, status);
    targets = targets.subspan(served);
    if (!assigned.empty()) assigned = assigned.subspan(served);
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    if (statement.stops_at_slash()) break;
    if (statement.repeat_pending()) {
      statement.take_repeat();
    } else if (const IoCondition status = statement.collect_value(); status != IoCondition::none) {
      return fail(source, status);
    }
    if (const IoCondition fault = statement.assign(*targets[i]); fault != IoCondition::none) {
      return fail(source, fault);
    }
    if (i < assigned.size()) assigned[i] = !statement.null_value();
  }
  if (const IoCondition status = statement.finish(); status != IoCondition::none) {
    return fail(source, status);
  }
  return Result{};
}

// The statement on a unit: conditions are handed back or reported as `handling` says.
template <bool kShortcut>
ReadOutcome execute_on_unit(int unit, std::span<float* const> targets, ConditionHandling handling) {
  return execute_statement<kShortcut>(
      connected_unit(unit), targets, {},
      [handling](const UnitConnection* connection, IoCondition condition) {
        return raise_io_condition(condition, ErrorLabel::READ,
                                  connection != nullptr ? connection->name_text() : "", handling);
      });
}

}  // namespace

ReadOutcome read_free_format(int unit, std::span<float* const> targets,
                             ConditionHandling handling) {
  return execute_on_unit<true>(unit, targets, handling);
}

ReadOutcome read_free_format_general(int unit, std::span<float* const> targets,
                                     ConditionHandling handling) {
  return execute_on_unit<false>(unit, targets, handling);
}

IoCondition read_free_format(MemoryRecords& records, std::span<float* const> targets,
                             std::span<bool> assigned) {
  for (bool& flag : assigned) flag = false;
  return execute_statement<true>(
      &records, targets, assigned,
      [](const MemoryRecords*, IoCondition condition) { return condition; });
}

}  // namespace quelvar
