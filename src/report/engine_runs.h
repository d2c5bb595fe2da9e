// Running the engine program: finding it, and running it in many folders at once, at most a given
// number at a time, each with its own folder, its error output kept for a message.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quelvar::report {

inline constexpr const char* kEngineName = "quelvar";

// The engine: `quelvar` in the folder of this program's own executable, then in the folders of
// PATH; the first that is an executable file. Empty, with `why` listing where it looked, if none.
std::optional<std::filesystem::path> find_engine(std::string& why);

// The processors this process may run on (its affinity mask), at least 1.
std::size_t available_processors();

// How one run ended.
struct EngineRunEnd {
  std::size_t tag = 0;
  bool completed = false;  // exit status 0
  std::string outcome;     // otherwise "exit status 1", "killed by signal 9", ...
  std::string error_output;
};

// Runs of the engine, each in its own working folder with no arguments (as a user runs it):
// standard input and output are the null device (its log is not needed), standard error is kept.
// Only this pool's own children are waited for, by their process ids.
class EnginePool {
 public:
  explicit EnginePool(std::filesystem::path engine) : engine_(std::move(engine)) {}
  ~EnginePool();
  EnginePool(const EnginePool&) = delete;
  EnginePool& operator=(const EnginePool&) = delete;

  // Starts a run in `folder`; false (with `why`) when the program cannot be started.
  bool start(std::size_t tag, const std::filesystem::path& folder, std::string& why);

  std::size_t running() const { return runs_.size(); }

  // Waits until one of the running runs ends (there must be one) and returns how.
  EngineRunEnd wait_for_one();

 private:
  struct Run {
    std::size_t tag;
    pid_t pid;
    int error_pipe;  // read end of the child's standard error
    std::string error_output;
    bool error_closed = false;
  };
  EngineRunEnd reap(std::size_t index);

  std::filesystem::path engine_;
  std::vector<Run> runs_;
};

}  // namespace quelvar::report
