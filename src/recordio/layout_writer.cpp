#include "recordio/layout_writer.h"

#include <algorithm>
#include <cmath>

#include "recordio/decimal_digits.h"
#include "recordio/free_format_writer.h"
#include "recordio/units.h"

namespace quelvar {
namespace {

// An F field shows at most 7 significant digits; places past them are zeros.
constexpr int kMaxFixedFieldDigits = 7;
// The kept digits (below 10^7 + 1) followed by up to 12 zeros stay below 2^64.
constexpr int kMaxScaledZeros = 12;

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

}  // namespace

namespace {

// The body of fixed_field_text; `Decimals` >= 0 fixes d when the program is compiled (the
// program's fields have 3, 4 and 5), -1 takes it from `decimals`.
template <int Decimals>
void fixed_field_text_with(float value, int runtime_decimals, std::span<char> field) {
  const int decimals = Decimals >= 0 ? Decimals : runtime_decimals;
  char* const begin = field.data();
  char* const end = begin + field.size();
  const int width = static_cast<int>(field.size());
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
      // Most fields: all of the digits in one word, the decimals stored a second time one place
      // further on to make room for the point.
      const std::uint64_t word = eight_digits(scaled);
      const int all_digits = significant_digits_of(word);
      const int integer_digits = all_digits > decimals ? all_digits - decimals : 0;
      if (minus + integer_digits + 1 + decimals > width) {
        std::fill(begin, end, '*');
        return;
      }
      char scratch[40];
      char* const text_end = scratch + 32;  // the second store runs up to 7 bytes past it
      store_word(text_end - 9, word);
      store_word(text_end - decimals, word >> (8 * (8 - decimals)));
      text_end[-decimals - 1] = '.';
      char* const digits_start = text_end - decimals - 1 - integer_digits;
      store_word(digits_start - 16, kEightBlanks);
      store_word(digits_start - 8, kEightBlanks);
      if (minus != 0) digits_start[-1] = '-';
      copy_short(begin, text_end - width, field.size());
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
      copy_short(begin, text_end - width, field.size());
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

}  // namespace

void fixed_field_text(float value, int decimals, std::span<char> field) {
  switch (decimals) {
    case 3:
      return fixed_field_text_with<3>(value, decimals, field);
    case 4:
      return fixed_field_text_with<4>(value, decimals, field);
    case 5:
      return fixed_field_text_with<5>(value, decimals, field);
    default:
      return fixed_field_text_with<-1>(value, decimals, field);
  }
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
  for (size_t i = 0; i < fields; ++i) {
    owed += plan.stretches[i].skip;
    const PlannedField& field = plan.fields[i];
    if (field.kind == LayoutElementKind::fixed_field) {
      edit_fixed_field(unit, field.width, field.decimals, values[i]);
    } else {
      edit_text_field(unit, field.width, values[i]);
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
