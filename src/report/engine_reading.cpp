/*
 * Reads list-directed values from an engine file held in memory. EngineFileReader owns the bytes
 * and a position. Each read_values call builds a ValueCollector that splits the input into values
 * at blanks, commas, slashes, parentheses, quotes and repeat counts, then converts each value into
 * a float target. read_text_field takes a fixed-width text field from one record instead.
 * mid_record_ decides whether running out of bytes reads as an assumed line feed or as the end of
 * the file, and end_reached_ makes every later read fail.
 */
#include "report/engine_reading.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "recordio/value_conversion.h"

namespace quelvar::report {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

// Characters that never end or steer a plain value.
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

// `other`: a character after a closing quote that is no separator; it ends the value without
// being a blank, so a comma after it does not merge with it.
enum class Separator { blank, comma, slash, other };
enum class Mode { plain, parenthesised, quoted };
enum class Event { character, record_end, end_of_file };

// Digits come first, then letters of either case, giving 0 to 35. Anything else returns 36, which
// no base up to 36 accepts, so it fails the digit check.
unsigned radix_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
  return 36;
}

// The text before an asterisk as a repeat count: optional sign and decimal digits, or a base from
// 2 to 36 (empty or zero meaning 16), "#" and digits of that base. A negative count is refused.
IoCondition read_repeat_count(const char* text, std::size_t length, std::uint32_t& count) {
  // The magnitude saturates at 2^31, so a long digit string cannot overflow the 64-bit
  // accumulator; any saturated value is then refused as too large.
  constexpr std::uint64_t kLargestCount = 2147483647;
  constexpr std::uint64_t kSaturated = kLargestCount + 1;
  std::size_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t base = 10;
  bool radix = false;
  std::uint64_t magnitude = 0;
  for (; i < length; ++i) {
    if (text[i] == '#') {
      if (radix) return IoCondition::second_radix_mark;
      // The digits before '#' are the base, so "8#17" gives base 8 and count 15. "#FF" gives base
      // 16 and count 255.
      base = magnitude == 0 ? 16 : magnitude;
      if (base < 2 || base > 36) return IoCondition::radix_out_of_range;
      radix = true;
      magnitude = 0;
      continue;
    }
    const unsigned digit = radix_digit_value(text[i]);
    if (digit >= base) return IoCondition::repeat_count_not_whole;
    magnitude = std::min(magnitude * base + digit, kSaturated);
  }
  if (magnitude > kLargestCount) return IoCondition::repeat_count_too_large;
  // Only a negative count that is not zero is refused as not whole; "-0" and an empty text both
  // fall through to zero_repeat_count.
  if (negative && magnitude != 0) return IoCondition::repeat_count_not_whole;
  if (magnitude == 0) return IoCondition::zero_repeat_count;
  count = static_cast<std::uint32_t>(magnitude);
  return IoCondition::none;
}

}  // namespace

// One statement in progress: the value text, the last separator, the pending repeat and the
// record-end flag, over the reader's position.
class ValueCollector {
 public:
  explicit ValueCollector(EngineFileReader& reader) : reader_(reader) {}

  // A slash ends the statement only once no repeated value remains to hand out.
  bool stops_at_slash() const { return last_separator_ == Separator::slash && pending_ == 0; }
  bool repeat_pending() const { return pending_ > 0; }
  void take_repeat() { --pending_; }
  IoCondition collect_value();
  // Assigns the value collected last; `assigned` tells whether the target changed.
  IoCondition assign(float& target, bool& assigned) const;
  IoCondition finish();

 private:
  Event next_event(unsigned char& c);
  IoCondition collect_quoted(unsigned char quote);
  // Characters past kMaxValueText are dropped and flagged, so assign and the repeat-count parse
  // refuse the value rather than read a truncated one.
  void append(unsigned char c) {
    if (length_ < kMaxValueText) {
      text_[length_++] = static_cast<char>(c);
    } else {
      overflowed_ = true;
    }
  }
  bool text_empty() const { return length_ == 0; }

  EngineFileReader& reader_;
  char text_[kMaxValueText] = {};
  std::size_t length_ = 0;
  bool overflowed_ = false;
  // Starting as a comma means a comma at the very start of a statement is not merged with blanks,
  // and so yields a null value.
  Separator last_separator_ = Separator::comma;
  std::uint32_t pending_ = 0;
  bool record_end_taken_ = false;
  Mode mode_ = Mode::plain;
};

// A CR or LF ends the record and skips past the next LF; running out of bytes in mid-record yields
// an assumed line feed instead.
Event ValueCollector::next_event(unsigned char& c) {
  switch (reader_.peek(c)) {
    case EngineFileReader::Next::end_of_file:
      return Event::end_of_file;
    case EngineFileReader::Next::assumed_line_feed:
      reader_.take_assumed_line_feed();
      return Event::record_end;
    case EngineFileReader::Next::byte:
      break;
  }
  if (c != kCarriageReturn && c != kLineFeed) return Event::character;
  reader_.skip_rest_of_record();
  return Event::record_end;
}

