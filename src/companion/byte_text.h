// Paths, labels and titles are bytes: a file in a Latin-1-named folder ("M\xfcller.dat"), a column
// title with a stray byte. The companions show them and carry them through JSON without ever
// stopping on them:
// - shown to a person (messages, the summaries): valid UTF-8 as it is, a NUL byte as the two
//   characters `\0` (so that a line printed as a C string is not cut there), and every byte that
//   is not part of well-formed UTF-8 as `\xNN` (two lowercase hexadecimal digits);
// - in JSON (import.json, samples.json, the report's --json): valid UTF-8 as it is, and every byte
//   of an ill-formed sequence as the escaped lone surrogate `\udcNN` (NN from 80 to ff), as
//   Python's "surrogateescape" carries undecodable bytes of file names: a Python script's
//   os.fsencode() of the string gives the bytes back. No well-formed UTF-8 text ever yields such
//   an escape, so the form is unambiguous, and parse_json_text gives the bytes back exactly.
// Well-formed UTF-8 is that of the Unicode standard (table 3-7): no overlong forms, no encoded
// surrogates, nothing above U+10FFFF.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quelvar::companion {

// Whether every byte of `bytes` belongs to well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// `bytes` as a person is shown them (see above): "M\xfcller.dat" is shown as `M\xfcller.dat`.
std::string visible_text(std::string_view bytes);

// The JSON text of `value` as nlohmann-json's dump(indent) writes it (non-ASCII characters as
// they are), with the strings (keys too) that are not UTF-8 carried as above. Never throws for a
// string's bytes.
std::string json_text(const nlohmann::json& value, int indent);

// Parses JSON text written by json_text (or any JSON), giving the escaped bytes back. False, with
// the parser's reason in `err`, when it is not JSON.
bool parse_json_text(std::string_view text, nlohmann::json* value, std::string* err);

// A count, size or seed read from JSON: an integer from 0 to 2^64 - 1 as the text holds it, or
// nothing (a fraction, a negative or a number written with an exponent, which nlohmann-json's own
// get<std::uint64_t> would cast from a double past its range).
std::optional<std::uint64_t> json_whole_number(const nlohmann::json& value);

}  // namespace quelvar::companion
