#include "recordio/free_format_writer.h"

#include <array>
#include <bit>
#include <cstring>

#include "recordio/console_unit.h"
#include "recordio/decimal_digits.h"
#include "recordio/digit_spelling.h"

namespace quelvar {
namespace {

// Texts are laid out right-justified near the end of a scratch area, with room for the blanks the
// text functions put in the 16 bytes before them (owed blank and field blanks together are at
// most 17 - 1 = 16) and for the bytes they may touch after them.
constexpr size_t kTextScratch = 40;
constexpr size_t kTextSlack = 8;  // bytes a text may touch past its end

constexpr int kRealSignificantDigits = 7;
constexpr int kFixedDecimals = 6;
constexpr std::uint64_t kTenToTheSeven = kPowersOfTen64[7];
constexpr std::uint64_t kTenToTheEight = kPowersOfTen64[8];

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

// A general text, made in scratch by `in_general`, then copied to end at `end`: nothing else is
// touched. Out of line, so that the usual way keeps its few registers.
template <typename Value, char* (*in_general)(char*, Value)>
[[gnu::noinline]] char* copy_general_text_before(char* end, Value value) {
  char scratch[kTextScratch];
  char* const scratch_end = scratch + kTextScratch - kTextSlack;
  const char* start = in_general(scratch_end, value);
  const size_t length = static_cast<size_t>(scratch_end - start);
  copy_short(end - length, start, length);
  return end - length;
}

}  // namespace

char* place_integer_text(char* end, std::int32_t value) {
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
    return copy_general_text_before<std::int32_t, integer_text_in_general>(end, value);
  }
  // One digit word: its leading zeros become blanks ('0' - ' ' is 0x10 in each byte).
  const std::uint64_t word = eight_digits(magnitude);
  const int leading_zeros =
      std::countr_zero((word - kEightZeroDigits) | (std::uint64_t{1} << 56)) / 8;
  const std::uint64_t leading_bytes = (std::uint64_t{1} << (8 * leading_zeros)) - 1;
  store_word(end - 8, word - (leading_bytes & 0x1010101010101010u));
  start = end - 8 + leading_zeros;
  if (value < 0) *--start = '-';
  return start;
}

namespace {

// The free-format real's seven digits without spelling 17 (round_significant stays the general
// way and, through decimal_digits, the reference of the tests).
//
// A normal value is m x 2^q, m its 24-bit significand. For a guess P of its point E, the value
// times 10^(8 - P) is m x 5^t x 2^(q + t) with t = 8 - P: exactly (m x multiplier) / 2^shift,
// whose integer part `prefix` holds the first eight digits when P = E (10^7 <= prefix < 10^8) and
// nine when P = E - 1. P is floor((23 + q) log10 2) + 1, E or E - 1 (the value lies in
// [2^(23 + q), 2^(24 + q))), one guess per exponent field;
// a prefix of nine digits sends the value to the entry for P + 1, and a prefix of any other length
// (or an entry that is not usable) to the general way.
//
// Why this gives the two-step result (17 digits halves up, then digit 8 alone decides): the
// 17-digit rounding changes digits 1 to 8 only by a carry into them, which adds one to the prefix
// exactly when the remainder rem = m x multiplier mod 2^shift is at least carry_from, the
// threshold (4) of "The carry of the 17-digit rounding" (decimal_digits.h) for
// k = 17 - 8 = 9. Then digit 8 (the prefix's
// last) decides: prefix + 5 holds the seven rounded digits in its first seven. Where either
// rounding makes a new leading digit (prefix + 5 reaches 10^8) the general way decides; otherwise
// the 17-digit point is E, and the digits are those of the two steps.
//
// Entries are used only where that arithmetic is exact in 64 bits: 0 <= t <= 17 (m x 5^17 <
// 2^64), shift < 64, so values from about 10^-9 to 10^8; there the integer part is whole when
// q + t >= 0 (shift 0, multiplier 5^t x 2^(q + t), nothing below digit 8). Zero, subnormals,
// infinities, NaN and everything outside have multiplier 0 and take the general way.
struct EightDigitScale {
  std::uint64_t multiplier = 0;
  std::uint64_t fraction_mask = 0;  // 2^shift - 1
  std::uint64_t carry_from = 1;     // the smallest rem that carries; above the mask when none can
  std::uint8_t shift = 0;
  std::int8_t point = 0;                // P
  std::array<char, 4> exponent_text{};  // "E-03": the exponent form's end for the point P
};

using EightDigitScales = std::array<std::array<EightDigitScale, 2>, 256>;

constexpr EightDigitScales make_eight_digit_scales() {
  EightDigitScales scales{};
  for (int exponent_field = 1; exponent_field < 255; ++exponent_field) {
    const int q = exponent_field - 150;
    const int guess = floor_log10_pow2(23 + q) + 1;
    for (int up = 0; up < 2; ++up) {
      const int point = guess + up;
      const int t = 8 - point;
      const int shift = -(q + t);
      if (t < 0 || t > kMaxFivePowerForSignificand || shift >= 64) continue;
      const std::uint64_t five = kPowersOfFive64[static_cast<size_t>(t)];
      EightDigitScale& scale = scales[static_cast<size_t>(exponent_field)][static_cast<size_t>(up)];
      if (shift <= 0) {
        if (-shift >= 40 || (five << -shift) >= (std::uint64_t{1} << 40))
          continue;  // m x it < 2^64
        scale.multiplier = five << -shift;
      } else {
        const std::uint64_t unit = std::uint64_t{1} << shift;
        scale.multiplier = five;
        scale.fraction_mask = unit - 1;
        scale.carry_from = decimal_detail::first_carrying_remainder(
            shift, kMaxDecimalDigits - (kRealSignificantDigits + 1));
        scale.shift = static_cast<std::uint8_t>(shift);
      }
      scale.point = static_cast<std::int8_t>(point);
      const int exponent = point - 1;
      const int magnitude = exponent < 0 ? -exponent : exponent;
      scale.exponent_text = {'E', exponent < 0 ? '-' : '+', static_cast<char>('0' + magnitude / 10),
                             static_cast<char>('0' + magnitude % 10)};
    }
  }
  return scales;
}

constexpr EightDigitScales kEightDigitScales = make_eight_digit_scales();

}  // namespace

