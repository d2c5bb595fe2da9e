/*
 * Writes a new file whole and forces it to the disk, renames over a target, removes a file and
 * forces a folder's entries to the disk, passing each system step first through `step`. That call
 * counts the step and lets an installed hook refuse it; a refusal sets errno to EIO, so the
 * caller's message reads like a system refusal. The hook and the count are shared by every call in
 * the process, so a test sets the hook and calls reset_steps before the calls whose steps it
 * numbers.
 */
#include "companion/durable_file.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace quelvar::companion {
namespace {

namespace fs = std::filesystem;

// Function-local statics exist from their first use, and one hook and one count serve every
// caller.
StepHook& step_hook() {
  static StepHook hook;
  return hook;
}
int& steps_taken() {
  static int steps = 0;
  return steps;
}

std::string system_reason() { return std::strerror(errno); }

}  // namespace

void set_step_hook(StepHook hook) { step_hook() = std::move(hook); }
void reset_steps() { steps_taken() = 0; }

// The count rises before the hook sees it, so the first step after reset_steps is numbered 1. With
// no hook installed, every step goes ahead.
bool step(std::string_view what) {
  ++steps_taken();
  if (step_hook() && !step_hook()(steps_taken(), what)) {
    errno = EIO;
    return false;
  }
  return true;
}

bool write_new_file(const fs::path& path, std::string_view text, bool* created, std::string* why) {
  *created = false;
  if (!step("create")) {
    *why = "cannot create it: " + system_reason();
    return false;
  }
#if defined(_WIN32)
  const int fd =
      ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  // With O_EXCL, an existing path fails with EEXIST instead of being overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
  if (fd < 0) {
    *why = "cannot create it: " + system_reason();
    return false;
  }
  *created = true;
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    // Each write is capped at 2^30 bytes, which also fits the unsigned count of _write: a 3 GiB
    // text takes at least three writes.
    const size_t piece = std::min<size_t>(text.size() - done, size_t{1} << 30);
    if (!step("write")) {
      ok = false;
      break;
    }
#if defined(_WIN32)
    const long long n = ::_write(fd, text.data() + done, static_cast<unsigned>(piece));
#else
    const long long n = ::write(fd, text.data() + done, piece);
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes would make no progress, so it fails with EIO instead of looping.
      if (n == 0) errno = EIO;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!ok) {
    *why = "cannot write it: " + system_reason();
  } else {
#if defined(_WIN32)
    ok = step("sync") && ::_commit(fd) == 0;
#else
    ok = step("sync") && ::fsync(fd) == 0;
#endif
    if (!ok) *why = "cannot force it to the disk: " + system_reason();
  }
  // The descriptor is closed even after a failure. A refused close step still closes it, and its
  // EIO is kept before ::close can change errno.
  const bool may_close = step("close");
  const int close_error = may_close ? 0 : errno;
#if defined(_WIN32)
  const bool closed = ::_close(fd) == 0 && may_close;
#else
  const bool closed = ::close(fd) == 0 && may_close;
#endif
  // A close failure is reported only when everything before it succeeded, so the first reason
  // survives.
  if (ok && !closed) {
    if (close_error != 0) errno = close_error;
    *why = "cannot close it: " + system_reason();
    ok = false;
  }
  return ok;
}

bool sync_folder(const fs::path& folder, std::string* why) {
  if (!step("sync folder")) {
    *why = "cannot force the folder to the disk: " + system_reason();
    return false;
  }
#if defined(_WIN32)
  // Windows has no way to force a folder's entries to the disk; NTFS journals its renames.
  (void)folder;
  return true;
#else
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot force the folder to the disk: " + system_reason();
    return false;
  }
  // A file system that cannot force folders says EINVAL: there is nothing to force then.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  // The reason is taken before ::close, which may change errno.
  const std::string reason = ok ? std::string() : system_reason();
  ::close(fd);
  if (!ok) *why = "cannot force the folder to the disk: " + reason;
  return ok;
#endif
}

bool rename_file(const fs::path& from, const fs::path& to, std::string* why) {
  if (!step("rename")) {
    *why = "cannot rename it to " + to.string() + ": " + system_reason();
    return false;
  }
#if defined(_WIN32)
  // Replacing the target, and on the disk before the call returns. Windows refuses to replace a
  // file that another process has open for a moment (another import reading the run's names
  // before it waits for the folder's lock, a virus scanner, an indexer): such a refusal is retried
  // for up to kBusyRetries times kBusyPause before it counts.
  constexpr int kBusyRetries = 100;
  constexpr auto kBusyPause = std::chrono::milliseconds(20);
  // Attempts 0 to 100: up to 101 tries with 100 pauses of 20 ms between them.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = GetLastError();
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!busy || attempt == kBusyRetries) {
      *why = "cannot rename it to " + to.string() + ": " +
             std::system_category().message(static_cast<int>(error));
      return false;
    }
    std::this_thread::sleep_for(kBusyPause);
  }
#else
  std::error_code error;
  fs::rename(from, to, error);
  if (error) *why = "cannot rename it to " + to.string() + ": " + error.message();
  return !error;
#endif
}

bool remove_file(const fs::path& path, std::string* why) {
  std::error_code error;
  if (!step("remove")) {
    *why = "cannot remove it: " + system_reason();
    return false;
  }
  // A path that does not exist gives no error here, so removing a missing file succeeds.
  fs::remove(path, error);
  if (error) *why = "cannot remove it: " + error.message();
  return !error;
}

}  // namespace quelvar::companion
