#include "recordio/free_format_writer.h"

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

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
constexpr std::uint64_t kTenToTheSeven = 10000000u;
constexpr std::uint64_t kTenToTheEight = 100000000u;

// The general integer text: any value, laid out as integer_text_before promises.
char* integer_text_in_general(char* end, std::int32_t value) {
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

// The general free-format real: every value, through round_significant (which takes the rare
// cases the exact way), laid out as real_free_text_before promises.
char* real_text_in_general(char* end, float value) {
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

// A general text, made in scratch, then copied to end at `end`: nothing else is touched. Out of
// line, so that the usual way keeps its few registers.
[[gnu::noinline]] char* copy_general_text_before(char* end, std::int32_t value) {
  char scratch[kTextScratch];
  char* const scratch_end = scratch + kTextScratch - kTextSlack;
  const char* start = integer_text_in_general(scratch_end, value);
  const size_t length = static_cast<size_t>(scratch_end - start);
  copy_short(end - length, start, length);
  return end - length;
}

[[gnu::noinline]] char* copy_general_text_before(char* end, float value) {
  char scratch[kTextScratch];
  char* const scratch_end = scratch + kTextScratch - kTextSlack;
  const char* start = real_text_in_general(scratch_end, value);
  const size_t length = static_cast<size_t>(scratch_end - start);
  copy_short(end - length, start, length);
  return end - length;
}

// Writes the integer's text to end at `end` and returns its start. Writes nothing before
// end - 11 and nothing after `end`; bytes between end - 8 and the start become blanks.
// Magnitudes below 10^8 (all the program's counts) take one digit word: its leading zeros turn
// into blanks ('0' - ' ' is 0x10 in each byte), all but the last one for zero.
inline char* put_integer_text(char* end, std::int32_t value) {
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* start;
  if (magnitude < 100) {
    // The program's counts and indices: one digit pair, its leading zero made a blank.
    std::memcpy(end - 2, kDigitPairs + 2 * magnitude, 2);
    const bool one_digit = magnitude < 10;
    if (one_digit) end[-2] = ' ';
    start = end - 2 + (one_digit ? 1 : 0);
    if (value < 0) *--start = '-';
    return start;
  }
  if (magnitude >= kTenToTheEight) {
    return copy_general_text_before(end, value);
  }
  const std::uint64_t word = eight_digits(magnitude);
  const int leading_zeros =
      std::countr_zero((word - kEightZeroDigits) | (std::uint64_t{1} << 56)) / 8;
  const std::uint64_t leading_bytes = (std::uint64_t{1} << (8 * leading_zeros)) - 1;
  store_word(end - 8, word - (leading_bytes & 0x1010101010101010u));
  start = end - 8 + leading_zeros;
  if (value < 0) *--start = '-';
  return start;
}

// The free-format real's seven digits without spelling 17 (round_significant stays the general
// way and, through decimal_digits, the reference of the tests).
//
// A normal value is m x 2^q, m its 24-bit significand. For a guess P of its point E, the value
// times 10^(8 - P) is m x 5^t x 2^(q + t) with t = 8 - P: exactly (m x multiplier) / 2^shift,
// whose integer part `prefix` holds the first eight digits when P = E (10^7 <= prefix < 10^8) and
// nine when P = E - 1. P is floor((23 + q) log10 2) + 1, E or E - 1, one guess per exponent field;
// a prefix of nine digits sends the value to the entry for P + 1.
//
// Why this gives the two-step result (17 digits halves up, then digit 8 alone decides): the
// 17-digit rounding changes digits 1 to 8 only by carrying through digits 9 to 17, all nines, and
// it carries exactly when the part of the value below digit 8, as a fraction f of one unit of
// digit 8, is at least 1 - 10^-9 / 2, that is when the fraction's complement gap = 2^shift - rem
// (rem = m x multiplier mod 2^shift) satisfies gap x 2 x 10^9 <= 2^shift: rem >= carry_from. The
// carry adds one to the prefix; when that makes a new leading digit (prefix 10^8, a 17-digit
// point of E + 1) the general way decides. Otherwise digits 1 to 8 of the 17-digit value are
// those of the prefix, its point is E, and digit 8 (the prefix's last) decides the rounding to 7.
//
// Entries are used only where that arithmetic is exact in 64 bits: 0 <= t <= 17 (m x 5^17 <
// 2^64), shift < 64, so values from about 10^-9 to 10^8; there the integer part is whole when
// q + t >= 0 (shift 0, multiplier 5^t x 2^(q + t), nothing below digit 8). Zero, subnormals,
// infinities, NaN and everything outside have multiplier 0 and take the general way.
struct EightDigitScale {
  std::uint64_t multiplier = 0;
  std::uint64_t fraction_mask = 0;  // 2^shift - 1
  std::uint64_t carry_from = 1;     // the smallest rem that carries; above the mask when none can
  std::int32_t shift = 0;
  std::int32_t point = 0;  // P
};

using EightDigitScales = std::array<std::array<EightDigitScale, 2>, 256>;

constexpr EightDigitScales make_eight_digit_scales() {
  EightDigitScales scales{};
  for (int exponent_field = 1; exponent_field < 255; ++exponent_field) {
    const int q = exponent_field - 150;
    const int guess = (((23 + q) * 78913) >> 18) + 1;
    for (int up = 0; up < 2; ++up) {
      const int point = guess + up;
      const int t = 8 - point;
      const int shift = -(q + t);
      if (t < 0 || t > 17 || shift >= 64) continue;
      std::uint64_t five = 1;
      for (int i = 0; i < t; ++i) five *= 5;
      EightDigitScale& scale = scales[static_cast<size_t>(exponent_field)][static_cast<size_t>(up)];
      if (shift <= 0) {
        if (-shift >= 40 || (five << -shift) >= (std::uint64_t{1} << 40))
          continue;  // m x it < 2^64
        scale.multiplier = five << -shift;
      } else {
        const std::uint64_t unit = std::uint64_t{1} << shift;
        scale.multiplier = five;
        scale.fraction_mask = unit - 1;
        scale.carry_from = unit - unit / 2000000000u;
        scale.shift = shift;
      }
      scale.point = point;
    }
  }
  return scales;
}

constexpr EightDigitScales kEightDigitScales = make_eight_digit_scales();

// Sets `rounded`, the eight-digit prefix plus 5, whose first seven digits are the seven rounded
// digits (digit 8 of the 17-digit value, 5 to 9, carries into them), and the 17-digit point of a
// value; or returns false for the general way. `rounded` reaches 10^8 only after a carry into a
// new leading digit.
inline bool seven_significant_digits(std::uint32_t bits, std::uint64_t& rounded,
                                     std::int32_t& point) {
  const EightDigitScale* scale = kEightDigitScales[(bits >> 23) & 0xFFu].data();
  const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
  std::uint64_t scaled = m * scale->multiplier;
  std::uint64_t prefix = scaled >> scale->shift;
  if (prefix >= kTenToTheEight) {
    ++scale;  // the guess was E - 1
    scaled = m * scale->multiplier;
    prefix = scaled >> scale->shift;
  }
  if (scale->multiplier == 0) return false;
  if ((scaled & scale->fraction_mask) >= scale->carry_from) {
    if (++prefix == kTenToTheEight) return false;
  }
  rounded = prefix + 5;
  point = scale->point;
  return true;
}

// "E-10" to "E+08" and beyond: the exponent part of the exponent form, by exponent + 45.
constexpr int kExponentBias = 45;
constexpr std::array<std::array<char, 4>, 2 * kExponentBias + 1> make_exponent_texts() {
  std::array<std::array<char, 4>, 2 * kExponentBias + 1> texts{};
  for (int exponent = -kExponentBias; exponent <= kExponentBias; ++exponent) {
    const int magnitude = exponent < 0 ? -exponent : exponent;
    texts[static_cast<size_t>(exponent + kExponentBias)] = {
        'E', exponent < 0 ? '-' : '+', static_cast<char>('0' + magnitude / 10),
        static_cast<char>('0' + magnitude % 10)};
  }
  return texts;
}
constexpr auto kExponentTexts = make_exponent_texts();

// Writes the free-format real's text to end at `end` and returns its start. Writes nothing
// before end - 15 and at most 2 bytes after `end` (scratch); the byte just before an unsigned
// text becomes a blank.
inline char* put_real_text(char* end, float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  std::uint64_t rounded;
  std::int32_t point;
  if (!seven_significant_digits(bits, rounded, point)) {
    return copy_general_text_before(end, value);
  }
  // "1" and seven zeros after a carry is 1000000 one place higher (the form stays the one the
  // 17-digit point chose).
  const bool carried = rounded >= kTenToTheEight;
  if (carried) rounded = kTenToTheSeven;
  // The seven digits in bytes 0 to 6, most significant first; byte 7 is left over.
  const std::uint64_t word = eight_digits(rounded);
  char* start;
  if (point >= 1 && point <= kRealSignificantDigits) {
    // Fixed form: the word stored so that the integer digits end at the point, then shifted past
    // it with zeros behind for the decimals. A carry at point 7 would need a value of 9999999.5
    // or more, where floats are whole numbers: at most 7 integer digits.
    const int integer_digits = point + (carried ? 1 : 0);
    start = end - kFixedDecimals - 1 - integer_digits;
    store_word(start, word);
    end[-kFixedDecimals - 1] = '.';
    const std::uint64_t seven_digits = word & 0x00FFFFFFFFFFFFFFu;
    store_word(end - kFixedDecimals,
               (seven_digits >> (8 * integer_digits)) |
                   (kEightZeroDigits << (8 * (kRealSignificantDigits - integer_digits))));
  } else {
    // Exponent form d.dddddd, then "E", its sign and two digits (here from -10 to +8).
    const int exponent = point - 1 + (carried ? 1 : 0);
    start = end - 12;
    store_word(start, word);
    store_word(start + 2, word >> 8);
    start[1] = '.';
    std::memcpy(end - 4, kExponentTexts[static_cast<size_t>(exponent + kExponentBias)].data(), 4);
  }
  const bool negative = (bits >> 31) != 0;
  start[-1] = negative ? '-' : ' ';
  return start - (negative ? 1 : 0);
}

void put_blank_words_before(char* end) {
  for (int i = 1; i <= 4; ++i) store_word(end - 8 * i, kEightBlanks);
}

}  // namespace

char* integer_text_before(char* end, std::int32_t value) {
  put_blank_words_before(end);
  return put_integer_text(end, value);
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
  put_blank_words_before(end);
  return put_real_text(end, value);
}

size_t real_free_text(float value, char (&out)[kMaxRealText]) {
  char text[kTextScratch];
  char* const end = text + kTextScratch - kTextSlack;
  const char* start = real_free_text_before(end, value);
  const size_t length = static_cast<size_t>(end - start);
  std::memcpy(out, start, length);
  return length;
}

// The usual numeric item: the owed blank (at most one in a statement) and the field go straight
// into the console record, blanks first and the text over their end (a field of 11 to 17 bytes:
// two blank words and a text of at least one digit word cover it; the words past the field land
// in the console's slack).
void FreeFormatWriter::put_integer(std::int32_t value) {
  const int width = kIntegerFieldWidth + (after_number_ ? 1 : 0);
  after_number_ = true;
  int& owed = owed_blanks();
  if (width < room_ && owed <= 1) {
    const size_t span = static_cast<size_t>(owed + width);
    if (char* field = console_unit().extend_record(span)) {
      store_word(field, kEightBlanks);
      store_word(field + 8, kEightBlanks);
      put_integer_text(field + span, value);
      owed = 0;
      room_ -= width;
      return;
    }
  }
  put_numeric_in_general(width, value);
}

void FreeFormatWriter::put_real(float value) {
  const int width = kRealFieldWidth + (after_number_ ? 1 : 0);
  after_number_ = true;
  int& owed = owed_blanks();
  if (width < room_ && owed <= 1) {
    const size_t span = static_cast<size_t>(owed + width);
    if (char* field = console_unit().extend_record(span)) {
      store_word(field, kEightBlanks);
      store_word(field + 8, kEightBlanks);
      put_real_text(field + span, value);
      owed = 0;
      room_ -= width;
      return;
    }
  }
  put_numeric_in_general(width, value);
}

template <typename Value>
void FreeFormatWriter::put_numeric_in_general(int width, Value value) {
  int& owed = owed_blanks();
  ConsoleUnit& console = console_unit();
  char text[kTextScratch];
  char* const end = text + kTextScratch - kTextSlack;
  const char* start;
  if constexpr (std::is_same_v<Value, float>) {
    start = real_free_text_before(end, value);
  } else {
    start = integer_text_before(end, value);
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
  int& owed = owed_blanks();
  const size_t size = text.size();
  // The usual text, short and within the room: the owed blank (if any; else the text's first
  // byte lands over it) and the text in one place.
  constexpr size_t kShortText = 32;
  if (size - 1 < kShortText && size < static_cast<size_t>(room_) && owed <= 1) {
    const size_t span = static_cast<size_t>(owed) + size;
    if (char* field = console_unit().extend_record(span)) {
      *field = ' ';
      copy_short(field + owed, text.data(), size);
      owed = 0;
      room_ -= static_cast<int>(size);
      return;
    }
  }
  put_text_in_general(text);
}

void FreeFormatWriter::put_text_in_general(std::string_view text) {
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

}  // namespace quelvar
