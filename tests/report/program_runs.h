// Running a program of the project in a folder from the tests, its outputs kept.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quelvar::report::testing {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit normally or could not start
  int signal = 0;   // the signal that ended it, if one did
  std::string output, error;
};

// Runs `program` with `arguments` in `folder`, standard input from the null device.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder);

// The same in two steps: starts it (with `environment`'s NAME=VALUE entries set on top of this
// process's, and SIGINT and SIGTERM at their default actions whatever this process does with
// them), then waits for it. start_program returns -1 if it could not start.
pid_t start_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& folder,
                    const std::vector<std::string>& environment = {});
ProgramRun finish_program(pid_t pid, const std::filesystem::path& folder);

std::string slurp(const std::filesystem::path& path);
void put(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder under the temporary folder, named for the test, removed at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quelvar::report::testing
