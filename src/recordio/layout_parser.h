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

// Not defined on purpose and not constexpr: a layout that does not parse reaches this call while
// the program is compiled, and the compiler names it in its error.
void layout_does_not_parse();

// A layout of the program's own text, checked when the program is compiled: constructing one
// from a layout that does not parse is not a constant expression, so the program does not build.
class CheckedLayout {
 public:
  // Implicit, so that a layout is written as its text.
  consteval CheckedLayout(const char* text) : text_(text) {
    ParsedLayout parsed;
    if (parse_layout(text_, parsed) != LayoutStatus::ok) layout_does_not_parse();
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

}  // namespace quelvar
