#include "recordio/layout_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "recordio/decimal_digits.h"
#include "recordio/digit_spelling.h"
#include "recordio/free_format_writer.h"
#include "recordio/units.h"

namespace quelvar {

namespace {

// An F field shows at most 7 significant digits; places past them are zeros.
constexpr int kMaxFixedFieldDigits = 7;
// The kept digits (below 10^7 + 1) followed by up to 12 zeros stay below 2^64.
constexpr int kMaxScaledZeros = 12;

// The usual fixed-point field: the value's magnitude is below 10^(7 - d), so the field keeps
// every digit down to the d-th decimal (n = point + d <= 7 significant digits) and the two-step
// rounding of round_to_place needs no point at all. With v = m x 2^q and t = d + 1:
// the n + 1 leading digits T = floor(v x 10^(d+1)) = floor(m x 5^(d+1) / 2^shift), shift =
// -(q + d + 1), whatever the point (leading zeros are not digits of T, and T < 10^8 says n <= 7).
// The 17-digit rounding may carry into T ("The carry of the 17-digit rounding", decimal_digits.h);
// with k = 17 - (n + 1) >= 9 its screen (3) for every k >= 9 rules that out for all but a few
// values. Everything else (a
// possible carry, larger or tiny or special values) returns false and takes round_to_place. On
// success `units` is the rounded magnitude times 10^d.
template <int Decimals>
inline bool round_to_units(std::uint32_t bits, std::uint64_t& units) {
  static_assert(Decimals >= 1 && Decimals <= 6);
  constexpr int kFewestCarryDigits = kMaxDecimalDigits - (kMaxFixedFieldDigits + 1);
  const int exponent_field = static_cast<int>((bits >> 23) & 0xFFu);
  const int shift = 150 - (Decimals + 1) - exponent_field;
  if (exponent_field == 0 || shift <= 0 || shift >= 64) return false;
  const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
  const std::uint64_t scaled = m * kPowersOfFive64[Decimals + 1];
  const std::uint64_t prefix = scaled >> shift;
  if (prefix >= kPowersOfTen64[8]) return false;
  if (!decimal_detail::carry_ruled_out(scaled, shift, kFewestCarryDigits)) return false;
  // Digit n+1 alone decides: 5 to 9 round up.
  units = (prefix + 5) / 10;
  return true;
}

// Lays out `units` (the rounded magnitude times 10^d, below 10^8) as the field's text: the
// digits as one word, the decimals stored a second time one place further on to make room for
// the point. False when the text does not fit the field.
inline bool spell_units(std::uint64_t units, int decimals, bool minus, char* begin, int width) {
  const std::uint64_t word = eight_digits(units);
  const int all_digits = significant_digits_of(word);
  const int integer_digits = all_digits > decimals ? all_digits - decimals : 0;
  if ((minus ? 1 : 0) + integer_digits + 1 + decimals > width) return false;
  char scratch[40];
  char* const text_end = scratch + 32;  // the second store runs up to 7 bytes past it
  store_word(text_end - 9, word);
  store_word(text_end - decimals, word >> (8 * (8 - decimals)));
  text_end[-decimals - 1] = '.';
  char* const digits_start = text_end - decimals - 1 - integer_digits;
  store_word(digits_start - 16, kEightBlanks);
  store_word(digits_start - 8, kEightBlanks);
  if (minus) digits_start[-1] = '-';
  copy_short(begin, text_end - width, static_cast<size_t>(width));
  return true;
}

// Any value under any Fw.d: the general way, kept out of line so that the usual fields stay
// short.
[[gnu::noinline]] void fixed_field_text_general(float value, int decimals, char* begin, int width) {
  char* const end = begin + width;
  // Even a zero needs the point and the d decimals.
  if (!std::isfinite(value) || decimals + 1 > width) {
    std::fill(begin, end, '*');
    return;
  }
  // Rounded to d decimals with at most 7 significant digits: the rounded magnitude times 10^d is
  // the kept digits followed by point + d - kept zeros (none unless all 7 digits are kept).
  const RoundedDecimal rounded = round_to_place(value, decimals, kMaxFixedFieldDigits);
  const int zeros = rounded.significand == 0 ? 0 : rounded.point + decimals - rounded.kept;
  const int minus = rounded.negative ? 1 : 0;
  if (zeros <= kMaxScaledZeros && decimals <= 8 && width <= 16) {
    // The usual case: the magnitude times 10^d as one integer, split at the point, each side
    // spelled as one word of eight digits; the field is laid out in a scratch area and copied
    // once.
    const std::uint64_t scaled = rounded.significand * kPowersOfTen64[zeros];
    if (scaled < kPowersOfTen64[8] && decimals >= 1 && decimals <= 7) {
      if (!spell_units(scaled, decimals, minus != 0, begin, width)) std::fill(begin, end, '*');
      return;
    }
    const std::uint64_t integer_part = scaled / kPowersOfTen64[decimals];
    if (integer_part < kPowersOfTen64[8]) {
      const std::uint64_t integer_word = eight_digits(integer_part);
      const int integer_digits = significant_digits_of(integer_word);
      if (minus + integer_digits + 1 + decimals > width) {
        std::fill(begin, end, '*');
        return;
      }
      char scratch[32];
      char* const text_end = scratch + sizeof scratch;
      store_word(text_end - 8, eight_digits(scaled - integer_part * kPowersOfTen64[decimals]));
      char* const point = text_end - decimals - 1;
      *point = '.';
      store_word(point - 8, integer_word);
      char* const digits_start = point - integer_digits;
      store_word(digits_start - 16, kEightBlanks);
      store_word(digits_start - 8, kEightBlanks);
      if (minus != 0) digits_start[-1] = '-';
      copy_short(begin, text_end - width, static_cast<size_t>(width));
      return;
    }
  }
  // Wide fields with large values or many decimals: the kept digits and their zeros one by one.
  std::uint64_t digits = rounded.significand;
  int zeros_left = zeros;
  char* start = end;
  const int decimal_zeros = zeros_left < decimals ? zeros_left : decimals;
  for (int i = 0; i < decimal_zeros; ++i) *--start = '0';
  zeros_left -= decimal_zeros;
  start = put_digits_before(start, digits, decimals - decimal_zeros);
  *--start = '.';
  const int integer_digits = digits == 0 ? 0 : zeros_left + digit_count(digits);
  if (minus + integer_digits > start - begin) {
    std::fill(begin, end, '*');
    return;
  }
  if (digits != 0) {
    for (int i = 0; i < zeros_left; ++i) *--start = '0';
    start = put_digits_before(start, digits, digit_count(digits));
  }
  if (minus != 0) *--start = '-';
  put_blanks_between(begin, start);
}

// A fixed field; `Decimals` >= 1 fixes d when the program is compiled (the program's fields have
// 3, 4 and 5) and tries the usual field's shortcut first, 0 leaves every field to the general way.
template <int Decimals>
[[gnu::always_inline]] inline void fixed_field_text_with(float value, int decimals, char* begin,
                                                         int width) {
  if constexpr (Decimals >= 1) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    std::uint64_t units;
    if (Decimals + 2 <= width && width <= 16 && round_to_units<Decimals>(bits, units)) {
      if (!spell_units(units, Decimals, (bits >> 31) != 0 && units != 0, begin, width)) {
        std::fill(begin, begin + width, '*');
      }
      return;
    }
  }
  fixed_field_text_general(value, decimals, begin, width);
}

// Writes the field text at `begin`, d fixed when the program is compiled for the program's own
// fields.
[[gnu::always_inline]] inline void write_fixed_field(float value, int decimals, char* begin,
                                                     int width) {
  switch (decimals) {
    case 3:
      return fixed_field_text_with<3>(value, decimals, begin, width);
    case 4:
      return fixed_field_text_with<4>(value, decimals, begin, width);
    case 5:
      return fixed_field_text_with<5>(value, decimals, begin, width);
    default:
      return fixed_field_text_general(value, decimals, begin, width);
  }
}

// Places characters into the unit's record, the owed blanks first.
void place(int unit, const char* characters, size_t count) {
  static constexpr char kBlanks[] = "                                ";
  constexpr size_t kBlankChunk = sizeof kBlanks - 1;
  int& owed = owed_blanks();
  size_t blanks = static_cast<size_t>(owed);
  while (blanks > 0) {
    const size_t take = std::min(blanks, kBlankChunk);
    append_to_record(unit, kBlanks, take);
    blanks -= take;
  }
  owed = 0;
  append_to_record(unit, characters, count);
}

void place_asterisks(int unit, int width) {
  char field[kMaxFieldWidth];
  std::fill_n(field, width, '*');
  place(unit, field, static_cast<size_t>(width));
}

void edit_text_field(int unit, int width, const LayoutValue& value) {
  if (value.kind != LayoutValue::Kind::text) return place_asterisks(unit, width);
  const size_t w = static_cast<size_t>(width);
  if (value.text.size() >= w) return place(unit, value.text.data(), w);
  owed_blanks() += width - static_cast<int>(value.text.size());
  place(unit, value.text.data(), value.text.size());
}

void edit_fixed_field(int unit, int width, int decimals, const LayoutValue& value) {
  if (value.kind != LayoutValue::Kind::real) return place_asterisks(unit, width);
  int& owed = owed_blanks();
  const size_t owed_count = static_cast<size_t>(owed);
  if (char* place = extend_record(unit, owed_count + static_cast<size_t>(width))) {
    // The usual case: the owed blanks and the field go straight into the record. A word of
    // blanks covers a few owed blanks at once; the field's own bytes follow over its tail.
    if (owed_count <= 8 && owed_count + static_cast<size_t>(width) >= 8) {
      store_word(place, kEightBlanks);
    } else {
      put_blanks_between(place, place + owed_count);
    }
    fixed_field_text(value.real, decimals,
                     std::span<char>(place + owed_count, static_cast<size_t>(width)));
    owed = 0;
    return;
  }
  // The field's own justification blanks come out just as owed blanks would: placed right
  // before the field's text.
  char field[kMaxFieldWidth];
  fixed_field_text(value.real, decimals, std::span<char>(field, static_cast<size_t>(width)));
  place(unit, field, static_cast<size_t>(width));
}

// Writes the statement's fields (one or more) into `record`, which holds the owed blanks and every
// field with the skips before it: the same bytes the field-by-field way below places, with one
// request for room instead of one per field.
void write_fields_in_place(char* record, size_t owed, const LayoutPlan& plan,
                           std::span<const LayoutValue> values) {
  char* at = record;
  size_t blanks = owed;
  for (size_t i = 0; i < values.size(); ++i) {
    const PlannedField& planned = plan.fields[i];
    const int width = planned.width;
    blanks += static_cast<size_t>(plan.stretches[i].skip);
    char* const field = at + blanks;
    // A word of blanks covers a short run at once; the field's own bytes then overwrite its tail.
    if (blanks <= 8 && blanks + static_cast<size_t>(width) >= 8) {
      store_word(at, kEightBlanks);
    } else {
      put_blanks_between(at, field);
    }
    const LayoutValue& value = values[i];
    if (planned.kind == LayoutElementKind::fixed_field) {
      if (value.kind == LayoutValue::Kind::real) {
        write_fixed_field(value.real, planned.decimals, field, width);
      } else {
        std::fill_n(field, width, '*');
      }
    } else if (value.kind != LayoutValue::Kind::text) {
      std::fill_n(field, width, '*');
    } else {
      const size_t w = static_cast<size_t>(width);
      const size_t shown = std::min(value.text.size(), w);
      put_blanks_between(field, field + (w - shown));
      if (shown != 0) std::memcpy(field + (w - shown), value.text.data(), shown);
    }
    at = field + width;
    blanks = 0;
  }
}

}  // namespace

