// Finding the engine program, written once for both systems: only where the program itself lies,
// what counts as executable and how PATH is spelled differ, and those few lines are kept apart.
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "report/sampling/engine_runs.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr char kPathListSeparator = ';';
// A name with any of these is a path; without, a name to look up.
constexpr std::string_view kFolderMarks = "/\\:";
// As cmd.exe does: the current folder before PATH.
constexpr bool kCurrentFolderFirst = true;
// An empty entry of PATH means nothing on Windows, the current folder elsewhere.
constexpr bool kEmptyEntryIsCurrentFolder = false;

bool is_executable_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

fs::path own_folder() {
  std::wstring self(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
             self.size() &&
         self.size() < 32768) {
    self.resize(self.size() * 2);
  }
  if (length == 0) return {};
  self.resize(length);
  return fs::path(self).parent_path();
}

// Windows runs a name without an extension as NAME.exe.
fs::path program_file_name(const std::string& given) {
  fs::path name(given);
  if (name.extension().empty()) name += ".exe";
  return name;
}
#else
constexpr char kPathListSeparator = ':';
constexpr std::string_view kFolderMarks = "/";
constexpr bool kCurrentFolderFirst = false;
constexpr bool kEmptyEntryIsCurrentFolder = true;

bool is_executable_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored) && access(path.c_str(), X_OK) == 0;
}

fs::path own_folder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

fs::path program_file_name(const std::string& given) { return given; }
#endif

// The folders of PATH, in order; none when PATH is unset or empty.
std::vector<fs::path> path_folders() {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  std::vector<fs::path> result;
  std::size_t start = 0;
  while (!folders.empty() && start <= folders.size()) {
    std::size_t end = folders.find(kPathListSeparator, start);
    if (end == std::string::npos) end = folders.size();
    if (end > start) {
      result.emplace_back(folders.substr(start, end - start));
    } else if (kEmptyEntryIsCurrentFolder) {
      result.emplace_back(".");
    }
    start = end + 1;
  }
  return result;
}

std::string listed(const std::vector<fs::path>& folders) {
  std::string places;
  for (const auto& folder : folders) places += (places.empty() ? "" : ", ") + folder.string();
  return places;
}

// The first of `folders` that holds an executable `name`, made absolute; false if none does.
bool first_executable(const std::vector<fs::path>& folders, const fs::path& name, fs::path* found) {
  for (const fs::path& folder : folders) {
    if (!is_executable_file(folder / name)) continue;
    std::error_code error;
    *found = fs::absolute(folder / name, error);
    return true;
  }
  return false;
}

}  // namespace

bool find_engine(fs::path* engine, std::string* err) {
  std::vector<fs::path> folders;
  if (fs::path beside = own_folder(); !beside.empty()) folders.push_back(std::move(beside));
  const std::vector<fs::path> on_path = path_folders();
  folders.insert(folders.end(), on_path.begin(), on_path.end());
  if (first_executable(folders, kEngineName, engine)) return true;
  *err = fmt::format("no executable {} beside this program or on PATH (looked in {})", kEngineName,
                     listed(folders));
  return false;
}

bool resolve_engine(const std::string& given, fs::path* engine, std::string* err) {
  const fs::path name = program_file_name(given);
  std::error_code error;
  if (given.find_first_of(kFolderMarks) != std::string::npos) {
    const fs::path candidate = fs::absolute(name, error).lexically_normal();
    if (!error && is_executable_file(candidate)) {
      *engine = candidate;
      return true;
    }
    *err = fmt::format("{}: no executable file there", given);
    return false;
  }
  std::vector<fs::path> folders;
  if (kCurrentFolderFirst) folders.push_back(fs::current_path(error));
  const std::vector<fs::path> on_path = path_folders();
  folders.insert(folders.end(), on_path.begin(), on_path.end());
  if (first_executable(folders, name, engine)) return true;
  if (kCurrentFolderFirst) {
    *err = fmt::format(
        "{}: no executable of that name in the current folder or on PATH (looked in {})", given,
        listed(folders));
  } else {
    *err = fmt::format(
        "{}: no executable of that name on PATH (looked in {}); give a path such as "
        "./{} for one in the current folder",
        given, listed(folders), given);
  }
  return false;
}

void ScratchFolder::remove() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace quelvar::report
