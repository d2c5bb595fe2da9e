// Runs a program of the project (or any program) as a separate process from the tests: its
// arguments, standard input, working folder and environment given, its standard output and error
// captured, its end (exit status or signal) reported. Implemented with fork and exec on POSIX
// (process_runner.cpp) and with CreateProcess on Windows (process_runner_windows.cpp).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelvar::testing {

struct ProcessOptions {
  std::vector<std::string> arguments;
  // The working folder; empty: this process's.
  std::filesystem::path folder;
  // Fed through a pipe, which is then closed; a program that ends first leaves the rest unsent.
  std::string standard_input;
  // When set, standard output is this file or device (for example /dev/full) instead of a capture.
  std::optional<std::string> standard_output_path;
  // NAME=VALUE entries set on top of this process's environment.
  std::vector<std::string> environment;
  // POSIX, when this process is the superuser: the program runs as the user "nobody", so that
  // file modes hold for it; it must be where that user can reach it.
  bool unprivileged = false;
  // A run that goes on longer is killed (SIGKILL; TerminateProcess on Windows) and marked
  // `timed_out`; zero: no limit.
  std::chrono::milliseconds time_limit{0};
};

struct ProcessResult {
  int exit_status = -1;    // the status passed to exit; -1 when killed or not started
  int signal = 0;          // the signal that ended the process, if one did (POSIX)
  bool timed_out = false;  // killed at the time limit
  std::string output;      // standard output bytes
  std::string error;       // standard error bytes
  // Every regular file left in the run's folder, by name, where the runner was asked for them
  // (run_quelvar).
  std::map<std::string, std::string> files;
};

// A program started at construction: on POSIX with SIGINT, SIGTERM and SIGPIPE at their default
// actions and no signal blocked, as a shell starts it, so that a test can interrupt it by its id.
// Its outputs are drained while it runs, so that it never blocks on a full pipe.
class Process {
 public:
  Process(const std::string& program, const ProcessOptions& options);
  // Waits for the program if wait() was not called.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The process id, for signals; -1 when it could not start.
  long id() const;
  // Waits for the end (within the time limit) and hands back what the program wrote.
  ProcessResult wait();

  struct Running;

 private:
  std::unique_ptr<Running> running_;
};

// Starts the program and waits for it.
inline ProcessResult run_program(const std::string& program, const ProcessOptions& options) {
  return Process(program, options).wait();
}
// The same with arguments and a working folder only, standard input empty.
inline ProcessResult run_program(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::filesystem::path& folder) {
  ProcessOptions options;
  options.arguments = arguments;
  options.folder = folder;
  return run_program(program, options);
}

}  // namespace quelvar::testing
