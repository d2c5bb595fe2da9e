#include "companion/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <vector>

#include "companion/durable_file.h"

namespace quelvar::companion {
namespace {

namespace fs = std::filesystem;

// The few calls that differ between the systems; everything above them is written once.
#if defined(_WIN32)
int write_some(int fd, const char* data, std::size_t count) {
  return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}
int close_descriptor(int fd) { return _close(fd); }
int create_truncated(const fs::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int open_existing(const fs::path& path) { return _wopen(path.c_str(), _O_WRONLY | _O_BINARY); }
// A replaced file's attributes are the folder's business on Windows: nothing to carry over.
void keep_mode_and_owner(const fs::path&, const fs::path&) {}
#else
ssize_t write_some(int fd, const char* data, std::size_t count) { return write(fd, data, count); }
int close_descriptor(int fd) { return close(fd); }
int create_truncated(const fs::path& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
// Opened as it is: never created, never cut (a FIFO waits here for its reader).
int open_existing(const fs::path& path) {
  return open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
}
// The replaced file's permissions, owner and group stay; a new file has an ordinary new file's
// mode already (made with 0666 less the umask).
void keep_mode_and_owner(const fs::path& replaced, const fs::path& replacement) {
  struct stat existing {};
  if (stat(replaced.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return;
  chmod(replacement.c_str(), existing.st_mode & 07777);
  if (chown(replacement.c_str(), existing.st_uid, existing.st_gid) != 0) {
    // Not allowed to give the file away: it stays the writer's, as a new file would be.
  }
}
#endif

// Writes every byte to `fd`; false with the system's message.
bool write_all(int fd, std::string_view bytes, std::string* err) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto count = write_some(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      *err = std::strerror(errno);
      return false;
    }
    if (count == 0) {
      *err = std::strerror(EIO);
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

// Writes every byte through `fd` (from one of the opens above; -1 when it failed) and closes it.
bool write_and_close(int fd, std::string_view bytes, std::string* why) {
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  bool written = write_all(fd, bytes, why);
  if (close_descriptor(fd) != 0 && written) {
    *why = std::strerror(errno);
    written = false;
  }
  return written;
}

fs::path folder_of(const fs::path& path) {
  const fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

#if !defined(_WIN32)
// The descriptor a name stands for: "-", /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N.
// -1 when the name is none of these.
int descriptor_named(const std::string& name) {
  if (name == "-" || name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return -1;
    }
    return std::stoi(digits);
  }
  return -1;
}

// The folder of a file to be created or replaced must exist and be writable.
bool check_folder(const OutputTarget& target, const fs::path& file, std::string* err) {
  const fs::path folder = folder_of(file);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    *err = target.path + ": cannot write there: the folder " + folder.string() +
           (errno == ENOENT ? " does not exist" : std::string(": ") + std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *err = target.path + ": cannot write there: " + folder.string() + " is not a folder";
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *err = target.path + ": cannot write in the folder " + folder.string() + ": " +
           std::strerror(errno);
    return false;
  }
  return true;
}
#endif

}  // namespace

#if defined(_WIN32)

bool check_output(const std::string& path, OutputTarget* target, std::string* err) {
  *target = OutputTarget{};
  target->path = path;
  if (path.empty()) {
    *err = "an empty path names no output";
    return false;
  }
  if (path == "-") {
    target->kind = OutputKind::descriptor;
    target->descriptor = 1;
    return true;
  }
  const fs::path name(path);
  // What the name is now: a device or pipe (NUL, CON, \\.\pipe\...) is written straight through.
  const HANDLE handle =
      CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION facts{};
    const bool known = type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &facts);
    CloseHandle(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      target->kind = OutputKind::stream;
      target->destination = name;
      return true;
    }
    if (known && (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *err = path + ": is a folder, not a file";
      return false;
    }
    if (known && (facts.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      *err = path + ": cannot write: the file is read-only";
      return false;
    }
  }
  const fs::path folder = folder_of(name);
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    *err = path + ": cannot write there: the folder " + folder.string() +
           (fs::exists(folder, error) ? " is not a folder" : " does not exist");
    return false;
  }
  target->kind = OutputKind::file;
  target->destination = name;
  return true;
}

#else  // POSIX

bool check_output(const std::string& path, OutputTarget* target, std::string* err) {
  *target = OutputTarget{};
  target->path = path;
  if (path.empty()) {
    *err = "an empty path names no output";
    return false;
  }
  // Links are followed one by one: a link to /proc/self/fd/N (as /dev/stdout is) names an open
  // descriptor, and the final target of the others is what is written or replaced.
  fs::path current = path;
  for (int hop = 0; hop < 40; ++hop) {
    if (const int fd = descriptor_named(current.string()); fd >= 0) {
      const int flags = fcntl(fd, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        *err = path + ": descriptor " + std::to_string(fd) + " is not open for writing";
        return false;
      }
      target->kind = OutputKind::descriptor;
      target->descriptor = fd;
      return true;
    }
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        *err = path + ": " + std::strerror(errno);
        return false;
      }
      target->kind = OutputKind::file;  // missing (or a dangling link's target): created
      target->destination = current;
      return check_folder(*target, current, err);
    }
    if (S_ISLNK(info.st_mode)) {
      std::vector<char> text(static_cast<std::size_t>(std::max<off_t>(info.st_size, 255)) + 2);
      const ssize_t length = readlink(current.c_str(), text.data(), text.size() - 1);
      if (length < 0) {
        *err = path + ": " + std::strerror(errno);
        return false;
      }
      const fs::path link(std::string(text.data(), static_cast<std::size_t>(length)));
      current = link.is_absolute() ? link : current.parent_path() / link;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      *err = path + ": is a folder, not a file";
      return false;
    }
    if (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
      if (access(current.c_str(), W_OK) != 0) {
        *err = path + ": cannot write: " + std::strerror(errno);
        return false;
      }
      target->destination = current;
      if (!S_ISREG(info.st_mode)) {
        target->kind = OutputKind::stream;
        return true;
      }
      target->kind = OutputKind::file;
      return check_folder(*target, current, err);
    }
    *err = path + ": is neither a regular file, a FIFO nor a character device";
    return false;
  }
  *err = path + ": " + std::strerror(ELOOP);
  return false;
}

#endif

bool PendingFile::prepare(const fs::path& destination, std::string_view bytes, std::string* err,
                          const std::string& shown) {
  discard();
  shown_ = shown.empty() ? destination.string() : shown;
  std::mt19937_64 generator(std::random_device{}());
  std::string why;
  bool written = false;
  for (int attempt = 0; attempt < 100 && !written; ++attempt) {
    const fs::path temporary =
        folder_of(destination) / (".quelvar-tmp-" + std::to_string(generator() % 1000000000u));
    bool created = false;
    written = write_new_file(temporary, bytes, &created, &why);
    if (created) temporary_ = temporary;
    if (!written && (created || errno != EEXIST)) break;
  }
  if (!written) {
    discard();
    *err = shown_ + ": cannot write: " + why;
    return false;
  }
  destination_ = destination;
  keep_mode_and_owner(destination, temporary_);
  return true;
}

bool PendingFile::commit(std::string* err) {
  std::string why;
  if (!rename_file(temporary_, destination_, &why)) {
    *err = shown_ + ": cannot write: " + why;
    discard();
    return false;
  }
  temporary_.clear();
  // The rename itself to the disk: the folder's entry. A failure here leaves a complete file.
  sync_folder(folder_of(destination_), &why);
  return true;
}

void PendingFile::discard() {
  std::string why;
  if (!temporary_.empty()) remove_file(temporary_, &why);
  temporary_.clear();
}

bool write_scratch_file(const fs::path& path, std::string_view bytes, std::string* err) {
  std::string why;
  if (write_and_close(create_truncated(path), bytes, &why)) return true;
  *err = path.string() + ": cannot write: " + why;
  return false;
}

bool write_output(const OutputTarget& target, std::string_view bytes, std::string* err) {
  std::string why;
  switch (target.kind) {
    case OutputKind::descriptor:
      std::fflush(nullptr);  // what the C library holds for the descriptor goes first
      if (!write_all(target.descriptor, bytes, &why)) {
        *err = target.path + ": cannot write: " + why;
        return false;
      }
      return true;
    case OutputKind::stream:
      if (!write_and_close(open_existing(target.destination), bytes, &why)) {
        *err = target.path + ": cannot write: " + why;
        return false;
      }
      return true;
    case OutputKind::file:
      break;
  }
  PendingFile file;
  return file.prepare(target.destination, bytes, err, target.path) && file.commit(err);
}

}  // namespace quelvar::companion
