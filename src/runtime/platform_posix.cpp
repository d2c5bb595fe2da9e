/*
 * Supplies the POSIX entries of the call table, the file identity queries and the signal set-up.
 * The table is constant-initialised from the same list that native_platform_calls returns, so a
 * wrapper that passes calls on reaches the plain calls.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "runtime/platform.h"

namespace quelvar {

namespace {

// POSIX declares open as variadic, so a wrapper with the fixed signature is needed to match the
// table's pointer type.
int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

// Device and inode become the pair that same_file compares.
void fill_facts(const struct stat& info, FileFacts& facts) {
  facts.volume = static_cast<std::uint64_t>(info.st_dev);
  facts.index = static_cast<std::uint64_t>(info.st_ino);
  facts.directory = S_ISDIR(info.st_mode);
  facts.regular = S_ISREG(info.st_mode);
}

}  // namespace

// One list of the plain calls, for the table's constant initialisation and for wrappers.
constexpr PlatformCalls kNativeCalls = {&::read,  &::write,     &::writev, &open_file,
                                        &::close, &::ftruncate, &::lseek};

namespace platform_detail {
constinit PlatformCalls call_table = kNativeCalls;
}  // namespace platform_detail

PlatformCalls native_platform_calls() { return kNativeCalls; }

const char* const kNullDevicePath = "/dev/null";

bool facts_of_name(const char* path, FileFacts& facts) {
  struct stat info;
  if (::stat(path, &info) != 0) return false;
  fill_facts(info, facts);
  return true;
}

bool facts_of_handle(int fd, FileFacts& facts) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  fill_facts(info, facts);
  return true;
}

bool platform_takes_as_device(std::string_view) { return false; }

// With SIGPIPE ignored, a write to a pipe whose reader has gone returns -1 with errno EPIPE.
void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace quelvar
