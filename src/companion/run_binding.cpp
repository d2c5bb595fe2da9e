/*
 * Computes FNV-1a digests of a run's control and curve files and uses them to stamp and verify the
 * "# run KEY" line in plain text files beside the run. run_digest hashes the control bytes and
 * then each curve file that listed_curve_files finds, each behind its length. bind_to_run inserts,
 * after the first line, a key made from that digest and the file's own text. bound_to_run finds
 * that line, removes it and recomputes the key over what remains, so the two must hash exactly the
 * same bytes.
 */
#include "companion/run_binding.h"

#include <fmt/format.h>

#include <algorithm>

#include "companion/run_files.h"

namespace quelvar::companion {
namespace {

constexpr std::string_view kRunLinePrefix = "# run ";

// The line of `text` from `begin`: where it ends, and where the next begins (past LF, CR LF or a
// lone CR).
struct LineSpan {
  std::size_t end = 0, next = 0;
};
// For a text without a final line break, end and next are both the text's size, which ends the
// callers' loops.
LineSpan line_at(std::string_view text, std::size_t begin) {
  std::size_t end = text.find_first_of("\r\n", begin);
  if (end == std::string_view::npos) return {text.size(), text.size()};
  return {end, end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1)};
}

std::string binding_key(std::string_view text_without_key, std::string_view run) {
  ContentDigest digest;
  // The run digest goes first, behind its length and a colon, so the run part and the file text
  // cannot shift into each other.
  digest.add(fmt::format("{}:{}:", run.size(), run));
  digest.add(text_without_key);
  return digest.text();
}

}  // namespace

void ContentDigest::add(std::string_view bytes) {
  for (const char c : bytes) {
    state_ ^= static_cast<unsigned char>(c);
    state_ *= 1099511628211u;  // the FNV prime, 64 bits
  }
}

// Zero-padded to 16 hexadecimal digits, so every key has the same width.
std::string ContentDigest::text() const { return fmt::format("{:016x}", state_); }

std::string content_digest(std::string_view bytes) {
  ContentDigest digest;
  digest.add(bytes);
  return digest.text();
}

std::vector<std::string> listed_curve_files(std::string_view control_text) {
  std::vector<std::string> names;
  std::size_t number = 0;
  for (std::size_t begin = 0; begin < control_text.size();) {
    const LineSpan span = line_at(control_text, begin);
    ++number;
    if (number >= 4 && number % 2 == 0) {
      const std::string name(name_record_name(control_text.substr(begin, span.end - begin)));
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    begin = span.next;
  }
  return names;
}

bool run_digest(std::string_view control_text, const CurveBytes& curve_bytes, std::string* digest,
                std::string* err) {
  ContentDigest content;
  const auto add = [&content](std::string_view bytes) {
    // Length prefixes keep "ab" then "c" from hashing like "a" then "bc".
    content.add(fmt::format("{}:", bytes.size()));
    content.add(bytes);
  };
  add(control_text);
  for (const std::string& name : listed_curve_files(control_text)) {
    std::string bytes;
    if (!curve_bytes(name, &bytes, err)) return false;
    add(bytes);
  }
  *digest = content.text();
  return true;
}

bool read_run_digest(const std::filesystem::path& folder, std::string_view control_name,
                     const TextLimits& limits, std::string* digest, std::string* err) {
  const std::filesystem::path control_path = folder / control_name;
  std::string control;
  if (!read_text_file(control_path.string(), limits, &control, err)) {
    *err = fmt::format("{}: {}", control_path.string(), *err);
    return false;
  }
  return run_digest(
      control,
      [&](const std::string& name, std::string* bytes, std::string* why) {
        const std::filesystem::path path = folder / name;
        if (read_text_file(path.string(), limits, bytes, why)) return true;
        *why = fmt::format("{}: {}", path.string(), *why);
        return false;
      },
      digest, err);
}

std::string bind_to_run(std::string_view text, std::string_view run) {
  // The key covers the text as it reads without its key line: the first line ended.
  const std::size_t second = line_at(text, 0).next;
  std::string first(text.substr(0, second));
  // A one-line text with no line break, "# hdr", gets one and becomes "# hdr\n# run KEY\n". The
  // key is hashed over "# hdr\n", which is what bound_to_run gets back after removing the key
  // line.
  if (!first.empty() && first.back() != '\n' && first.back() != '\r') first += '\n';
  const std::string rest(text.substr(second));
  return first + fmt::format("{}{}\n", kRunLinePrefix, binding_key(first + rest, run)) + rest;
}

bool bound_to_run(std::string_view text, std::string_view run, std::string* err) {
  for (std::size_t begin = 0; begin < text.size();) {
    const LineSpan span = line_at(text, begin);
    const std::string_view line = text.substr(begin, span.end - begin);
    // Only the first "# run " line counts: it decides the result whether or not a later one would
    // match.
    if (line.starts_with(kRunLinePrefix)) {
      std::string rest(text.substr(0, begin));
      // The text is rejoined without the key line and its line end, giving the same bytes
      // bind_to_run hashed.
      rest += text.substr(span.next);
      if (line.substr(kRunLinePrefix.size()) == binding_key(rest, run)) return true;
      *err =
          "belongs to another run than the one beside it, or was changed since the import (its "
          "\"# run\" line does not match the run's control and curve files)";
      return false;
    }
    begin = span.next;
  }
  *err =
      "has no \"# run\" line binding it to the run beside it, so it cannot be told from another "
      "run's";
  return false;
}

}  // namespace quelvar::companion