IoCondition ValueCollector::collect_value() {
  length_ = 0;
  overflowed_ = false;
  record_end_taken_ = false;
  mode_ = Mode::plain;
  for (;;) {
    unsigned char c = 0;
    switch (next_event(c)) {
      case Event::end_of_file:
        return IoCondition::end_of_file;
      case Event::record_end:
        // Notes that this value's record end is already consumed, so finish skips no further
        // record.
        if (!text_empty()) record_end_taken_ = true;
        // Inside parentheses, or before any value text when no repeat is pending, a record end
        // acts only as a blank.
        if (mode_ == Mode::parenthesised || (text_empty() && !repeat_pending())) continue;
        last_separator_ = Separator::blank;
        return IoCondition::none;
      case Event::character:
        break;
    }
    if (kOrdinary[c]) {
      // Fast path: the whole run of ordinary bytes is copied straight from the reader's buffer,
      // keeping what fits and flagging the rest.
      const std::string_view rest = reader_.bytes_.substr(reader_.position_);
      std::size_t run = 1;
      while (run < rest.size() && kOrdinary[static_cast<unsigned char>(rest[run])]) ++run;
      const std::size_t kept = std::min(run, kMaxValueText - length_);
      std::copy_n(rest.data(), kept, text_ + length_);
      length_ += kept;
      if (run > kept) overflowed_ = true;
      reader_.advance(run);
      continue;
    }
    reader_.advance();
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
        // Inside parentheses, the comma between the two parts stays in the text.
        if (mode_ == Mode::parenthesised) {
          append(c);
          continue;
        }
        last_separator_ = Separator::comma;
        return IoCondition::none;
      case '/':
        // The text before a slash is still assigned; read_values stops at the next target and
        // leaves the rest unchanged.
        last_separator_ = Separator::slash;
        return IoCondition::none;
      case '*': {
        if (repeat_pending()) return IoCondition::second_asterisk;
        if (overflowed_) return IoCondition::not_real_form;
        std::uint32_t count = 0;
        const IoCondition fault = read_repeat_count(text_, length_, count);
        if (fault != IoCondition::none) return fault;
        // A count of n yields this value now and n-1 more through take_repeat. The text before '*'
        // is discarded, so the value after it is collected; "3*1.5" fills three targets with 1.5.
        pending_ = count - 1;
        length_ = 0;
        continue;
      }
      case '(':
        // An opening parenthesis starts parenthesised mode only at the start of a value; anywhere
        // else it is kept as text.
        if (text_empty()) {
          mode_ = Mode::parenthesised;
        } else {
          append(c);
        }
        continue;
      case ')':
        // The closing parenthesis ends the value as a blank would.
        if (mode_ == Mode::parenthesised) {
          last_separator_ = Separator::blank;
          return IoCondition::none;
        }
        append(c);
        continue;
      case '\'':
      case '"':
        // A quote opens a quoted value only at the start of a value; assign later refuses any
        // value that is not plain for a real target.
        if (text_empty()) return collect_quoted(c);
        append(c);
        continue;
      default:
        append(c);
        continue;
    }
  }
}

// After an opening quote, only record ends and the quote are special; a record end inside the
// quotes takes the byte after its terminator with it.
IoCondition ValueCollector::collect_quoted(unsigned char quote) {
  mode_ = Mode::quoted;
  for (;;) {
    unsigned char c = 0;
    switch (next_event(c)) {
      case Event::end_of_file:
        return IoCondition::end_of_file;
      case Event::record_end:
        if (!text_empty()) record_end_taken_ = true;
        switch (next_event(c)) {
          case Event::end_of_file:
            return IoCondition::end_of_file;
          case Event::record_end:
            continue;
          case Event::character:
            reader_.advance();
            continue;
        }
        continue;
      case Event::character:
        break;
    }
    reader_.advance();
    if (c != quote) {
      append(c);
      continue;
    }
    unsigned char next = 0;
    // A closing quote at the end of the bytes ends the value as a blank would.
    switch (reader_.peek(next)) {
      case EngineFileReader::Next::end_of_file:
      case EngineFileReader::Next::assumed_line_feed:
        last_separator_ = Separator::blank;
        return IoCondition::none;
      case EngineFileReader::Next::byte:
        break;
    }
    // A doubled quote stands for one quote character, so 'it''s' reads as it's.
    if (next == quote) {
      reader_.advance();
      append(quote);
      continue;
    }
    last_separator_ = Separator::blank;
    // A record end right after the closing quote is left for the next value to read.
    if (next == kLineFeed || next == kCarriageReturn) return IoCondition::none;
    reader_.advance();
    if (next == ',') last_separator_ = Separator::comma;
    if (next == '/') last_separator_ = Separator::slash;
    // Any other byte after the closing quote is consumed but not kept in the value.
    if (next != ' ' && next != '\t' && next != ',' && next != '/') {
      last_separator_ = Separator::other;
    }
    return IoCondition::none;
  }
}

