#include "import/run/folder_commit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "companion/durable_file.h"
#include "companion/heat_capacity_file.h"
#include "companion/run_binding.h"
#include "companion/run_files.h"
#include "companion/system.h"
#include "companion/transitions_file.h"
#include "import/failure.h"
#include "import/run/isotherms_file.h"
#include "import/run/run_texts.h"

namespace quelvar::importer {
namespace {

namespace fs = std::filesystem;

using companion::remove_file;
using companion::rename_file;
using companion::step;
using companion::sync_folder;
using companion::write_new_file;

constexpr std::string_view kTemporaryMark = ".quelvar-import-";
// The list of the old run's curve files to remove after the commit.
constexpr std::string_view kReplacedList = "replaced";

std::string temporary_name(std::string_view of, long long process) {
  return fmt::format(".{}{}{}.tmp", of, kTemporaryMark, process);
}

struct Temporary {
  std::string of;  // the name it stands for
  long long process = 0;
};

std::optional<Temporary> temporary_of(const std::string& file) {
  if (file.size() < 2 || file.front() != '.' || !file.ends_with(".tmp")) return std::nullopt;
  const size_t mark = file.rfind(kTemporaryMark);
  if (mark == std::string::npos || mark < 2) return std::nullopt;
  const size_t digits_begin = mark + kTemporaryMark.size();
  const size_t digits_end = file.size() - 4;
  if (digits_end <= digits_begin || digits_end - digits_begin > 18) return std::nullopt;
  long long process = 0;
  const char* digits_end_at = file.data() + digits_end;
  const auto [stop, error] = std::from_chars(file.data() + digits_begin, digits_end_at, process);
  if (error != std::errc() || stop != digits_end_at || file[digits_begin] == '-') {
    return std::nullopt;
  }
  return Temporary{file.substr(1, mark - 1), process};
}

// `M_vs_T_<field>Oe_<w|c|i>[_<n>].dat`: the names an import gives curve files.
bool is_import_curve_name(std::string_view name) {
  const auto take = [&name](std::string_view part) {
    if (!name.starts_with(part)) return false;
    name.remove_prefix(part.size());
    return true;
  };
  const auto digits = [&name]() {
    size_t n = 0;
    while (n < name.size() && std::isdigit(static_cast<unsigned char>(name[n]))) ++n;
    name.remove_prefix(n);
    return n > 0;
  };
  if (!take("M_vs_T_")) return false;
  take("-");
  if (!digits() || !take("Oe_") || name.empty()) return false;
  if (name.front() != 'w' && name.front() != 'c' && name.front() != 'i') return false;
  name.remove_prefix(1);
  if (take("_") && !digits()) return false;
  return name == ".dat";
}

std::string read_file(const fs::path& path, std::size_t most = std::string::npos) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (!in) return text;
  if (most == std::string::npos) {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    text.resize(most);
    in.read(text.data(), static_cast<std::streamsize>(most));
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  }
  return text;
}

// Whether the file's first line is that of a curve file an import wrote.
bool written_by_import(const fs::path& path) {
  const std::string start = read_file(path, 4096);
  const std::string first_line = start.substr(0, start.find_first_of("\r\n"));
  return first_line.find("; columns: point, field (Oe), temperature (K), moment error (") !=
         std::string::npos;
}

// The lines of a text, whatever its line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t stop = text.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) stop = text.size();
    lines.push_back(text.substr(start, stop - start));
    start = stop + (text.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// The files a run carries beside its curves (companion/run_binding.h): each one a new run does not
// write is removed with the old run, so that none of the old run's stays beside the new one.
constexpr std::string_view kRunExtraFiles[] = {companion::kTransitionsFileName,
                                               companion::kHeatCapacityFileName,
                                               companion::kImportRecordFileName,
                                               companion::kKeptSamplesFileName,
                                               kIsothermsFileName,
                                               kIsothermsFallingFileName};

// One writing of a run: what it has made so far, to be undone before the commit.
class RunWriting {
 public:
  RunWriting(fs::path folder, std::string shown_folder)
      : folder_(std::move(folder)), shown_(std::move(shown_folder)) {}

  // Undoes what was made and refuses with `message` and what the folder holds.
  [[noreturn]] void abandon(const std::string& message) {
    std::vector<std::string> left;
    std::string why;
    // The control file's temporary last, and only when all else is gone: while a curve file it
    // lists remains, it stays, and tells the next import to remove that file.
    for (const fs::path& path : placed_) {
      if (!remove_file(path, &why)) left.push_back(path.string());
    }
    for (const fs::path& path : temporaries_) {
      if (path != control_temporary_ && !remove_file(path, &why)) left.push_back(path.string());
    }
    if (!control_temporary_.empty() && (!left.empty() || !remove_file(control_temporary_, &why))) {
      left.push_back(control_temporary_.string());
    }
    lock_.reset();
    bool folders_gone = !made_.empty();
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      std::error_code error;
      if (!step("remove folder") || !fs::remove(*it, error)) folders_gone = false;
    }
    std::string held = had_run_       ? fmt::format("{} holds its old run, intact", shown_)
                       : folders_gone ? fmt::format(
                                            "nothing was written, and the folders made for {} were "
                                            "removed again",
                                            shown_)
                                      : fmt::format("nothing was written in {}", shown_);
    if (!left.empty()) {
      held +=
          fmt::format("; left for the next import into it to remove: {}", fmt::join(left, ", "));
    }
    fail_data(fmt::format("{}; {}", message, held));
  }

  fs::path folder_;
  std::string shown_;
  std::unique_ptr<companion::HeldLock> lock_;  // released before the folders made are removed
  bool had_run_ = false;
  std::vector<fs::path> made_;         // folders made, outermost first
  std::vector<fs::path> temporaries_;  // files under temporary names
  std::vector<fs::path> placed_;       // new curve files under their names, not yet listed
  fs::path control_temporary_;
};

// The folders of `folder` that do not exist, outermost first.
std::vector<fs::path> missing_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    if (fs::exists(p, error)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::reverse(missing.begin(), missing.end());
  return missing;
}

std::chrono::milliseconds& folder_lock_wait() {
  static std::chrono::milliseconds most = kFolderLockWait;
  return most;
}

// Takes the folder's lock, waiting for another import's up to folder_lock_wait().
void lock_folder(RunWriting& writing) {
  const fs::path path = writing.folder_ / kFolderLockName;
  const auto begun = std::chrono::steady_clock::now();
  auto pause = std::chrono::milliseconds(2);
  std::string holder, why;
  for (;;) {
    writing.lock_ = companion::try_lock_file(path, &holder, &why);
    if (writing.lock_) return;
    if (!why.empty()) {
      writing.abandon(fmt::format(
          "{}: cannot lock the folder against other imports: {}; import into a folder on a disk "
          "of this computer",
          path.string(), why));
    }
    if (std::chrono::steady_clock::now() - begun >= folder_lock_wait()) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  // The holder's process id, when its text is one (the file is anyone's to write).
  long long process = 0;
  const size_t digits = holder.find_first_not_of("0123456789");
  const std::string_view number(holder.data(),
                                digits == std::string::npos ? holder.size() : digits);
  const bool known =
      !number.empty() && number.size() <= 18 &&
      std::from_chars(number.data(), number.data() + number.size(), process).ec == std::errc();
  const double waited = std::chrono::duration<double>(folder_lock_wait()).count();
  writing.abandon(fmt::format(
      "{}: another import{} is writing a run into this folder and still held its lock after {:g} "
      "s; wait for it to end{}, then import again",
      path.string(), known ? fmt::format(" (process {})", process) : std::string(), waited,
      known ? fmt::format(" (or end process {})", process) : std::string()));
}

// Finishes what interrupted imports left in the folder (see folder_commit.h).
void finish_interrupted_imports(RunWriting& writing) {
  const fs::path& folder = writing.folder_;
  const ListedNames listed = names_in_use(folder);
  std::vector<fs::path> journals, others;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::optional<Temporary> temporary = temporary_of(name);
    // This process has made none yet: one of its number is an earlier import's (in this process,
    // or in one that ran under the same number).
    if (!temporary || (temporary->process != companion::own_process_id() &&
                       companion::process_runs(temporary->process))) {
      continue;
    }
    (temporary->of == kControlFileName || temporary->of == kReplacedList ? journals : others)
        .push_back(it->path());
  }
  if (error) {
    writing.abandon(fmt::format("{}: cannot list the folder: {}", writing.shown_, error.message()));
  }
  std::sort(journals.begin(), journals.end());
  std::sort(others.begin(), others.end());
  std::string why;
  bool removed = false;
  for (const fs::path& journal : journals) {
    // The text outlives the loop: its lines are views into it.
    const std::string text = read_file(journal);
    for (std::string_view line : lines_of(text)) {
      const std::string name(companion::name_record_name(line));
      if (!is_import_curve_name(name) || listed.count(listed_form(name)) > 0) continue;
      const fs::path path = folder / name;
      if (!fs::is_regular_file(path, error)) continue;
      if (!remove_file(path, &why)) {
        writing.abandon(fmt::format("{}: left by an interrupted import, {}", path.string(), why));
      }
      removed = true;
    }
  }
  others.insert(others.end(), journals.begin(), journals.end());
  for (const fs::path& path : others) {
    if (!remove_file(path, &why)) {
      writing.abandon(fmt::format("{}: left by an interrupted import, {}", path.string(), why));
    }
    removed = true;
  }
  if (removed && !sync_folder(folder, &why)) {
    writing.abandon(fmt::format("{}: {}", writing.shown_, why));
  }
}

}  // namespace