void fixed_field_text(float value, int decimals, std::span<char> field) {
  write_fixed_field(value, decimals, field.data(), static_cast<int>(field.size()));
}

void write_with_layout(int unit, const CheckedLayout& layout, std::span<const LayoutValue> values) {
  write_with_plan(unit, layout.plan(), values);
}

void write_with_unchecked_layout(int unit, std::string_view layout,
                                 std::span<const LayoutValue> values) {
  ParsedLayout parsed;
  if (parse_layout(layout, parsed) != LayoutStatus::ok) return;
  LayoutPlan plan;
  if (plan_layout(parsed, plan) != LayoutStatus::ok) return;
  write_with_plan(unit, plan, values);
}

void write_with_plan(int unit, const LayoutPlan& plan, std::span<const LayoutValue> values) {
  begin_write_statement(unit);
  int& owed = owed_blanks();
  // Step 2 for each value: the skips before its field, then the field. Values beyond the last
  // field are not written (the layout is not restarted).
  const size_t fields = std::min(values.size(), static_cast<size_t>(plan.field_count));
  const size_t span = static_cast<size_t>(owed) + plan.reach[fields];
  // Owed blanks stay owed until a field follows them.
  char* record = fields == 0 ? nullptr : extend_record(unit, span);
  if (record != nullptr) {
    write_fields_in_place(record, static_cast<size_t>(owed), plan, values.first(fields));
    owed = 0;
  } else {
    for (size_t i = 0; i < fields; ++i) {
      owed += plan.stretches[i].skip;
      const PlannedField& field = plan.fields[i];
      if (field.kind == LayoutElementKind::fixed_field) {
        edit_fixed_field(unit, field.width, field.decimals, values[i]);
      } else {
        edit_text_field(unit, field.width, values[i]);
      }
    }
  }
  // Step 3: on to the end of the layout or the next field (which has no value); a "$" there
  // keeps the record open, unless values were left over.
  const LayoutStretch& rest = plan.stretches[fields];
  owed += rest.skip;
  if (rest.continuation && values.size() <= fields) return;
  // Blanks owed by skips at the end of a record are never written.
  owed = 0;
  end_record(unit);
}

}  // namespace quelvar