char* place_real_text(char* end, float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const EightDigitScale* scale = kEightDigitScales[(bits >> 23) & 0xFFu].data();
  const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
  std::uint64_t scaled = m * scale->multiplier;
  std::uint64_t prefix = scaled >> scale->shift;
  if (prefix >= kTenToTheEight) {
    ++scale;  // the guess was E - 1
    scaled = m * scale->multiplier;
    prefix = scaled >> scale->shift;
  }
  if (prefix - kTenToTheSeven >= kTenToTheEight - kTenToTheSeven) {
    return copy_general_text_before<float, real_text_in_general>(end, value);
  }
  if ((scaled & scale->fraction_mask) >= scale->carry_from) ++prefix;
  const std::uint64_t rounded = prefix + 5;
  if (rounded >= kTenToTheEight)
    return copy_general_text_before<float, real_text_in_general>(end, value);
  // The seven digits in bytes 0 to 6, most significant first; byte 7 is left over.
  const std::uint64_t word = eight_digits(rounded);
  const int point = scale->point;
  char* start;
  if (point >= 1 && point <= kRealSignificantDigits) {
    // Fixed form: the word stored so that its first `point` digits end at the decimal point,
    // then shifted past it for the decimals, then zeros from the leftover byte on (into the
    // scratch past `end` when all seven digits are shown).
    start = end - kFixedDecimals - 1 - point;
    store_word(start, word);
    end[-kFixedDecimals - 1] = '.';
    store_word(end - kFixedDecimals, word >> (8 * point));
    store_word(end - kFixedDecimals + (kRealSignificantDigits - point), kEightZeroDigits);
  } else {
    // Exponent form d.dddddd, then "E", its sign and two digits.
    start = end - 12;
    store_word(start, word);
    store_word(start + 2, word >> 8);
    start[1] = '.';
    std::memcpy(end - 4, scale->exponent_text.data(), 4);
  }
  if ((bits >> 31) != 0) *--start = '-';
  return start;
}

namespace {

void put_blank_words_before(char* end) {
  for (int i = 1; i <= 4; ++i) store_word(end - 8 * i, kEightBlanks);
}

}  // namespace

char* integer_text_before(char* end, std::int32_t value) {
  put_blank_words_before(end);
  return place_integer_text(end, value);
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
  return place_real_text(end, value);
}

size_t real_free_text(float value, char (&out)[kMaxRealText]) {
  char text[kTextScratch];
  char* const end = text + kTextScratch - kTextSlack;
  const char* start = real_free_text_before(end, value);
  const size_t length = static_cast<size_t>(end - start);
  std::memcpy(out, start, length);
  return length;
}

FreeFormatWriter::State FreeFormatWriter::put_numeric_in_general(State state, int width,
                                                                 std::int32_t value) {
  char text[kTextScratch];
  char* const end = text + kTextScratch - kTextSlack;
  return place_numeric_text_in_general(state, width, end, integer_text_before(end, value));
}

FreeFormatWriter::State FreeFormatWriter::put_numeric_in_general(State state, int width,
                                                                 float value) {
  char text[kTextScratch];
  char* const end = text + kTextScratch - kTextSlack;
  return place_numeric_text_in_general(state, width, end, real_free_text_before(end, value));
}

// The item starts a new record (its width is at least the room).
FreeFormatWriter::State FreeFormatWriter::place_numeric_text_in_general(State state, int width,
                                                                        const char* end,
                                                                        const char* start) {
  hand_over(state);
  ConsoleUnit& console = console_unit();
  const size_t length = static_cast<size_t>(end - start);
  int owed = state.owed + width - static_cast<int>(length);
  // Widths are at most 16, so one new record always takes the item.
  console.end_record();
  // The new record's first character is carriage control: it must be a blank, so a text that
  // fills its whole field gets one in front of it.
  if (owed == 0) owed = 1;
  console.put_blanks(static_cast<size_t>(owed));
  console.put_bytes(start, length);
  return State{kFreeFormatRoom - width, 0, static_cast<int>(console.record_chars())};
}

FreeFormatWriter::State FreeFormatWriter::put_text_in_general(State state, std::string_view text) {
  // An empty text puts nothing, not even an owed blank.
  if (text.empty()) return state;
  hand_over(state);
  ConsoleUnit& console = console_unit();
  size_t owed = static_cast<size_t>(state.owed);
  size_t room = static_cast<size_t>(state.room);
  for (;;) {
    if (text.size() < room) {
      console.put_blanks(owed);
      console.put_bytes(text.data(), text.size());
      return State{static_cast<int>(room - text.size()), 0,
                   static_cast<int>(console.record_chars())};
    }
    // Fill the record to its last item column and go on in a new one.
    console.put_blanks(owed);
    console.put_bytes(text.data(), room);
    console.end_record();
    text.remove_prefix(room);
    room = kFreeFormatRoom;
    owed = 1;
    if (text.empty()) return State{kFreeFormatRoom, 1, 0};
  }
}

}  // namespace quelvar
