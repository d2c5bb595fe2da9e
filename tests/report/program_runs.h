// Running a program of the project in a folder from the tests, its outputs kept.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quelvar::report::testing {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit normally or could not start
  std::string output, error;
};

// Runs `program` with `arguments` in `folder`, standard input from the null device.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder);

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
