// The operating-system calls the program makes on files and standard streams, gathered in one
// place. Tests replace entries of the call table to capture streams or to make a chosen call fail.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(_WIN32)
// With 64-bit offsets these headers rename lseek and ftruncate by macros; included here, ahead of
// the call table, they rename its members alike in every file that uses it.
#include <fcntl.h>
#include <io.h>
#include <unistd.h>

// The unit layer speaks the POSIX vocabulary on every platform; on Windows the call table below
// implements it over Win32 handles, with the C library's descriptors as the handles' numbers.
struct iovec {
  void* iov_base;
  size_t iov_len;
};
// Handles are never inherited by other processes, and there is no controlling terminal to avoid.
#define O_CLOEXEC 0
#define O_NOCTTY 0
// The C library has no quota code; a full quota is mapped to this one (the number Windows Sockets
// gives it), so that it meets the same rules as on POSIX.
#ifndef EDQUOT
#define EDQUOT 10069
#endif
#else
#include <sys/uio.h>
#endif

namespace quelvar {

// Every system call on files and streams goes through this table. The defaults are the plain
// POSIX calls (on Windows, the same calls built on Win32 with Win32 errors mapped to errno);
// fault-injection tests wrap them to fail the N-th call with a chosen errno.
struct PlatformCalls {
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  ssize_t (*writev)(int fd, const iovec* pieces, int piece_count);
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*ftruncate)(int fd, off_t length);
  off_t (*lseek)(int fd, off_t offset, int whence);
};

// The process's standard streams as the program uses them. In-process tests point them at
// temporary files; the program itself never changes them.
struct StandardStreams {
  int input = 0;
  int output = 1;
  int error = 2;
};

namespace platform_detail {
// Constant-initialised (the table by the platform's own source, with its plain calls), so that
// they are ready before any other file's start-up code runs and each use is a plain load: the
// console asks for them on every record.
extern PlatformCalls call_table;
extern StandardStreams stream_handles;
}  // namespace platform_detail

inline PlatformCalls& platform_calls() { return platform_detail::call_table; }
inline StandardStreams& standard_streams() { return platform_detail::stream_handles; }

// The plain calls of this platform, whatever the table holds: for wrappers that pass calls on.
PlatformCalls native_platform_calls();

// Restores the plain calls and the descriptors 0, 1 and 2.
void reset_platform();

// Writes all of `count` bytes, retrying after EINTR and partial writes. Returns the number of
// bytes written; when it is short, errno tells why.
size_t write_fully(int fd, const void* bytes, size_t count);

// What the file system says of a file: its identity, to recognise one file under two names (device
// and inode on POSIX, volume serial number and file index on Windows), and its kind.
struct FileFacts {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool directory = false;
  bool regular = false;  // a disk file
  bool same_file(const FileFacts& other) const {
    return volume == other.volume && index == other.index;
  }
};
// False when the name does not lead to a file (or the system cannot tell).
bool facts_of_name(const char* path, FileFacts& facts);
// False when the system cannot tell; the handle is left open either way.
bool facts_of_handle(int fd, FileFacts& facts);

// The null device under the name the open call takes.
extern const char* const kNullDevicePath;

// True when the platform itself would take `name` as a device rather than a file: on Windows
// CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$ and CONOUT$ as the last part of a path, with any
// extension (LPT1.txt is the printer there), and names in the device namespaces (\\.\, \\?\).
// Such names are refused, so that only the devices of the program's own table are ever opened.
// Always false on POSIX, where device files live in /dev and are ordinary names.
bool platform_takes_as_device(std::string_view name);

// A write to a pipe whose reader has gone must fail with EPIPE rather than end the process.
void ignore_broken_pipe_signal();

}  // namespace quelvar
