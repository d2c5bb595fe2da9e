/*
 * Provides temporary folders, a scoped working folder, whole-file byte reads and writes, and
 * file-system probes for the tests. Windows temporary folders take random names from one generator
 * per process, seeded once; POSIX uses mkdtemp instead. The folder destructor restores owner
 * permissions before deleting, so read-only entries go too, and it ignores every error. The
 * read-only probe runs once and its answer is cached.
 */
#include "support/test_files.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quelvar::testing {

std::string unique_temporary_path(const char* prefix) {
#if defined(_WIN32)
  // Mixing in the process id lets two processes whose random device yields the same value still
  // draw different names.
  static std::mt19937_64 generator(std::random_device{}() ^ static_cast<unsigned>(::_getpid()));
#else
  static std::mt19937_64 generator(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
#endif
  char suffix[17];
  // One 64-bit draw fills all sixteen hex digits, the seventeenth byte holding the terminator; a
  // draw of 255 gives "00000000000000ff".
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
  return (std::filesystem::temp_directory_path() / (std::string(prefix) + suffix)).string();
}

TemporaryFolder::TemporaryFolder() {
#if defined(_WIN32)
  // Windows has no mkdtemp: a random name, taken only if it is new.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::string path = unique_temporary_path("quelvar-test-");
    // create_directory returns false for an existing path, so a name already taken is retried, up
    // to 100 times.
    if (std::filesystem::create_directory(path)) path_ = path;
  }
  if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "quelvar-test-XXXXXX").string();
  // mkdtemp rewrites the six X characters in place, which is why the pattern's own buffer is
  // passed.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TemporaryFolder::~TemporaryFolder() {
  // Errors go into this code so the destructor never throws; a tree that cannot be removed stays
  // behind.
  std::error_code ignored;
  // Make read-only entries removable again before removing the tree; a symbolic link is passed
  // over, since changing its mode would change its target's, which may be anywhere.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    if (entry.is_symlink(ignored)) continue;
    // Directories need write and execute bits for their entries to be deleted.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& path)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A missing or unreadable file extracts nothing, so the empty string is returned.
  bytes << in.rdbuf();
  return bytes.str();
}

bool file_exists(const std::string& path) {
#if defined(_WIN32)
  // Asked in the long form, so that paths beyond Windows' classic 260 characters are seen too.
  const std::wstring wide = std::filesystem::absolute(path).make_preferred().wstring();
  return GetFileAttributesW((L"\\\\?\\" + wide).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
#endif
}

bool read_only_files_are_writable() {
  static const bool writable = [] {
    TemporaryFolder folder;
    const std::string probe = folder.file("probe");
    write_file(probe, "");
    std::filesystem::permissions(probe,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    // Appending succeeds after the write bits are removed only where read-only files stay writable
    // to this process.
    std::ofstream out(probe, std::ios::binary | std::ios::app);
    return static_cast<bool>(out);
  }();
  return writable;
}

std::string source_path(const std::string& relative) {
  return std::string(QUELVAR_SOURCE_DIR) + "/" + relative;
}

}  // namespace quelvar::testing
