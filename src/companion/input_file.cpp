/*
 * Reads a text file whole while holding it to a byte limit and a per-line limit. read_text_file
 * refuses a folder, and refuses a regular file by its reported size before reading it. Otherwise
 * it feeds each chunk it reads to a TextLimitCheck. The check keeps the running total, the current
 * line number and that line's length across chunks, so a line split between two reads is still
 * measured whole. Messages end with the limits' reason when one is given.
 */
#include "companion/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

namespace quelvar::companion {
namespace {

std::string with_reason(std::string what, const TextLimits& limits) {
  // A null or empty reason adds nothing, and the message stays as passed.
  if (limits.reason != nullptr && *limits.reason != '\0') {
    what += " (";
    what += limits.reason;
    what += ")";
  }
  return what;
}

std::string too_large(const TextLimits& limits) {
  return with_reason("more than " + std::to_string(limits.max_bytes) + " bytes", limits);
}

}  // namespace

bool TextLimitCheck::add(std::string_view chunk, std::string* err) {
  // total_ only grows after this test passes, so it never exceeds max_bytes and the subtraction
  // cannot wrap. Comparing this way also avoids computing total_ plus the chunk size.
  if (chunk.size() > limits_.max_bytes - total_) {
    *err = too_large(limits_);
    return false;
  }
  total_ += chunk.size();
  for (const char c : chunk) {
    if (c == '\n') {
      if (!after_carriage_return_) ++line_;
      line_length_ = 0;
      after_carriage_return_ = false;
    } else if (c == '\r') {
      ++line_;
      line_length_ = 0;
      after_carriage_return_ = true;
    } else {
      after_carriage_return_ = false;
      // Line ends are not counted in a line's length, and the message names the line being
      // measured.
      if (++line_length_ > limits_.max_line) {
        *err = with_reason("line " + std::to_string(line_) + " is longer than " +
                               std::to_string(limits_.max_line) + " bytes",
                           limits_);
        return false;
      }
    }
  }
  return true;
}

bool TextLimitCheck::check(std::string_view text, const TextLimits& limits, std::string* err) {
  TextLimitCheck checker(limits);
  return checker.add(text, err);
}

bool read_text_file(const std::string& path, const TextLimits& limits, std::string* bytes,
                    std::string* err) {
#if defined(_WIN32)
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
#endif
  if (fd < 0) {
    *err = std::strerror(errno);
    return false;
  }
  const auto fail = [&](std::string why) {
#if defined(_WIN32)
    _close(fd);
#else
    close(fd);
#endif
    *err = std::move(why);
    return false;
  };
  struct stat info {};
  // If fstat fails, the file is still read, bounded only by the chunk checks.
  if (fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail(std::strerror(EISDIR));
    // A regular file's size is known: one too large is refused before a byte is read.
    if (S_ISREG(info.st_mode) && static_cast<unsigned long long>(info.st_size) > limits.max_bytes) {
      return fail(too_large(limits));
    }
  }
  TextLimitCheck checker(limits);
  bytes->clear();
  // A FIFO or a device such as /dev/zero reports no usable size, so for them the limits are
  // enforced here, 64 KiB at a time.
  char buffer[65536];
  for (;;) {
#if defined(_WIN32)
    const int count = _read(fd, buffer, sizeof buffer);
#else
    const ssize_t count = read(fd, buffer, sizeof buffer);
#endif
    if (count < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (count == 0) break;
    const std::string_view chunk(buffer, static_cast<std::size_t>(count));
    std::string why;
    // Each chunk is checked before it is appended, so bytes never holds more than max_bytes.
    if (!checker.add(chunk, &why)) return fail(why);
    bytes->append(chunk);
  }
#if defined(_WIN32)
  _close(fd);
#else
  close(fd);
#endif
  return true;
}

}  // namespace quelvar::companion
