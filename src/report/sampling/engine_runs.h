// Running the engine program: finding it, and running it in many folders at once, at most a given
// number at a time, each with its own folder, its error output kept for a message, each within a
// time limit; and the interrupts and the scratch folder around those runs. Finding the engine is
// written once (engine_location.cpp); the runs themselves with POSIX calls (engine_runs_posix.cpp)
// and with Win32 (engine_runs_windows.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quelvar::report {

// The engine's file name on this system: quelvar, quelvar.exe.
extern const char* const kEngineName;

// The most of a run's error output kept for a message (the engine writes a few lines).
inline constexpr std::size_t kErrorOutputKept = 65536;

// How this system finds a program by name (engine_runs_posix.cpp, engine_runs_windows.cpp).
struct ProgramLookup {
  char path_list_separator;
  std::string_view folder_marks;  // a name with any of these is a path, else a name to look up
  bool current_folder_first;      // before PATH, as cmd.exe does
  bool empty_entry_is_current_folder;
};
extern const ProgramLookup kProgramLookup;

// Whether `path` is a file this system would run.
bool is_executable_file(const std::filesystem::path& path);

// The file a program name given by the user runs: on Windows, a name without an extension is
// NAME.exe.
std::filesystem::path program_file_name(const std::string& given);

// The engine: `quelvar` in the folder of this program's own executable, then in the folders of
// PATH; the first that is an executable file. False, with `err` listing where it looked, if none.
bool find_engine(std::filesystem::path* engine, std::string* err);

// The engine given by the user (--engine), resolved as a shell resolves a command: a name with a
// folder in it against the current folder, a bare name in the folders of PATH (on Windows, as
// cmd.exe does, the current folder first, and with .exe added when the name has no extension).
// The result is absolute, since the runs start in other folders. False (with `err`) unless it is
// an executable file.
bool resolve_engine(const std::string& given, std::filesystem::path* engine, std::string* err);

// The processors this process may run on (its affinity mask), at least 1.
std::size_t available_processors();

// While one exists, an interrupt (SIGINT, Ctrl+C) or termination (SIGTERM; Ctrl+Break on
// Windows) does not end the program at once: it is noted, so that the runs can be ended and the
// scratch folder removed; when the guard goes, the program ends by that signal (on Windows with
// the status of an interrupt, 0xC000013A). A signal ignored when the guard is made stays ignored.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // The signal noted, 0 if none.
  int noted() const;
};

// A folder made fresh under the temporary folder (TMPDIR), removed with everything in it when the
// object goes.
class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder() { remove(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool make(std::string* err);
  void remove();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// How one run ended.
struct EngineRunEnd {
  std::size_t tag = 0;
  bool completed = false;  // exit status 0
  bool timed_out = false;  // stopped at the time limit
  std::string outcome;     // otherwise "exit status 1", "killed by signal 9", ...
  std::string error_output;
};

// Runs of the engine, each in its own working folder with no arguments (as a user runs it):
// standard input and output are the null device (its log is not needed), standard error is kept.
// Each run is a process group of its own (a job object on Windows), so that ending a run ends
// whatever it started. Only this pool's own children are waited for, by their process ids. When
// the pool goes, the runs still going are ended.
class EnginePool {
 public:
  // `time_limit`: a run going longer is stopped and ends with `timed_out`.
  EnginePool(std::filesystem::path engine, std::chrono::milliseconds time_limit,
             const InterruptGuard& interrupts);
  ~EnginePool();
  EnginePool(const EnginePool&) = delete;
  EnginePool& operator=(const EnginePool&) = delete;

  // Starts a run in `folder`; false (with `err`) when the program cannot be started.
  bool start(std::size_t tag, const std::filesystem::path& folder, std::string* err);

  std::size_t running() const { return runs_.size(); }

  // Waits until one of the running runs ends (there must be one), and says how in `end`; false,
  // with no run taken, when an interrupt was noted.
  bool wait_for_one(EngineRunEnd* end);

  // Ends every run still going (with the noted signal, else a termination; killed after a second
  // of grace) and waits for them.
  void stop_all();

 private:
  struct Run;
  EngineRunEnd reap(std::size_t index, bool timed_out);

  std::filesystem::path engine_;
  std::chrono::milliseconds time_limit_;
  const InterruptGuard& interrupts_;
  std::vector<std::unique_ptr<Run>> runs_;
};

}  // namespace quelvar::report
