// The system steps that make files last: a new file written whole and forced to the disk, a
// rename, a removal, a folder's entries forced to the disk. Both companions put their outputs in
// place with these alone (the report's outputs through PendingFile, the import's run through its
// all-or-nothing writer), so that each step exists once and a test can fail any of them.
//
// Every function says in `why` what failed ("cannot create it: ...", the system's reason) and
// returns false; the caller names the file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quelvar::companion {

// Writes `text` to a new file at `path` (never over an existing one: an existing path fails with
// errno EEXIST), forces it to the disk and closes it. `created` tells whether the file is there
// now (also after a failure, which leaves it for the caller to remove).
bool write_new_file(const std::filesystem::path& path, std::string_view text, bool* created,
                    std::string* why);

// Forces the folder's entries (a rename, a new file) to the disk. On Windows there is no such
// call and NTFS journals its renames: nothing to do.
bool sync_folder(const std::filesystem::path& folder, std::string* why);

// Renames `from` over `to` (replacing it), and removes a file.
bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to,
                 std::string* why);
bool remove_file(const std::filesystem::path& path, std::string* why);

// The test seam: called before each system step of the functions above, and of the callers'
// own steps through `step`, with the step's number (from 1, counted since reset_steps) and its
// name ("create", "write", "sync", "close", "rename", "remove", "sync folder", ...). When it
// returns false the step fails as if the system had refused it, with errno EIO.
using StepHook = std::function<bool(int step, std::string_view what)>;
void set_step_hook(StepHook hook);
void reset_steps();
// Whether a step of the caller's own may go ahead (false: errno is EIO).
bool step(std::string_view what);

}  // namespace quelvar::companion
