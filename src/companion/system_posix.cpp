// The system facts of companion/system.h on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <system_error>

#include "companion/system.h"

namespace quelvar::companion {

void use_binary_standard_streams() {}

long long own_process_id() { return static_cast<long long>(::getpid()); }

bool process_runs(long long id) {
  if (id <= 0 || id > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

bool standard_error_is_a_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::filesystem::path own_program_folder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

// flock, not fcntl's record locks: those belong to the process, so that two imports in the
// threads of one process would not keep each other out; a flock belongs to the open file.
struct HeldLock::Handle {
  int descriptor = -1;
  std::filesystem::path path;
};

HeldLock::HeldLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

HeldLock::~HeldLock() {
  // Removed while still held, so that whoever opens the path next makes a new file; one that opened
  // the old file meanwhile finds, once it holds it, that the path names another file, and tries
  // again.
  ::unlink(handle_->path.c_str());
  ::close(handle_->descriptor);
}

std::unique_ptr<HeldLock> try_lock_file(const std::filesystem::path& path, std::string* holder,
                                        std::string* why) {
  holder->clear();
  why->clear();
  // A few times at most: each retry means a holder released the lock just as it was opened.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (descriptor < 0) {
      *why = std::strerror(errno);
      return nullptr;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK || error == EINTR) {
        char text[64];
        const ssize_t n = ::pread(descriptor, text, sizeof text, 0);
        if (n > 0) holder->assign(text, static_cast<size_t>(n));
      } else {
        *why = std::strerror(error);
      }
      ::close(descriptor);
      return nullptr;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(descriptor, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      ::close(descriptor);
      continue;
    }
    const std::string text = std::to_string(own_process_id()) + "\n";
    if (::ftruncate(descriptor, 0) != 0 ||
        ::pwrite(descriptor, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      *why = std::strerror(errno);
      ::unlink(path.c_str());
      ::close(descriptor);
      return nullptr;
    }
    auto handle = std::make_unique<HeldLock::Handle>();
    handle->descriptor = descriptor;
    handle->path = path;
    return std::make_unique<HeldLock>(std::move(handle));
  }
  return nullptr;
}

}  // namespace quelvar::companion
