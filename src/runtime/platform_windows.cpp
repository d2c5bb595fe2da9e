// The program's system calls on Windows: the POSIX calls of the call table built on Win32 handles.
// Descriptors are the C library's (so that 0, 1 and 2 are the standard streams), but every byte
// goes through ReadFile and WriteFile: nothing is translated, standard streams included.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "runtime/platform.h"

namespace quelvar {
namespace {

// Not named by this compiler's headers.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// One mapping from Win32 errors to the errno values the unit layer judges: each Win32 cause lands
// on the POSIX condition it means, so that both platforms report the same numbers.
int errno_for(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:  // a drive without its medium
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_DELETE_PENDING:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case kErrorDiskQuotaExceeded:
      return EDQUOT;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;  // the reader of a pipe has gone
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

template <typename Result>
Result fail_with_last_error(Result failure) {
  errno = errno_for(GetLastError());
  return failure;
}

HANDLE handle_of(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  return handle == -1 || handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

// A file name as Windows takes it: UTF-8 when the bytes are valid UTF-8 (as text editors write
// today), otherwise the system's ANSI code page (as older instrument software writes).
bool wide_name(const char* path, wchar_t* wide, int capacity) {
  const int length = static_cast<int>(std::strlen(path));
  if (length == 0) {
    wide[0] = L'\0';
    return true;
  }
  int converted =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, length, wide, capacity - 1);
  if (converted == 0) converted = MultiByteToWideChar(CP_ACP, 0, path, length, wide, capacity - 1);
  if (converted == 0) return false;
  wide[converted] = L'\0';
  return true;
}

// Names are at most 259 characters; a UTF-16 unit per byte is enough.
constexpr int kWideNameCapacity = 1024;

// The longest path Windows takes in its classic form, and the longest in the \\?\ form.
constexpr DWORD kClassicPathLimit = MAX_PATH - 1;
constexpr DWORD kLongPathCapacity = 32768;

// A name of at most 259 characters can still lead to a longer path (a deep working directory).
// Such a path is made absolute by Windows' own rules (separators, "..", trailing points and
// blanks) and given the \\?\ prefix, which lifts the classic limit of 260 characters.
const wchar_t* path_for_windows(const wchar_t* name) {
  static wchar_t full[kLongPathCapacity + 8];
  wchar_t* const target = full + 8;  // room for the prefix
  const DWORD length = GetFullPathNameW(name, kLongPathCapacity, target, nullptr);
  if (length == 0 || length >= kLongPathCapacity || length <= kClassicPathLimit) return name;
  if (target[0] == L'\\' &&
      target[1] == L'\\') {  // \\server\share\... becomes \\?\UNC\server\share\...
    std::wmemcpy(target - 6, L"\\\\?\\UNC", 7);
    return target - 6;
  }
  std::wmemcpy(target - 4, L"\\\\?\\", 4);
  return target - 4;
}

HANDLE create_file(const char* path, DWORD access, DWORD disposition, DWORD flags) {
  wchar_t wide[kWideNameCapacity];
  if (!wide_name(path, wide, kWideNameCapacity)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  SECURITY_ATTRIBUTES not_inherited = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  // Shared: other programs may read, write, rename or delete the file while it is connected.
  return CreateFileW(path_for_windows(wide), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &not_inherited,
                     disposition, flags, nullptr);
}

bool has_overlong_part(const char* path) {
  wchar_t wide[kWideNameCapacity];
  if (!wide_name(path, wide, kWideNameCapacity)) return false;
  constexpr size_t kLongestPart = 255;
  size_t part = 0;
  for (const wchar_t* c = wide; *c != L'\0'; ++c) {
    part = *c == L'\\' || *c == L'/' ? 0 : part + 1;
    if (part > kLongestPart) return true;
  }
  return false;
}

ssize_t read_handle(int fd, void* buffer, size_t count) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  DWORD got = 0;
  const DWORD wanted = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  if (!ReadFile(handle, buffer, wanted, &got, nullptr)) {
    const DWORD error = GetLastError();
    // The writer of a pipe has gone, or the end of the file: both are the end of the input.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    errno = errno_for(error);
    return -1;
  }
  return static_cast<ssize_t>(got);
}

ssize_t write_handle(int fd, const void* buffer, size_t count) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  DWORD written = 0;
  const DWORD wanted = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  if (!WriteFile(handle, buffer, wanted, &written, nullptr))
    return fail_with_last_error<ssize_t>(-1);
  return static_cast<ssize_t>(written);
}

// Windows has no gathering write: the pieces go out one after another, and a failure after the
// first bytes is a short write, as it would be from writev.
ssize_t write_pieces(int fd, const iovec* pieces, int piece_count) {
  ssize_t total = 0;
  for (int i = 0; i < piece_count; ++i) {
    const char* bytes = static_cast<const char*>(pieces[i].iov_base);
    size_t left = pieces[i].iov_len;
    while (left > 0) {
      const ssize_t written = write_handle(fd, bytes, left);
      if (written <= 0) return total > 0 ? total : written;
      total += written;
      bytes += written;
      left -= static_cast<size_t>(written);
    }
  }
  return total;
}

int open_file(const char* path, int flags, mode_t mode) {
  DWORD access = GENERIC_READ;
  if ((flags & O_ACCMODE) == O_WRONLY) access = GENERIC_WRITE;
  if ((flags & O_ACCMODE) == O_RDWR) access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) != 0) disposition = (flags & O_EXCL) != 0 ? CREATE_NEW : OPEN_ALWAYS;
  // A created file gets ordinary permissions unless the mode takes writing away.
  const DWORD attributes = (mode & 0222) == 0 && (flags & O_CREAT) != 0 ? FILE_ATTRIBUTE_READONLY
                                                                        : FILE_ATTRIBUTE_NORMAL;
  const HANDLE handle = create_file(path, access, disposition, attributes);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_for(GetLastError());
    // Windows' file systems take at most 255 characters between separators; some report a longer
    // part as a missing path rather than as a name too long.
    if (errno == ENOENT && has_overlong_part(path)) errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                 _O_BINARY | ((flags & O_ACCMODE) == O_RDONLY ? _O_RDONLY : 0));
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;  // the C library's table of descriptors is full
    return -1;
  }
  return fd;
}

