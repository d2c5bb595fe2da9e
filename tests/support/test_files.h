// Files and folders for the tests of every program: a fresh temporary folder, the working folder
// changed for a while, whole files written and read as bytes, and the source tree's own files.
// Standard library only, so that the companions' tests use it as the engine's do.
#pragma once

#include <filesystem>
#include <string>

namespace quelvar::testing {

// A fresh empty folder under the temporary folder (TMPDIR, /tmp), removed with everything in it
// (read-only entries too) when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The path of `name` (which may hold '/') inside the folder.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Changes the working folder for the object's lifetime.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& path);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file with `bytes`; throws when it cannot.
void write_file(const std::filesystem::path& path, const std::string& bytes);
bool file_exists(const std::string& path);

// True where this process may write a read-only file anyway (the POSIX superuser, or Wine run by
// it): tests of refused writes then refuse them themselves, or are skipped.
bool read_only_files_are_writable();

// A name under the temporary folder that nothing has yet, beginning with `prefix`.
std::string unique_temporary_path(const char* prefix);

// The path of `relative` in the source tree, for fixtures kept there (built with the tree's path
// as QUELVAR_SOURCE_DIR).
std::string source_path(const std::string& relative);

}  // namespace quelvar::testing
