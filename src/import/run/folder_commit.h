// Putting a run into its folder all or nothing: at every instant (a failure at any step, the
// process killed between any two system calls) the folder holds the old run or the new run, each
// complete, and never a mix of the two.
//
// How: the new curve files get names that the old Quelvar.inp does not list (curve_file_name
// picks them), so writing them touches nothing of the old run. Every file is written under a
// temporary name and forced to the disk; the new control file's temporary, which lists the new
// curve files, is written before they take their names, so that it tells a later import which
// files an interrupted one made. Then the new curve files take their names, and the rename of
// the new control file over the old one is the single commit point (the folder forced to the disk
// before and after). A file the new control file does not list (transitions.dat, which names the
// curve files it describes) takes its name right after the commit. After it, the curve files of the
// old run that the new one does not list are removed (those an import wrote: names M_vs_T_...,
// first line an import's), from a list written before the commit for the same reason. Temporaries
// are named `.NAME.quelvar-import-PID.tmp`; at its start an import finishes what an interrupted one
// (whose process is gone) left: it removes the curve files that its control file's temporary lists
// and the folder's Quelvar.inp does not, the old curve files its list names that Quelvar.inp no
// longer lists, and then the temporaries themselves.
//
// One import at a time: from the folder's Quelvar.inp read to the end of the commit, the folder is
// locked (companion/system.h's lock file, .quelvar-import.lock in it), so that imports into one
// folder at once end with one complete run, the last one's, instead of one run's control file with
// another's curves. An import that finds the lock held waits for it, up to kFolderLockWait, and is
// then refused naming the lock and its holder. A lock left by an import whose process is gone is
// taken over: the system drops a hold when its process ends, however it ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/durable_file.h"

namespace quelvar::importer {

// Names a control file lists, in the form two names that denote one file share (quelvar reads the
// first 30 characters of a name record, without blanks around them; on Windows case and trailing
// points do not count; only the last part of a path is kept, so that more names are avoided than
// needed, never fewer). Every line counts as a possible name record.
using ListedNames = std::set<std::string>;
ListedNames listed_names(std::string_view control_text);
std::string listed_form(std::string_view name);

// The names listed by `folder`'s Quelvar.inp, empty when there is none (or it cannot be read).
ListedNames names_in_use(const std::filesystem::path& folder);

// Refuses (ImportFailure, data) when `folder` exists and is not a folder, or holds a file of one
// of `names` and `force` is off.
void check_folder(const std::filesystem::path& folder, const std::vector<std::string>& names,
                  bool force);

inline constexpr std::string_view kFolderLockName = ".quelvar-import.lock";
// How long an import waits for another one's lock on its folder: far longer than an import's
// commit takes, short enough that one waiting on an import that hangs is told.
inline constexpr std::chrono::milliseconds kFolderLockWait{30000};

using RunFileTexts = std::vector<std::pair<std::string, std::string>>;
// Makes a run's texts again, its curve files named apart from `names_in_use`.
using RunReplan = std::function<RunFileTexts(const ListedNames& names_in_use)>;

// Writes every (name, text) into `folder` (created, with its missing parents, when missing), the
// control file last in `files` and the commit point, as described above, the folder locked
// throughout. When a curve file's name is one the folder's Quelvar.inp lists once locked (another
// import wrote a run there since the names were chosen), the texts are made again by `replan`, or,
// without it, refused (ImportFailure, data). A failure's message says what the folder holds: the
// old run, intact (or no run, as before), or the new run, complete; folders created here are
// removed again when the run could not be written.
void write_run(const std::filesystem::path& folder, RunFileTexts files, bool force,
               const RunReplan& replan = {});

// The test seam of the lock's wait: how long an import waits for the folder's lock (kFolderLockWait
// unless set).
void set_folder_lock_wait(std::chrono::milliseconds most);

// The test seam of every system step (companion/durable_file.h): the steps of a run's writing are
// numbered from 1 at each write_run.
using companion::set_step_hook;
using companion::StepHook;

}  // namespace quelvar::importer
