#include "companion/byte_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace quelvar::companion {
namespace {

using nlohmann::json;

// The length of the well-formed UTF-8 sequence that starts at `at` (Unicode table 3-7), or 0 when
// none does: the byte there is then one to escape on its own.
std::size_t utf8_sequence(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    low = 0xA0;  // no overlong forms
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    length = 3;
  } else if (lead == 0xED) {
    length = 3;
    high = 0x9F;  // no surrogates
  } else if (lead == 0xF0) {
    length = 4;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4;
    high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

std::string utf8_of(char32_t code) {
  std::string out;
  if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  }
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
  return out;
}

// The private-use characters, in order: the markers an escaped byte stands behind while the JSON
// library, which takes UTF-8 alone, writes or reads the text.
template <typename Absent>
std::optional<char32_t> first_private_use(Absent absent) {
  for (const auto& [first, last] :
       {std::pair<char32_t, char32_t>{0xE000, 0xF8FF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD}}) {
    for (char32_t code = first; code <= last; ++code) {
      if (absent(code)) return code;
    }
  }
  return std::nullopt;
}

// Calls `visit` on every string of `value`, object keys included.
template <typename Visit>
void each_string(const json& value, Visit& visit) {
  if (value.is_string()) {
    visit(value.get_ref<const std::string&>());
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      visit(key);
      each_string(item, visit);
    }
  } else if (value.is_array()) {
    for (const json& item : value) each_string(item, visit);
  }
}

// `value` with every string passed through `change`.
template <typename Change>
json with_strings(const json& value, Change& change) {
  if (value.is_string()) return change(value.get_ref<const std::string&>());
  if (value.is_object()) {
    json out = json::object();
    for (const auto& [key, item] : value.items()) out[change(key)] = with_strings(item, change);
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const json& item : value) out.push_back(with_strings(item, change));
    return out;
  }
  return value;
}

bool hex_digits(std::string_view text, unsigned* value) {
  *value = 0;
  for (const char c : text) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : c >= 'a' && c <= 'f'                      ? c - 'a' + 10
                      : c >= 'A' && c <= 'F'                      ? c - 'A' + 10
                                                                  : -1;
    if (digit < 0) return false;
    *value = *value * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

// Every `marker` followed by two hexadecimal digits in `text`, through `replace(digits)`.
template <typename Replace>
std::string replace_marked(std::string_view text, std::string_view marker, Replace replace) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(marker, at)) != std::string_view::npos;) {
    out.append(text.substr(at, found - at));
    const std::size_t digits = found + marker.size();
    out += replace(text.substr(digits, 2));
    at = digits + 2;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = utf8_sequence(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string visible_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = utf8_sequence(bytes, at);
    if (bytes[at] == '\0') {
      out += "\\0";
    } else if (length > 0) {
      out.append(bytes.substr(at, length));
    } else {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[at]));
    }
    at += std::max<std::size_t>(length, 1);
  }
  return out;
}

std::string json_text(const json& value, int indent) {
  bool all_utf8 = true;
  auto check = [&all_utf8](const std::string& text) { all_utf8 = all_utf8 && is_utf8(text); };
  each_string(value, check);
  if (all_utf8) return value.dump(indent);
  // Step 1: each escaped byte becomes a marker and its two hexadecimal digits, the marker a
  // private-use character that no string holds, so that the library writes valid UTF-8.
  // All strings in one text (keys are the iteration's temporaries): a marker found across two of
  // them is passed over as well, which costs nothing.
  std::string strings;
  auto collect = [&strings](const std::string& text) { strings += text; };
  each_string(value, collect);
  const std::optional<char32_t> code = first_private_use(
      [&](char32_t candidate) { return strings.find(utf8_of(candidate)) == std::string::npos; });
  // Only strings holding all 137,000 private-use characters leave none: no file or output of the
  // companions does. Such a text would lose its escaped bytes rather than stop the program.
  if (!code) return value.dump(indent, ' ', false, json::error_handler_t::replace);
  const std::string marker = utf8_of(*code);
  auto mark = [&marker](const std::string& text) {
    if (is_utf8(text)) return text;
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t length = utf8_sequence(text, at);
      if (length > 0) {
        out.append(text, at, length);
        at += length;
      } else {
        out += marker + fmt::format("{:02x}", static_cast<unsigned char>(text[at++]));
      }
    }
    return out;
  };
  // Step 2: the markers, found only where a byte was escaped, become the escapes.
  return replace_marked(with_strings(value, mark).dump(indent), marker,
                        [](std::string_view digits) { return "\\udc" + std::string(digits); });
}

bool parse_json_text(std::string_view text, json* value, std::string* err) {
  // Step 1: the lone escapes \udc80 to \udcff within strings (a low surrogate right after a high
  // one is a pair, and a character of its own).
  std::vector<std::size_t> escapes;
  bool in_string = false;
  std::size_t pair_end = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!in_string || text[i] == '"') {
      in_string = in_string != (text[i] == '"');
      continue;
    }
    if (text[i] != '\\' || i + 1 >= text.size()) continue;
    unsigned code = 0;
    if (text[i + 1] != 'u' || text.size() - i < 6 || !hex_digits(text.substr(i + 2, 4), &code)) {
      ++i;  // the escaped character
      continue;
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
      pair_end = i + 6;
    } else if (code >= 0xDC80 && code <= 0xDCFF && i != pair_end) {
      escapes.push_back(i);
    }
    i += 5;
  }
  std::string marker;
  std::string marked;
  if (!escapes.empty()) {
    // Step 2: each becomes a marker that the text holds nowhere, neither as it is nor escaped.
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::optional<char32_t> code = first_private_use([&](char32_t candidate) {
      std::string escaped;
      if (candidate < 0x10000) {
        escaped = fmt::format("\\u{:04x}", static_cast<unsigned>(candidate));
      } else {
        const char32_t offset = candidate - 0x10000;
        escaped = fmt::format("\\u{:04x}\\u{:04x}", static_cast<unsigned>(0xD800 + (offset >> 10)),
                              static_cast<unsigned>(0xDC00 + (offset & 0x3FF)));
      }
      return text.find(utf8_of(candidate)) == std::string_view::npos &&
             lower.find(escaped) == std::string::npos;
    });
    if (!code) {
      *err = "it holds every private-use character, and escaped bytes besides";
      return false;
    }
    marker = utf8_of(*code);
    std::size_t at = 0;
    for (const std::size_t escape : escapes) {
      marked.append(text.substr(at, escape - at));
      marked += marker;
      marked += lower.substr(escape + 4, 2);
      at = escape + 6;
    }
    marked.append(text.substr(at));
    text = marked;
  }
  try {
    *value = json::parse(text);
  } catch (const json::exception& e) {
    *err = e.what();
    return false;
  }
  if (marker.empty()) return true;
  // Step 3: the markers become the bytes again.
  auto unmark = [&marker](const std::string& s) {
    if (s.find(marker) == std::string::npos) return s;
    return replace_marked(s, marker, [](std::string_view digits) {
      unsigned byte = 0;
      hex_digits(digits, &byte);
      return std::string(1, static_cast<char>(byte));
    });
  };
  *value = with_strings(*value, unmark);
  return true;
}

std::optional<std::uint64_t> json_whole_number(const nlohmann::json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<std::uint64_t>();
}

}  // namespace quelvar::companion