IoCondition ValueCollector::assign(float& target, bool& assigned) const {
  assigned = false;
  // Empty text leaves the target untouched and assigned false, so a null value keeps the target's
  // previous content.
  if (text_empty()) return IoCondition::none;
  if (mode_ != Mode::plain) return IoCondition::text_for_real;
  if (overflowed_) return IoCondition::not_real_form;
  float value = 0.0f;
  const IoCondition fault = convert_real(text_, length_, value);
  if (fault != IoCondition::none) return fault;
  target = value;
  assigned = true;
  return IoCondition::none;
}

IoCondition ValueCollector::finish() {
  // If the last value already consumed its record end, the statement stops there; otherwise the
  // rest of the current record is skipped.
  if (record_end_taken_) return IoCondition::none;
  reader_.skip_rest_of_record();  // the end of the file here ends nothing: every value is taken
  return IoCondition::none;
}

EngineFileReader::Next EngineFileReader::peek(unsigned char& c) {
  // At the end of the bytes, a record still in progress gets one assumed line feed. Only outside a
  // record is this the end of the file, and then end_reached_ is latched.
  if (position_ == bytes_.size()) {
    if (!mid_record_) {
      end_reached_ = true;
      return Next::end_of_file;
    }
    return Next::assumed_line_feed;
  }
  c = static_cast<unsigned char>(bytes_[position_]);
  return Next::byte;
}

bool EngineFileReader::skip_rest_of_record() {
  unsigned char c = 0;
  switch (peek(c)) {
    case Next::end_of_file:
      return false;
    case Next::assumed_line_feed:
      take_assumed_line_feed();
      return true;
    case Next::byte:
      break;
  }
  // Skips to just after the next LF, so a CR on its own does not end the skip.
  const std::size_t line_feed = bytes_.find(static_cast<char>(kLineFeed), position_);
  if (line_feed == std::string_view::npos) {
    // The last record has no LF: its assumed one ends it.
    position_ = bytes_.size();
  } else {
    position_ = line_feed + 1;
  }
  mid_record_ = false;
  return true;
}

StatementOutcome EngineFileReader::read_values(std::span<float* const> targets,
                                               std::span<bool> assigned) {
  std::fill(assigned.begin(), assigned.end(), false);
  // Every statement starts as though at a record start, wherever the previous one stopped.
  mid_record_ = false;
  // Once the end of the file has been seen, every later read fails with read_after_end_of_file.
  if (end_reached_) return {IoCondition::read_after_end_of_file};
  ValueCollector statement(*this);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // The slash check comes before the repeat check, so a slash ends the statement only after
    // every repeated value has been handed out.
    if (statement.stops_at_slash()) break;
    if (statement.repeat_pending()) {
      statement.take_repeat();
    } else if (const IoCondition status = statement.collect_value(); status != IoCondition::none) {
      return {status};
    }
    bool changed = false;
    if (const IoCondition fault = statement.assign(*targets[i], changed);
        fault != IoCondition::none) {
      return {fault};
    }
    // assigned may be shorter than targets; flags for the targets beyond its length are not
    // reported.
    if (i < assigned.size()) assigned[i] = changed;
  }
  return {statement.finish()};
}

// Takes bytes up to kTextFieldWidth or the record end, then pads with blanks to exactly that
// width; any text past the width in the same record is skipped.
StatementOutcome EngineFileReader::read_text_field(std::string& field) {
  mid_record_ = false;
  if (end_reached_) return {IoCondition::read_after_end_of_file};
  std::string taken;
  bool ended_by_file_end = false;
  while (taken.size() < kTextFieldWidth) {
    unsigned char c = 0;
    const Next next = peek(c);
    if (next == Next::end_of_file) return {IoCondition::end_of_file};
    if (next == Next::assumed_line_feed) {
      take_assumed_line_feed();
      ended_by_file_end = true;
      break;
    }
    if (c == kCarriageReturn || c == kLineFeed) break;
    taken.push_back(static_cast<char>(c));
    advance();
  }
  // An assumed line feed has already ended the record, so nothing more is skipped.
  if (!ended_by_file_end) skip_rest_of_record();
  field = taken;
  field.resize(kTextFieldWidth, ' ');
  return {};
}

std::size_t EngineFileReader::record_number() const {
  // One plus the LFs before the position gives the 1-based number of the record being read.
  return 1 + static_cast<std::size_t>(
                 std::count(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                            static_cast<char>(kLineFeed)));
}

}  // namespace quelvar::report
