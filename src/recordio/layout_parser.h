// The layout language of write statements, "(2x,f10.4,$)" and the like: its parsed form and a
// parse that also runs while the program is compiled, so that the program's layouts are checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelvar {

// The parsed form of a layout. Capacities: the program's longest layout, "(7(x,f10.4))", has 4
// elements; 32 leaves room for any layout a record of the program could need.
inline constexpr int kMaxLayoutElements = 32;
// Groups inside groups, counting the innermost; the program uses one level.
inline constexpr int kMaxLayoutGroupDepth = 4;
// Widest A or F field: beyond any record the program writes (77 characters); a field is built
// in a stack buffer of this size.
inline constexpr int kMaxFieldWidth = 128;
// Largest skip or repeat count accepted.
inline constexpr int kMaxLayoutCount = 32767;

enum class LayoutElementKind : std::uint8_t {
  skip,
  text_field,
  fixed_field,
  continuation,
  group_open,
  group_close
};

struct LayoutElement {
  LayoutElementKind kind = LayoutElementKind::skip;
  int count = 0;     // skip: columns; group_open: repetitions; text_field, fixed_field: width
  int decimals = 0;  // fixed_field only
  int partner = 0;   // group_open: index of its group_close; group_close: index of its group_open
};

// A fixed-capacity list of elements; a literal type, so a parse in constant evaluation can yield
// one as a constant.
struct ParsedLayout {
  LayoutElement elements[kMaxLayoutElements] = {};
  int size = 0;
};

enum class LayoutStatus { ok, malformed, too_many_elements, groups_too_deep, number_too_large };

namespace layout_detail {

// Reads the layout text left to right; letters are compared in lower case, blanks between
// tokens are passed over.
class LayoutScanner {
 public:
  constexpr explicit LayoutScanner(std::string_view text) : text_(text) {}

  constexpr void skip_blanks() {
    while (position_ < text_.size() && text_[position_] == ' ') ++position_;
  }
  constexpr bool at_end() {
    skip_blanks();
    return position_ == text_.size();
  }
  constexpr bool take(char wanted) {
    skip_blanks();
    if (position_ < text_.size() && lower(text_[position_]) == wanted) {
      ++position_;
      return true;
    }
    return false;
  }
  constexpr char next() {
    skip_blanks();
    return position_ < text_.size() ? lower(text_[position_++]) : '\0';
  }
  // An unsigned number, if digits follow. Values above `limit` set `too_large` (the digits are
  // still consumed, so the caller reports the number rather than a stray digit).
  constexpr bool number(int limit, int& value, bool& too_large) {
    skip_blanks();
    const size_t start = position_;
    long long accumulated = 0;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      if (accumulated <= limit) accumulated = accumulated * 10 + (text_[position_] - '0');
      ++position_;
    }
    if (accumulated > limit) too_large = true;
    value = static_cast<int>(accumulated < limit ? accumulated : limit);
    return position_ != start;
  }

 private:
  static constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }

  std::string_view text_;
  size_t position_ = 0;
};

constexpr bool add_element(ParsedLayout& parsed, LayoutElement element) {
  if (parsed.size == kMaxLayoutElements) return false;
  parsed.elements[parsed.size++] = element;
  return true;
}

}  // namespace layout_detail

// Parses a layout: "(" elements separated by commas ")", where an element is nX or X, Aw, Fw.d,
// "$" or r(elements); letters in either case, blanks ignored, "()" has no elements. Counts and
// widths are at least 1 (d may be 0); a group's count may be left out (once through).
constexpr LayoutStatus parse_layout(std::string_view layout, ParsedLayout& parsed) {
  using layout_detail::add_element;
  parsed.size = 0;
  layout_detail::LayoutScanner scanner(layout);
  if (!scanner.take('(')) return LayoutStatus::malformed;
  if (scanner.take(')')) return scanner.at_end() ? LayoutStatus::ok : LayoutStatus::malformed;

  int open_groups[kMaxLayoutGroupDepth] = {};
  int depth = 0;
  bool too_large = false;
  while (true) {
    // One element.
    int count = 0;
    const bool has_count = scanner.number(kMaxLayoutCount, count, too_large);
    if (has_count && count == 0) return LayoutStatus::malformed;
    LayoutElement element;
    switch (scanner.next()) {
      case 'x':
        element = {LayoutElementKind::skip, has_count ? count : 1, 0, 0};
        break;
      case '$':
        if (has_count) return LayoutStatus::malformed;
        element = {LayoutElementKind::continuation, 0, 0, 0};
        break;
      case 'a': {
        int width = 0;
        if (has_count || !scanner.number(kMaxFieldWidth, width, too_large) || width == 0) {
          return too_large ? LayoutStatus::number_too_large : LayoutStatus::malformed;
        }
        element = {LayoutElementKind::text_field, width, 0, 0};
        break;
      }
      case 'f': {
        int width = 0;
        int decimals = 0;
        if (has_count || !scanner.number(kMaxFieldWidth, width, too_large) || width == 0 ||
            !scanner.take('.') || !scanner.number(kMaxFieldWidth, decimals, too_large)) {
          return too_large ? LayoutStatus::number_too_large : LayoutStatus::malformed;
        }
        element = {LayoutElementKind::fixed_field, width, decimals, 0};
        break;
      }
      case '(':
        if (depth == kMaxLayoutGroupDepth) return LayoutStatus::groups_too_deep;
        open_groups[depth++] = parsed.size;
        if (!add_element(parsed, {LayoutElementKind::group_open, has_count ? count : 1, 0, 0})) {
          return LayoutStatus::too_many_elements;
        }
        continue;  // the group's first element follows at once
      default:
        return LayoutStatus::malformed;
    }
    if (too_large) return LayoutStatus::number_too_large;
    if (!add_element(parsed, element)) return LayoutStatus::too_many_elements;

    // A separator, after any number of closing parentheses.
    while (!scanner.take(',')) {
      if (!scanner.take(')')) return LayoutStatus::malformed;
      if (depth == 0) return scanner.at_end() ? LayoutStatus::ok : LayoutStatus::malformed;
      const int opening = open_groups[--depth];
      if (!add_element(parsed, {LayoutElementKind::group_close, 0, 0, opening})) {
        return LayoutStatus::too_many_elements;
      }
      parsed.elements[opening].partner = parsed.size - 1;
    }
  }
}

