/*
 * Finds the engine executable and runs copies of it as child processes, each in its own folder,
 * with standard input and output on the null device and standard error on a pipe. start spawns a
 * child and adds it to runs_. wait_for_one polls every pipe and gathers each run's error text
 * until one pipe is closed, then hands that run to reap. reap drains and closes the pipe and waits
 * for that process id alone. The destructor reaps any runs still going, first in order.
 */
#include "report/engine_runs.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quelvar::report {
namespace {

// The error-code overload of is_regular_file reports a missing or unreadable path as false instead
// of throwing, and access then checks the execute permission.
bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_engine(std::string& why) {
  std::vector<std::filesystem::path> looked;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside = self.parent_path() / kEngineName;
    if (is_executable_file(beside)) return beside;
    looked.push_back(self.parent_path());
  }
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  std::size_t start = 0;
  // The test is <=, not <, so a trailing colon yields one last empty entry: PATH "a:" searches "a"
  // and then ".". An unset PATH gives a single empty entry, so the current folder is still
  // searched.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry of PATH is the current folder.
    const std::filesystem::path folder =
        end > start ? std::filesystem::path(folders.substr(start, end - start)) : ".";
    const std::filesystem::path candidate = folder / kEngineName;
    // The result is made absolute because each run changes folder before exec, and a relative path
    // would then resolve in the run's folder.
    if (is_executable_file(candidate)) return std::filesystem::absolute(candidate, error);
    looked.push_back(folder);
    start = end + 1;
  }
  std::string places;
  for (const auto& folder : looked) places += (places.empty() ? "" : ", ") + folder.string();
  why = fmt::format("no executable {} beside this program or on PATH (looked in {})", kEngineName,
                    places);
  return std::nullopt;
}

std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

EnginePool::~EnginePool() {
  // Runs still going when the pool goes (a failure elsewhere): wait for them, they are short.
  while (!runs_.empty()) reap(0);
}

bool EnginePool::start(std::size_t tag, const std::filesystem::path& folder, std::string& why) {
  int pipe_ends[2];
  // O_CLOEXEC keeps both pipe ends out of other children. The dup2 onto descriptor 2 gives this
  // child a copy without that flag, so in the engine the pipe is open only as standard error.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    why = fmt::format("cannot make a pipe: {}", std::strerror(errno));
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  std::string program = engine_.string();
  char* const argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int status = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed here, because a writer still held by the parent would
  // keep the pipe from ever reporting end of file, and waiting on it would block.
  close(pipe_ends[1]);
  if (status != 0) {
    close(pipe_ends[0]);
    why = fmt::format("cannot run {}: {}", program, std::strerror(status));
    return false;
  }
  runs_.push_back({tag, pid, pipe_ends[0], {}, false});
  return true;
}

EngineRunEnd EnginePool::wait_for_one() {
  // A run has ended once its standard error is closed (the engine never closes it early); its
  // process is then waited for by its own id, never by "any child".
  for (;;) {
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (runs_[i].error_closed) return reap(i);
    }
    std::vector<pollfd> watched;
    for (const Run& run : runs_) watched.push_back({run.error_pipe, POLLIN, 0});
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return reap(0);  // cannot watch: wait for the first run in order
    }
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      // A readiness flag may be POLLIN, POLLHUP or POLLERR; each gets one read of at most 4096
      // bytes. A read that returns 0, or fails with something other than EINTR, marks the pipe
      // closed, so long output is gathered over several passes.
      if (watched[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = read(runs_[i].error_pipe, buffer, sizeof buffer);
      if (count > 0) {
        runs_[i].error_output.append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        runs_[i].error_closed = true;
      }
    }
  }
}

EngineRunEnd EnginePool::reap(std::size_t index) {
  Run run = std::move(runs_[index]);
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(index));
  // Whatever is still in the pipe (the run may be reaped before its pipe was seen closed).
  char buffer[4096];
  // This read blocks until the child closes its standard error, so a run reaped before its pipe
  // was seen closed is waited for here.
  for (;;) {
    const ssize_t count = read(run.error_pipe, buffer, sizeof buffer);
    if (count > 0) {
      run.error_output.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      break;
    }
  }
  close(run.error_pipe);
  int status = 0;
  while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
  }
  EngineRunEnd end;
  end.tag = run.tag;
  end.error_output = std::move(run.error_output);
  // Only exit status 0 counts as completed; a nonzero exit, a signal or another state leaves
  // completed false, with outcome naming which.
  if (WIFEXITED(status)) {
    end.completed = WEXITSTATUS(status) == 0;
    end.outcome = fmt::format("exit status {}", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    end.outcome =
        fmt::format("killed by signal {} ({})", WTERMSIG(status), strsignal(WTERMSIG(status)));
  } else {
    end.outcome = "ended abnormally";
  }
  return end;
}

}  // namespace quelvar::report
