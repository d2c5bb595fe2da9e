// The system facts of companion/system.h on POSIX systems.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

}  // namespace quelvar::companion
