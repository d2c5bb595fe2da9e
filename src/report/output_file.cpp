/*
 * Writes an output by putting all its bytes under a fresh temporary name beside the target, then
 * renaming that over the target once every byte is written and the file closed. On any failure the
 * temporary is unlinked and the target stays as it was. Both platforms' versions return an empty
 * string on success and the system's message otherwise. read_whole_file reads a file into a string
 * in 64 KiB blocks and refuses a directory.
 */
#include "report/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#if defined(_WIN32)
#include <io.h>

#include <filesystem>
#include <random>
#include <system_error>
#endif

namespace quelvar::report {

#if defined(_WIN32)
// Windows has no mkstemp and no fchmod, and its C library's rename does not replace a file: the
// temporary is created exclusively under a random name in binary mode (with ordinary
// permissions), and renamed over the target by the file system library, which replaces it.
std::string write_file_atomically(const std::string& path, std::string_view bytes) {
  // The name is random, with up to 100 tries. A name already taken (EEXIST) moves on to the next
  // try; any other failure of _open ends the write at once.
  std::mt19937_64 generator(std::random_device{}());
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + ".tmp-" + std::to_string(generator() % 1000000000u);
    fd = _open(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno != EEXIST) return std::strerror(errno);
  }
  // All 100 names were taken, and this is reported with EEXIST's message.
  if (fd < 0) return std::strerror(EEXIST);
  std::string error;
  std::size_t written = 0;
  while (written < bytes.size() && error.empty()) {
    // _write takes an unsigned count, so the bytes go in chunks of at most 1 GiB (1 << 30).
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - written, 1u << 30);
    const int count = _write(fd, bytes.data() + written, static_cast<unsigned>(chunk));
    if (count < 0) {
      error = std::strerror(errno);
    } else {
      written += static_cast<std::size_t>(count);
    }
  }
  // A failure of close counts only when nothing failed before, so the first failure's message is
  // the one returned.
  if (_close(fd) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty()) {
    std::error_code renamed;
    // std::filesystem::rename replaces an existing target; the C library's rename on Windows does
    // not.
    std::filesystem::rename(temporary, path, renamed);
    if (renamed) error = renamed.message();
  }
  if (!error.empty()) _unlink(temporary.c_str());
  return error;
}
#else
std::string write_file_atomically(const std::string& path, std::string_view bytes) {
  // mkstemp needs a writable, null-terminated buffer, because it overwrites the six X's with a
  // unique suffix. That is why the pattern is copied into a vector.
  std::string pattern = path + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::strerror(errno);
  // mkstemp creates the file private to its owner; give it the mode an ordinary new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);

  std::string error;
  std::size_t written = 0;
  while (written < bytes.size() && error.empty()) {
    const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      // An interrupted write (EINTR) is tried again. A short write continues from `written`.
      if (errno != EINTR) error = std::strerror(errno);
    } else {
      written += static_cast<std::size_t>(count);
    }
  }
  if (close(fd) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty() && std::rename(name.data(), path.c_str()) != 0) error = std::strerror(errno);
  if (!error.empty()) unlink(name.data());
  return error;
}
#endif

bool read_whole_file(const std::string& path, std::string& bytes, std::string& error) {
#if defined(_WIN32)
  const int fd = open(path.c_str(), O_RDONLY | O_BINARY);
#else
  // O_CLOEXEC keeps the descriptor out of any program this process starts.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  // On POSIX, open for reading succeeds on a directory, so a directory is refused here with
  // EISDIR's message. If fstat fails, reading goes ahead.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    error = std::strerror(EISDIR);
    return false;
  }
  // If a read fails later, `bytes` may hold part of the file.
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  close(fd);
  return true;
}

}  // namespace quelvar::report
