#include "runtime/platform.h"

#include <cerrno>

namespace quelvar {

// Function-local, so that the table is filled before its first use whatever the order in which
// the program's files are initialised.
PlatformCalls& platform_calls() {
  static PlatformCalls calls = native_platform_calls();
  return calls;
}

StandardStreams& standard_streams() {
  static StandardStreams streams;
  return streams;
}

void reset_platform() {
  platform_calls() = native_platform_calls();
  standard_streams() = StandardStreams{};
}

size_t write_fully(int fd, const void* bytes, size_t count) {
  const char* next = static_cast<const char*>(bytes);
  size_t written = 0;
  while (written < count) {
    ssize_t result = platform_calls().write(fd, next + written, count - written);
    if (result < 0) {
      if (errno == EINTR) continue;
      return written;
    }
    if (result == 0) {
      errno = EIO;
      return written;
    }
    written += static_cast<size_t>(result);
  }
  return written;
}

}  // namespace quelvar