std::string listed_form(std::string_view name) {
  const size_t separator = name.find_last_of("/\\");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
  std::string form(name);
  for (char& c : form) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return form;
}

ListedNames listed_names(std::string_view control_text) {
  ListedNames names;
  for (std::string_view line : lines_of(control_text)) {
    const std::string_view name = companion::name_record_name(line);
    if (!name.empty()) names.insert(listed_form(name));
  }
  return names;
}

ListedNames names_in_use(const std::filesystem::path& folder) {
  return listed_names(read_file(folder / kControlFileName));
}

void check_folder(const std::filesystem::path& folder, const std::vector<std::string>& names,
                  bool force) {
  std::error_code error;
  const auto status = fs::status(folder, error);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status)) {
    fail_data(fmt::format("{}: exists and is not a folder; give another -o", folder.string()));
  }
  if (force) return;
  for (const std::string& name : names) {
    if (fs::exists(fs::symlink_status(folder / name, error))) {
      fail_data(fmt::format("{}: already exists; give --force to replace it, or another -o",
                            (folder / name).string()));
    }
  }
}

void set_folder_lock_wait(std::chrono::milliseconds most) { folder_lock_wait() = most; }

void write_run(const std::filesystem::path& folder, RunFileTexts files, bool force,
               const RunReplan& replan) {
  companion::reset_steps();
  check_folder(folder, {std::string(kControlFileName)}, force);
  fs::path target = folder.lexically_normal();
  if (target.filename().empty() && target.has_parent_path()) target = target.parent_path();
  RunWriting writing(target, folder.string());
  std::string why;

  for (const fs::path& missing : missing_folders(target)) {
    std::error_code error;
    if (!step("make folder")) {
      error = std::error_code(EIO, std::generic_category());
    } else if (fs::create_directory(missing, error)) {
      writing.made_.push_back(missing);
    }
    if (error) {
      writing.abandon(
          fmt::format("{}: cannot create the folder: {}", missing.string(), error.message()));
    }
  }

  const fs::path control = target / kControlFileName;
  std::error_code error;
  writing.had_run_ = fs::exists(fs::symlink_status(control, error));
  lock_folder(writing);
  finish_interrupted_imports(writing);

  // Read under the lock: no other import changes the run from here on.
  writing.had_run_ = fs::exists(fs::symlink_status(control, error));
  // Another import may have written a run into the folder since it was checked.
  if (writing.had_run_) check_folder(folder, {std::string(kControlFileName)}, force);
  const std::string old_control = writing.had_run_ ? read_file(control) : std::string();
  const ListedNames listed = listed_names(old_control);
  // The first of the new curve files' names that the old run lists.
  const auto name_in_use = [&]() -> std::optional<std::string> {
    for (const auto& [name, text] : files) {
      if (name != kControlFileName && listed.count(listed_form(name)) > 0) return name;
    }
    return std::nullopt;
  };
  if (name_in_use() && replan) files = replan(listed);
  if (const std::optional<std::string> taken = name_in_use()) {
    writing.abandon(fmt::format(
        "{}: the folder's {} lists this name, so the new run cannot take it without touching the "
        "old one (the folder changed during the import): import again",
        (target / *taken).string(), kControlFileName));
  }
  std::vector<std::string> new_names;
  for (const auto& [name, text] : files) {
    if (name != kControlFileName) new_names.push_back(name);
  }
  if (!force) {
    for (const std::string& name : new_names) {
      if (fs::exists(fs::symlink_status(target / name, error))) {
        fail_data(fmt::format("{}: already exists; give --force to replace it, or another -o",
                              (folder / name).string()));
      }
    }
  }
  // The old run's curve files that the new one leaves: an import's, and not written anew.
  std::vector<std::string> replaced;
  for (std::string_view line : lines_of(old_control)) {
    const std::string name(companion::name_record_name(line));
    if (!is_import_curve_name(name) ||
        std::find(replaced.begin(), replaced.end(), name) != replaced.end() ||
        std::find(new_names.begin(), new_names.end(), name) != new_names.end()) {
      continue;
    }
    if (fs::is_regular_file(target / name, error) && written_by_import(target / name)) {
      replaced.push_back(name);
    }
  }

  const long long process = companion::own_process_id();
  const auto write_temporary = [&](std::string_view of, const std::string& text) {
    const fs::path temporary = target / temporary_name(of, process);
    bool created = false;
    const bool written = write_new_file(temporary, text, &created, &why);
    if (created) writing.temporaries_.push_back(temporary);
    if (!written) writing.abandon(fmt::format("{}: {}", temporary.string(), why));
    return temporary;
  };
  std::vector<std::pair<fs::path, fs::path>> curves;   // temporary, name
  std::vector<std::pair<fs::path, fs::path>> annexes;  // likewise, placed after the commit
  const std::string* control_text = nullptr;
  for (const auto& [name, text] : files) {
    if (name == kControlFileName) control_text = &text;
  }
  const ListedNames new_listed =
      control_text != nullptr ? listed_names(*control_text) : ListedNames{};
  for (const auto& [name, text] : files) {
    if (name == kControlFileName) continue;
    // A file the new control file does not list (transitions.dat) describes the run by its
    // curve files' names: it takes its name after the commit, so that before it the folder
    // holds the old run with its own.
    (control_text == nullptr || new_listed.count(listed_form(name)) > 0 ? curves : annexes)
        .emplace_back(write_temporary(name, text), target / name);
  }
  if (!replaced.empty()) {
    std::string list;
    for (const std::string& name : replaced) list += name + "\r\n";
    write_temporary(kReplacedList, list);
  }
  if (control_text != nullptr) {
    writing.control_temporary_ = write_temporary(kControlFileName, *control_text);
  }
  if (!sync_folder(target, &why)) writing.abandon(fmt::format("{}: {}", writing.shown_, why));

  for (const auto& [temporary, name] : curves) {
    if (!rename_file(temporary, name, &why)) {
      writing.abandon(fmt::format("{}: {}", temporary.string(), why));
    }
    writing.temporaries_.erase(
        std::find(writing.temporaries_.begin(), writing.temporaries_.end(), temporary));
    writing.placed_.push_back(name);
  }
  if (!sync_folder(target, &why)) writing.abandon(fmt::format("{}: {}", writing.shown_, why));
  if (!writing.made_.empty() && writing.made_.front().has_parent_path() &&
      !sync_folder(writing.made_.front().parent_path(), &why)) {
    writing.abandon(fmt::format("{}: {}", writing.made_.front().parent_path().string(), why));
  }
  if (control_text == nullptr) return;

  // The commit: from here on the folder holds the new run.
  if (!rename_file(writing.control_temporary_, control, &why)) {
    writing.abandon(fmt::format("{}: {}", writing.control_temporary_.string(), why));
  }
  const auto after_commit = [&](const std::string& message) {
    fail_data(fmt::format("{}; the new run is complete in {}, but {}", message, writing.shown_,
                          replaced.empty() ? std::string("it may not be on the disk yet")
                                           : std::string("the old run's curve files are left "
                                                         "for the next import into it to remove")));
  };
  for (const std::string_view extra : kRunExtraFiles) {
    const bool written = std::any_of(files.begin(), files.end(),
                                     [&](const auto& file) { return file.first == extra; });
    if (written || !fs::exists(fs::symlink_status(target / extra, error))) continue;
    if (!remove_file(target / extra, &why)) {
      after_commit(fmt::format("{}: {} (the old run's: it no longer matches the run)",
                               (target / extra).string(), why));
    }
  }
  for (const auto& [temporary, name] : annexes) {
    if (rename_file(temporary, name, &why)) continue;
    // The run stands without it; an old one names the old run's curve files, which the report
    // sees, and passes over.
    std::string ignored;
    const bool removed = remove_file(temporary, &ignored);
    fail_data(fmt::format("{}: {}; the new run is complete in {}, but without its {}{}",
                          temporary.string(), why, writing.shown_, name.filename().string(),
                          removed && replaced.empty()
                              ? std::string()
                              : std::string("; the next import into it removes what is left")));
  }
  if (!sync_folder(target, &why)) after_commit(fmt::format("{}: {}", writing.shown_, why));
  if (replaced.empty()) return;
  for (const std::string& name : replaced) {
    if (!remove_file(target / name, &why)) {
      after_commit(fmt::format("{}: {}", (target / name).string(), why));
    }
  }
  const fs::path list = target / temporary_name(kReplacedList, process);
  if (!remove_file(list, &why)) {
    fail_data(
        fmt::format("{}: {}; the new run is complete in {}, and the next import into it "
                    "removes this list",
                    list.string(), why, writing.shown_));
  }
  if (!sync_folder(target, &why)) {
    fail_data(
        fmt::format("{}: {}; the new run is complete in {}", writing.shown_, why, writing.shown_));
  }
}

}  // namespace quelvar::importer
