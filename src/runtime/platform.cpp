/*
 * Holds the standard-stream descriptors and writes whole buffers through the replaceable call
 * table, so a test's replacement write sees every partial piece.
 */
#include "runtime/platform.h"

#include <cerrno>

namespace quelvar {

namespace platform_detail {
constinit StandardStreams stream_handles;
}  // namespace platform_detail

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
    // A write that reports no bytes would never finish the loop, so EIO explains the short count
    // to the caller.
    if (result == 0) {
      errno = EIO;
      return written;
    }
    written += static_cast<size_t>(result);
  }
  return written;
}

}  // namespace quelvar
