#include "recordio/free_format_writer.h"

#include <bit>
#include <cstring>

#include "recordio/console_unit.h"
#include "recordio/decimal_digits.h"

namespace quelvar {
namespace {

// Texts are laid out right-justified near the end of a scratch area, with room for the blanks the
// text functions put in the 16 bytes before them (owed blank and field blanks together are at
// most 17 - 1 = 16) and for the bytes they may touch after them.
constexpr size_t kTextScratch = 40;
constexpr size_t kTextSlack = 8;  // bytes a text may touch past its end

constexpr int kRealSignificantDigits = 7;
constexpr int kFixedDecimals = 6;

}  // namespace

char* integer_text_before(char* end, std::int32_t value) {
  // Unsigned negation keeps -2147483648 exact.
  const std::uint64_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const std::uint64_t high = magnitude / kPowersOfTen64[8];  // at most 21
  const std::uint64_t low_word = eight_digits(magnitude - high * kPowersOfTen64[8]);
  store_word(end - 8, low_word);
  char* start;
  if (high != 0) {
    std::memcpy(end - 10, kDigitPairs + 2 * high, 2);
    start = high < 10 ? end - 9 : end - 10;
  } else {
    const int digits = significant_digits_of(low_word);
    start = end - (digits == 0 ? 1 : digits);  // zero is "0"
  }
  store_word(start - 16, kEightBlanks);
  store_word(start - 8, kEightBlanks);
  if (value < 0) *--start = '-';
  return start;
}

size_t integer_text(std::int32_t value, char (&out)[kMaxIntegerText]) {
  char text[kTextScratch];
  char* const end = text + kTextScratch - kTextSlack;
  const char* start = integer_text_before(end, value);
  const size_t length = static_cast<size_t>(end - start);
  std::memcpy(out, start, length);
  return length;
}

char* real_free_text_before(char* end, float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  char* start;
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    std::string_view text = (bits & 0x7FFFFFu) != 0 ? "NaN"
                            : (bits >> 31) != 0     ? "-Infinity"
                                                    : "Infinity";
    start = end - text.size();
    std::memcpy(start, text.data(), text.size());
    store_word(start - 16, kEightBlanks);
    store_word(start - 8, kEightBlanks);
    return start;
  }
  const RoundedDecimal rounded = round_significant(value, kRealSignificantDigits);
  // The form is chosen on the unrounded 17 digits; rounding may then carry into a new digit.
  const std::int32_t point = rounded.point;
  if (rounded.significand != 0 && point >= 1 && point <= kRealSignificantDigits) {
    // Fixed form: the seven digits with the point after the first `point` of them (one more
    // after a carry), then zeros up to 6 decimals. One word of digits, stored twice: once so
    // that the integer digits end at the point, once shifted past it with zeros behind.
    std::uint64_t digits = rounded.significand;
    int integer_digits = point;
    if (digits == kPowersOfTen64[kRealSignificantDigits]) {
      // 10^7 x 10^(point - 7) is 10^6 x 10^(point + 1 - 7). A carry at point 7 would need a
      // value of 9999999.5 or more, where floats are whole numbers: integer_digits stays <= 7.
      digits /= 10;
      ++integer_digits;
    }
    const std::uint64_t word = eight_digits(digits);                     // "0" and the seven digits
    const int decimal_digits = kRealSignificantDigits - integer_digits;  // 0 to 6 of them
    char* const point_place = end - kFixedDecimals - 1;
    store_word(point_place - 8 + (kRealSignificantDigits - integer_digits), word);
    *point_place = '.';
    // The decimals in the low bytes, '0' above them; 2 bytes land past `end`, in the scratch.
    store_word(point_place + 1, decimal_digits == 0
                                    ? kEightZeroDigits
                                    : (word >> (8 * (integer_digits + 1))) |
                                          (kEightZeroDigits << (8 * decimal_digits)));
    start = point_place - integer_digits;
  } else {
    // Exponent form: d.dddddd, "E", sign, two digits; "1" and seven zeros after a carry is
    // 1.000000 one power higher. Zero is 0.000000E+00.
    const bool carried = rounded.significand == kPowersOfTen64[kRealSignificantDigits];
    const std::uint64_t digits = carried ? rounded.significand / 10 : rounded.significand;
    const int exponent = rounded.significand == 0 ? 0 : point - 1 + (carried ? 1 : 0);
    // Single-precision exponents run from -45 to +38: two digits always suffice.
    const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    std::memcpy(end - 2, kDigitPairs + 2 * magnitude, 2);
    end[-3] = exponent < 0 ? '-' : '+';
    end[-4] = 'E';
    const std::uint64_t leading = digits / kPowersOfTen64[kFixedDecimals];
    // Eight digits of which the first two are zeros, then overwritten by the point and D1.
    store_word(end - 12, eight_digits(digits - leading * kPowersOfTen64[kFixedDecimals]));
    end[-11] = '.';
    end[-12] = static_cast<char>('0' + leading);
    start = end - 12;
  }
  store_word(start - 16, kEightBlanks);
  store_word(start - 8, kEightBlanks);
  if (rounded.negative) *--start = '-';
  return start;
}

size_t real_free_text(float value, char (&out)[kMaxRealText]) {
  char text[kTextScratch];
  char* const end = text + kTextScratch - kTextSlack;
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
  char text[kTextScratch];
  char* const end = text + kTextScratch - kTextSlack;
  const char* start = text_before(end);
  if (width < room_) {
    // The usual case: the owed blanks and the field, text right-justified, laid out in the
    // scratch area and copied into the console record at once.
    const size_t span = static_cast<size_t>(owed) + static_cast<size_t>(width);
    if (char* field = console.extend_record(span)) {
      copy_short(field, end - span, span);
      owed = 0;
      room_ -= width;
      return;
    }
  }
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
        put_blanks_between(field, field + owed);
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