// A layout made ready for write statements: its fields in the order values meet them, groups
// unrolled, and what lies before and after each field (the columns skipped, and whether a "$" is
// among them), so that a statement walks a list of fields instead of the layout's elements.
// Capacity: the program's longest layout has 7 fields.
inline constexpr int kMaxPlannedFields = 32;

struct PlannedField {
  LayoutElementKind kind = LayoutElementKind::fixed_field;  // text_field or fixed_field
  std::uint8_t width = 0;                                   // at most kMaxFieldWidth
  std::uint8_t decimals = 0;
};

// Between two fields, or before the first, or after the last up to the end of the layout.
struct LayoutStretch {
  int skip = 0;               // columns skipped
  bool continuation = false;  // a "$" lies in it
};

struct LayoutPlan {
  PlannedField fields[kMaxPlannedFields] = {};
  int field_count = 0;
  // stretches[i] follows field i (fields counted from 1; stretches[0] begins the layout) up to
  // field i + 1 or the end of the layout.
  LayoutStretch stretches[kMaxPlannedFields + 1] = {};
  // reach[i]: the columns from the start of the layout to the end of field i (its skips and
  // fields), what a statement of i values places; reach[0] = 0.
  std::size_t reach[kMaxPlannedFields + 1] = {};
};

// Walks the parsed elements as a statement with unlimited values would (step 2 of a statement:
// skips, marks, groups repeated), writing down each field and each stretch. `ok`, or
// `too_many_elements` when the unrolled fields exceed kMaxPlannedFields.
constexpr LayoutStatus plan_layout(const ParsedLayout& parsed, LayoutPlan& plan) {
  plan = LayoutPlan{};
  struct ActiveGroup {
    int open_index = 0;
    int remaining = 0;
  };
  ActiveGroup groups[kMaxLayoutGroupDepth] = {};
  int depth = 0;
  LayoutStretch stretch;
  // Every group count is at least 1 and the parse bounds the counts, so the walk ends.
  for (int index = 0; index < parsed.size; ++index) {
    const LayoutElement& element = parsed.elements[index];
    switch (element.kind) {
      case LayoutElementKind::skip:
        stretch.skip += element.count;
        break;
      case LayoutElementKind::continuation:
        stretch.continuation = true;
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
        if (plan.field_count == kMaxPlannedFields) return LayoutStatus::too_many_elements;
        plan.stretches[plan.field_count] = stretch;
        plan.reach[plan.field_count + 1] = plan.reach[plan.field_count] +
                                           static_cast<std::size_t>(stretch.skip) +
                                           static_cast<std::size_t>(element.count);
        plan.fields[plan.field_count++] = {element.kind, static_cast<std::uint8_t>(element.count),
                                           static_cast<std::uint8_t>(element.decimals)};
        stretch = LayoutStretch{};
        break;
    }
  }
  plan.stretches[plan.field_count] = stretch;
  return LayoutStatus::ok;
}

// Not defined on purpose and not constexpr: a layout that does not parse reaches this call while
// the program is compiled, and the compiler names it in its error.
void layout_does_not_parse();

// A layout of the program's own text, checked and made ready when the program is compiled:
// constructing one from a layout that does not parse (or has more than kMaxPlannedFields fields)
// is not a constant expression, so the program does not build. Pass it by reference: it holds
// its plan.
class CheckedLayout {
 public:
  // Implicit, so that a layout is written as its text.
  consteval CheckedLayout(const char* text) : text_(text) {
    ParsedLayout parsed;
    if (parse_layout(text_, parsed) != LayoutStatus::ok) layout_does_not_parse();
    if (plan_layout(parsed, plan_) != LayoutStatus::ok) layout_does_not_parse();
  }
  constexpr std::string_view text() const { return text_; }
  constexpr const LayoutPlan& plan() const { return plan_; }

 private:
  std::string_view text_;
  LayoutPlan plan_;
};

}  // namespace quelvar