int close_handle(int fd) {
  // Closes the Win32 handle with the descriptor; the standard streams are never passed here.
  return _close(fd);
}

int cut_file(int fd, off_t length) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    errno = EINVAL;  // as ftruncate answers for a pipe or a device
    return -1;
  }
  // Setting the end of the file moves the file pointer; the position is kept, as ftruncate keeps
  // it.
  LARGE_INTEGER zero = {};
  LARGE_INTEGER position = {};
  if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return fail_with_last_error(-1);
  LARGE_INTEGER end = {};
  end.QuadPart = length;
  if (!SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    const DWORD error = GetLastError();
    SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    errno = errno_for(error);
    return -1;
  }
  SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  return 0;
}

off_t seek_file(int fd, off_t offset, int whence) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    errno = ESPIPE;
    return -1;
  }
  const DWORD method = whence == SEEK_SET   ? FILE_BEGIN
                       : whence == SEEK_CUR ? FILE_CURRENT
                                            : FILE_END;
  LARGE_INTEGER distance = {};
  distance.QuadPart = offset;
  LARGE_INTEGER result = {};
  if (!SetFilePointerEx(handle, distance, &result, method)) return fail_with_last_error<off_t>(-1);
  return static_cast<off_t>(result.QuadPart);
}

// A pipe or a character device has no file index: it is known, but as no disk file.
bool facts_of_open_handle(HANDLE handle, FileFacts& facts) {
  facts = FileFacts{};
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  facts.volume = info.dwVolumeSerialNumber;
  facts.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.regular = !facts.directory;
  return true;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// One list of the plain calls, for the table's constant initialisation and for wrappers.
constexpr PlatformCalls kNativeCalls = {&read_handle,  &write_handle, &write_pieces, &open_file,
                                        &close_handle, &cut_file,     &seek_file};

namespace platform_detail {
constinit PlatformCalls call_table = kNativeCalls;
}  // namespace platform_detail

PlatformCalls native_platform_calls() { return kNativeCalls; }

const char* const kNullDevicePath = "NUL";

bool facts_of_name(const char* path, FileFacts& facts) {
  // Opened without any access, only to be asked; a directory needs the backup flag to open at all.
  const HANDLE handle = create_file(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool disk_file = GetFileType(handle) == FILE_TYPE_DISK;
  const bool known = disk_file && facts_of_open_handle(handle, facts);
  CloseHandle(handle);
  return known;
}

bool facts_of_handle(int fd, FileFacts& facts) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  return facts_of_open_handle(handle, facts);
}

bool platform_takes_as_device(std::string_view name) {
  // The device namespaces reach any device, and the raw namespace skips Windows' name rules.
  for (std::string_view prefix : {"\\\\.\\", "\\\\?\\", "//./", "//?/", "\\??\\"}) {
    if (starts_with_ignoring_case(name, prefix)) return true;
  }
  // The last part of the path (after a drive letter too: c:nul is the null device).
  const size_t separator = name.find_last_of("\\/:");
  std::string_view last = separator == std::string_view::npos ? name : name.substr(separator + 1);
  // Windows ignores everything from the first point on, and blanks before it: "lpt1 .txt.bak" is
  // the printer.
  last = last.substr(0, last.find('.'));
  while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equals_ignoring_case(last, device)) return true;
  }
  if (starts_with_ignoring_case(last, "COM") || starts_with_ignoring_case(last, "LPT")) {
    const std::string_view number = last.substr(3);
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    // The superscript digits 1, 2 and 3 count too, in UTF-8 and in the Western code page.
    for (std::string_view superscript :
         {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3", "\xB9", "\xB2", "\xB3"}) {
      if (number == superscript) return true;
    }
  }
  return false;
}

// Windows has no broken-pipe signal: a write to a pipe whose reader has gone fails (EPIPE).
void ignore_broken_pipe_signal() {}

}  // namespace quelvar
