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
  // The field's own justification blanks come out just as owed blanks would: placed right
  // before the field's text.
  char field[kMaxFieldWidth];
  fixed_field_text(value.real, decimals, std::span<char>(field, static_cast<size_t>(width)));
  place(unit, field, static_cast<size_t>(width));
}

}  // namespace

void fixed_field_text(float value, int decimals, std::span<char> field) {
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
  std::uint64_t digits = rounded.significand;
  int zeros = digits == 0 ? 0 : rounded.point + decimals - rounded.kept;

  // Right to left: the d decimals, the point, the integer digits (none below 1), the sign.
  char* start = end;
  const int decimal_zeros = zeros < decimals ? zeros : decimals;
  for (int i = 0; i < decimal_zeros; ++i) *--start = '0';
  zeros -= decimal_zeros;
  start = put_digits_before(start, digits, decimals - decimal_zeros);
  *--start = '.';
  const int integer_digits = digits == 0 ? 0 : zeros + digit_count(digits);
  if (integer_digits + (rounded.negative ? 1 : 0) > start - begin) {
    std::fill(begin, end, '*');
    return;
  }
  if (digits != 0) {
    for (int i = 0; i < zeros; ++i) *--start = '0';
    start = put_digits_before(start, digits, digit_count(digits));
  }
  if (rounded.negative) *--start = '-';
  std::fill(begin, start, ' ');
}

void write_with_layout(int unit, CheckedLayout layout, std::span<const LayoutValue> values) {
  write_with_unchecked_layout(unit, layout.text(), values);
}

void write_with_unchecked_layout(int unit, std::string_view layout,
                                 std::span<const LayoutValue> values) {
  ParsedLayout parsed;
  if (parse_layout(layout, parsed) != LayoutStatus::ok) return;
  begin_write_statement(unit);

  struct ActiveGroup {
    int open_index;
    int remaining;
  };
  ActiveGroup groups[kMaxLayoutGroupDepth];
  int depth = 0;
  size_t next_value = 0;
  bool continuation = false;
  int index = 0;
  // Runs until the end of the layout, or a field with no value left. Every group count is at
  // least 1 and the parse bounds the counts, so the walk ends.
  while (index < parsed.size) {
    const LayoutElement& element = parsed.elements[index];
    switch (element.kind) {
      case LayoutElementKind::skip:
        owed_blanks() += element.count;
        break;
      case LayoutElementKind::continuation:
        // Only a mark met after the last value keeps the record open.
        if (next_value == values.size()) continuation = true;
        break;
      case LayoutElementKind::group_open:
        groups[depth++] = {index, element.count};
        break;
      case LayoutElementKind::group_close:
        if (--groups[depth - 1].remaining > 0) {
          index = groups[depth - 1].open_index;
        } else {
          --depth;
        }
        break;
      case LayoutElementKind::text_field:
      case LayoutElementKind::fixed_field:
        if (next_value == values.size()) {
          index = parsed.size;
          continue;
        }
        if (element.kind == LayoutElementKind::text_field) {
          edit_text_field(unit, element.count, values[next_value]);
        } else {
          edit_fixed_field(unit, element.count, element.decimals, values[next_value]);
        }
        ++next_value;
        break;
    }
    ++index;
  }

  if (continuation) return;
  // Blanks owed by skips at the end of a record are never written.
  owed_blanks() = 0;
  end_record(unit);
}

}  // namespace quelvar
