#include "recordio/free_format_writer.h"

#include <bit>
#include <cstring>

#include "recordio/console_unit.h"
#include "recordio/decimal_digits.h"

namespace quelvar {
namespace {

int shared_owed_blanks = 0;

constexpr int kRealSignificantDigits = 7;
constexpr int kFixedDecimals = 6;

// Blanks ahead of a field's text, a word at a time.
void fill_blanks(char* start, char* end) {
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020u;
  for (; end - start >= 8; start += 8) std::memcpy(start, &kEightBlanks, 8);
  for (; start < end; ++start) *start = ' ';
}

}  // namespace

int& owed_blanks() { return shared_owed_blanks; }

char* integer_text_before(char* end, std::int32_t value) {
  // Unsigned negation keeps -2147483648 exact.
  std::uint64_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* start = put_digits_before(end, magnitude, digit_count(magnitude));
  if (value < 0) *--start = '-';
  return start;
}

size_t integer_text(std::int32_t value, char (&out)[kMaxIntegerText]) {
  char text[kMaxIntegerText];
  char* const end = text + kMaxIntegerText;
  const char* start = integer_text_before(end, value);
  const size_t length = static_cast<size_t>(end - start);
  std::memcpy(out, start, length);
  return length;
}

char* real_free_text_before(char* end, float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    std::string_view text = (bits & 0x7FFFFFu) != 0 ? "NaN"
                            : (bits >> 31) != 0     ? "-Infinity"
                                                    : "Infinity";
    char* start = end - text.size();
    std::memcpy(start, text.data(), text.size());
    return start;
  }
  const RoundedDecimal rounded = round_significant(value, kRealSignificantDigits);
  // The form is chosen on the unrounded 17 digits; rounding may then carry into a new digit.
  const std::int32_t point = rounded.point;
  const bool carried = rounded.significand == kPowersOfTen64[kRealSignificantDigits];
  char* start;
  if (rounded.significand != 0 && point >= 1 && point <= kRealSignificantDigits) {
    // Fixed form: the magnitude times 10^6 is the seven digits followed by point - 1 zeros.
    std::uint64_t scaled = rounded.significand * kPowersOfTen64[point - 1];
    start = put_digits_before(end, scaled, kFixedDecimals);
    *--start = '.';
    start = put_digits_before(start, scaled, digit_count(scaled));
  } else {
    // Exponent form: d.dddddd, "E", sign, two digits; "1" and seven zeros after a carry is
    // 1.000000 one power higher. Zero is 0.000000E+00.
    std::uint64_t digits = carried ? rounded.significand / 10 : rounded.significand;
    const int exponent = rounded.significand == 0 ? 0 : point - 1 + (carried ? 1 : 0);
    // Single-precision exponents run from -45 to +38: two digits always suffice.
    std::uint64_t magnitude = static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent);
    start = put_digits_before(end, magnitude, 2);
    *--start = exponent < 0 ? '-' : '+';
    *--start = 'E';
    start = put_digits_before(start, digits, kFixedDecimals);
    *--start = '.';
    start = put_digits_before(start, digits, 1);
  }
  if (rounded.negative) *--start = '-';
  return start;
}

size_t real_free_text(float value, char (&out)[kMaxRealText]) {
  char text[kMaxRealText];
  char* const end = text + kMaxRealText;
  const char* start = real_free_text_before(end, value);
  const size_t length = static_cast<size_t>(end - start);
  std::memcpy(out, start, length);
  return length;
}

FreeFormatWriter::FreeFormatWriter() {
  console_unit().begin_statement();
  owed_blanks() = 1;
}

void FreeFormatWriter::put_integer(std::int32_t value) {
  put_numeric(kIntegerFieldWidth, [value](char* end) { return integer_text_before(end, value); });
}

void FreeFormatWriter::put_real(float value) {
  put_numeric(kRealFieldWidth, [value](char* end) { return real_free_text_before(end, value); });
}

template <typename TextBefore>
void FreeFormatWriter::put_numeric(int width, TextBefore text_before) {
  if (after_number_) ++width;
  after_number_ = true;
  int& owed = owed_blanks();
  ConsoleUnit& console = console_unit();
  if (width < room_) {
    // The usual case: the owed blanks and the field go straight into the console record, the
    // text right-justified, and the blanks in front of it filled in.
    const size_t span = static_cast<size_t>(owed) + static_cast<size_t>(width);
    if (char* field = console.extend_record(span)) {
      char* const end = field + span;
      fill_blanks(field, text_before(end));
      owed = 0;
      room_ -= width;
      return;
    }
  }
  char text[kRealFieldWidth + 1];
  char* const end = text + sizeof text;
  const char* start = text_before(end);
  const size_t length = static_cast<size_t>(end - start);
  owed += width - static_cast<int>(length);
  if (width >= room_) {
    // Widths are at most 16, so one new record always takes the item.
    console.end_record();
    room_ = kFreeFormatRoom;
    // The new record's first character is carriage control: it must be a blank, so a text that
    // fills its whole field gets one in front of it.
    if (owed == 0) owed = 1;
  }
  console.put_blanks(static_cast<size_t>(owed));
  console.put_bytes(start, length);
  owed = 0;
  room_ -= width;
}

void FreeFormatWriter::put_text(std::string_view text) {
  after_number_ = false;
  ConsoleUnit& console = console_unit();
  int& owed = owed_blanks();
  while (!text.empty()) {
    const size_t room = static_cast<size_t>(room_);
    if (text.size() < room) {
      const size_t span = static_cast<size_t>(owed) + text.size();
      if (char* field = console.extend_record(span)) {
        fill_blanks(field, field + owed);
        std::memcpy(field + owed, text.data(), text.size());
      } else {
        console.put_blanks(static_cast<size_t>(owed));
        console.put_bytes(text.data(), text.size());
      }
      owed = 0;
      room_ -= static_cast<int>(text.size());
      return;
    }
    // Fill the record to its last item column and go on in a new one.
    console.put_blanks(static_cast<size_t>(owed));
    console.put_bytes(text.data(), room);
    console.end_record();
    room_ = kFreeFormatRoom;
    owed = 1;
    text.remove_prefix(room);
  }
}

void FreeFormatWriter::finish() { console_unit().end_record(); }

}  // namespace quelvar
