// Finding the engine program, written once for both systems: what counts as executable and how
// PATH is spelled differ (kProgramLookup, in each system's engine_runs file), and where the
// program itself lies (companion/system.h).

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "companion/system.h"
#include "report/sampling/engine_runs.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;

// The folders of PATH, in order; none when PATH is unset or empty.
std::vector<fs::path> path_folders() {
  // An unset PATH is read as an empty one, which gives no folders.
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  std::vector<fs::path> result;
  std::size_t start = 0;
  // Allowing start to equal the size lets a trailing separator yield a last empty entry. For
  // example, "a::b:" gives a, an empty entry, b and another empty entry, and each empty entry
  // becomes "." where the system counts it as the current folder.
  while (!folders.empty() && start <= folders.size()) {
    std::size_t end = folders.find(kProgramLookup.path_list_separator, start);
    if (end == std::string::npos) end = folders.size();
    if (end > start) {
      result.emplace_back(folders.substr(start, end - start));
    } else if (kProgramLookup.empty_entry_is_current_folder) {
      result.emplace_back(".");
    }
    // After the last entry, end is the size, so start becomes size + 1 and the loop stops.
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
    // The non-throwing overload is used; the folder was already found to hold the program.
    std::error_code error;
    *found = fs::absolute(folder / name, error);
    return true;
  }
  return false;
}

}  // namespace

bool find_engine(fs::path* engine, std::string* err) {
  std::vector<fs::path> folders;
  // The program's own folder comes before PATH, so an engine installed beside it wins; an empty
  // result adds nothing.
  if (fs::path beside = companion::own_program_folder(); !beside.empty())
    folders.push_back(std::move(beside));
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
  // Any folder mark, such as in "./quelvar" or "bin/quelvar" on POSIX, makes the name a path, and
  // PATH is not searched at all.
  if (given.find_first_of(kProgramLookup.folder_marks) != std::string::npos) {
    // The path is made absolute against the current folder, and lexically_normal removes "." and
    // ".." parts.
    const fs::path candidate = fs::absolute(name, error).lexically_normal();
    if (!error && is_executable_file(candidate)) {
      *engine = candidate;
      return true;
    }
    *err = fmt::format("{}: no executable file there", given);
    return false;
  }
  std::vector<fs::path> folders;
  if (kProgramLookup.current_folder_first) folders.push_back(fs::current_path(error));
  const std::vector<fs::path> on_path = path_folders();
  folders.insert(folders.end(), on_path.begin(), on_path.end());
  if (first_executable(folders, name, engine)) return true;
  // Where the current folder is not searched first, the message points the user to a "./" path.
  if (kProgramLookup.current_folder_first) {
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
  // Errors are ignored, and the path is cleared so that a later remove or the destructor does
  // nothing; a folder never made is skipped.
  if (!path_.empty()) fs::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace quelvar::report
