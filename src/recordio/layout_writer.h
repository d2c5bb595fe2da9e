// The layout-driven record writer: write statements under layouts such as "(2x,f10.4,$)" with
// skips, text fields, fixed-point fields, repeat groups and the "$" that leaves a record open.
#pragma once

#include <span>
#include <string_view>

#include "recordio/layout_parser.h"

namespace quelvar {

struct LayoutValue {
  enum class Kind { real, text };
  Kind kind = Kind::real;
  float real = 0.0f;
  std::string_view text;

  static LayoutValue of(float value) { return {Kind::real, value, {}}; }
  static LayoutValue of(std::string_view value) { return {Kind::text, 0.0f, value}; }
};

// Executes one write statement on `unit` (a connected unit or kConsoleUnitNumber), under one of
// the program's layouts, checked when the program was compiled.
//
// Guarantees: the layout is parsed afresh at every statement (a few dozen nanoseconds for the
// program's layouts), into a fixed table; nothing is allocated. Skips and the justification
// blanks of fields add to `owed_blanks` (free_format_writer.h), which is placed just before the
// next characters; a statement that ends on "$" leaves the record open and the count as it is,
// any other statement ends the record and drops the count to 0. A value that does not fit its
// F field writes w asterisks and the statement goes on.
// Not part of the language, and what happens then: an infinity or NaN in an F field gives w
// asterisks; a real given to an A field or a text to an F field gives w asterisks; values left
// over when the layout ends are not written (the layout is not restarted).
void write_with_layout(int unit, CheckedLayout layout, std::span<const LayoutValue> values);

// The same statement under a layout known only at run time (tests, fuzzing). A layout that does
// not parse is a defect of the caller, not of the input: the statement then writes nothing and
// leaves the unit's record as it was.
void write_with_unchecked_layout(int unit, std::string_view layout,
                                 std::span<const LayoutValue> values);

// The field text of value under Fw.d, with w = field.size(): the value right-justified with
// d decimals and at most 7 significant digits, halves away from zero; no "0" before the point;
// no sign on a value that rounds to zero; w asterisks when it does not fit (or is not finite).
//   F10.5: -0.123456 -> "   -.12346", 0.000004 -> "    .00000", 1.0E6 -> "**********"
//   F10.4: 9.99996 -> "   10.0000", 0.03125 -> "     .0313"
void fixed_field_text(float value, int decimals, std::span<char> field);

}  // namespace quelvar
