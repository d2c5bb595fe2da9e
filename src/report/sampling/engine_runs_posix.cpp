// The engine's runs with POSIX calls: posix_spawn into a process group of the run's own, ppoll on
// the runs' error pipes with the interrupts unblocked only while waiting.
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "report/sampling/engine_runs.h"

extern char** environ;

namespace quelvar::report {

const ProgramLookup kProgramLookup = {.path_list_separator = ':',
                                      .folder_marks = "/",
                                      .current_folder_first = false,
                                      .empty_entry_is_current_folder = true};

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored) && access(path.c_str(), X_OK) == 0;
}

std::filesystem::path program_file_name(const std::string& given) { return given; }

const char* const kEngineName = "quelvar";

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the runs get to end by the signal sent to them before they are killed.
constexpr auto kGrace = std::chrono::seconds(1);
// The longest wait between looks at the runs' processes (a run whose pipe another process holds
// open is seen to end this late at most).
constexpr int kLongestWaitMs = 100;

constexpr int kHandledSignals[] = {SIGINT, SIGTERM};

// The guard's state: there is one guard at a time.
volatile std::sig_atomic_t noted_signal = 0;
sigset_t mask_before_guard;   // the runs start with it
sigset_t mask_while_waiting;  // the same without SIGINT and SIGTERM: ppoll waits with it
struct sigaction actions_before_guard[2];

void note_signal(int signal) { noted_signal = signal; }

void keep_error_output(std::string& kept, const char* bytes, std::size_t count) {
  kept.append(bytes, std::min(count, kErrorOutputKept - std::min(kErrorOutputKept, kept.size())));
}

// Whether the process has ended, without reaping it (its process group stays reserved).
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

}  // namespace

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

// The signals are blocked while the guard lives, except inside ppoll: a signal is noted there and
// nowhere else, so no signal can slip in between a look at the note and the wait.
InterruptGuard::InterruptGuard() {
  noted_signal = 0;
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal : kHandledSignals) sigaddset(&handled, signal);
  sigprocmask(SIG_BLOCK, &handled, &mask_before_guard);
  mask_while_waiting = mask_before_guard;
  for (std::size_t i = 0; i < 2; ++i) {
    const int signal = kHandledSignals[i];
    sigdelset(&mask_while_waiting, signal);
    sigaction(signal, nullptr, &actions_before_guard[i]);
    if (actions_before_guard[i].sa_handler == SIG_IGN) continue;  // ignored stays ignored
    struct sigaction action {};
    action.sa_handler = note_signal;
    action.sa_mask = handled;
    sigaction(signal, &action, nullptr);
  }
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t i = 0; i < 2; ++i)
    sigaction(kHandledSignals[i], &actions_before_guard[i], nullptr);
  if (const int signal = noted_signal; signal != 0) {
    // The runs are ended and the scratch folder removed (they went before the guard): the program
    // now ends as the signal would have ended it.
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
  }
  sigprocmask(SIG_SETMASK, &mask_before_guard, nullptr);
}

int InterruptGuard::noted() const { return noted_signal; }

bool ScratchFolder::make(std::string* err) {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / "quelvar-report-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    *err = fmt::format("cannot make a temporary folder in {}: {}", base.string(),
                       std::strerror(errno));
    return false;
  }
  path_ = pattern;
  return true;
}

struct EnginePool::Run {
  std::size_t tag = 0;
  pid_t pid = 0;
  int error_pipe = -1;  // read end of the child's standard error, non-blocking
  std::string error_output;
  bool error_closed = false;
  Clock::time_point started;

  // Takes what the pipe holds now; notes its end.
  void drain() {
    char buffer[4096];
    while (!error_closed) {
      const ssize_t count = read(error_pipe, buffer, sizeof buffer);
      if (count > 0) {
        keep_error_output(error_output, buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        error_closed = true;
      } else if (errno == EAGAIN) {
        break;
      }
    }
  }
};

EnginePool::EnginePool(fs::path engine, std::chrono::milliseconds time_limit,
                       const InterruptGuard& interrupts)
    : engine_(std::move(engine)), time_limit_(time_limit), interrupts_(interrupts) {}

EnginePool::~EnginePool() { stop_all(); }

bool EnginePool::start(std::size_t tag, const fs::path& folder, std::string* err) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    *err = fmt::format("cannot make a pipe: {}", std::strerror(errno));
    return false;
  }
  fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  // A process group of its own, and the signal mask the report was given.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &mask_before_guard);
  std::string program = engine_.string();
  char* const argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int status = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (status != 0) {
    close(pipe_ends[0]);
    *err = fmt::format("cannot run {}: {}", program, std::strerror(status));
    return false;
  }
  auto run = std::make_unique<Run>();
  run->tag = tag;
  run->pid = pid;
  run->error_pipe = pipe_ends[0];
  run->started = Clock::now();
  runs_.push_back(std::move(run));
  return true;
}

bool EnginePool::wait_for_one(EngineRunEnd* end) {
  for (;;) {
    if (interrupts_.noted() != 0) return false;
    const auto now = Clock::now();
    int wait_ms = kLongestWaitMs;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      Run& run = *runs_[i];
      if (has_ended(run.pid)) {
        *end = reap(i, false);
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(run.started + time_limit_ - now);
      if (left.count() <= 0) {
        kill(-run.pid, SIGKILL);
        *end = reap(i, true);
        return true;
      }
      wait_ms = std::min<int>(wait_ms, static_cast<int>(left.count()));
      // Its error output closed: the process is ending; look again soon.
      if (run.error_closed) wait_ms = std::min(wait_ms, 5);
    }
    std::vector<pollfd> watched;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (runs_[i]->error_closed) continue;
      watched.push_back({runs_[i]->error_pipe, POLLIN, 0});
      which.push_back(i);
    }
    const timespec wait = {wait_ms / 1000, static_cast<long>(wait_ms % 1000) * 1000000L};
    if (ppoll(watched.data(), watched.size(), &wait, &mask_while_waiting) > 0) {
      for (std::size_t k = 0; k < watched.size(); ++k) {
        if (watched[k].revents != 0) runs_[which[k]]->drain();
      }
    }
  }
}

EngineRunEnd EnginePool::reap(std::size_t index, bool timed_out) {
  std::unique_ptr<Run> run = std::move(runs_[index]);
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(index));
  run->drain();
  // Whatever the run started and left behind goes with it; its group is still reserved, since
  // its leader is not reaped yet.
  kill(-run->pid, SIGKILL);
  close(run->error_pipe);
  int status = 0;
  while (waitpid(run->pid, &status, 0) < 0 && errno == EINTR) {
  }
  EngineRunEnd end;
  end.tag = run->tag;
  end.error_output = std::move(run->error_output);
  end.timed_out = timed_out;
  if (timed_out) {
    end.outcome = fmt::format("was stopped: it ran longer than {:g} s (--engine-timeout)",
                              static_cast<double>(time_limit_.count()) / 1000);
  } else if (WIFEXITED(status)) {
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

void EnginePool::stop_all() {
  if (runs_.empty()) return;
  const int signal = interrupts_.noted() != 0 ? interrupts_.noted() : SIGTERM;
  for (const auto& run : runs_) kill(-run->pid, signal);
  const auto deadline = Clock::now() + kGrace;
  while (!runs_.empty()) {
    bool reaped = false;
    for (std::size_t i = 0; i < runs_.size() && !reaped; ++i) {
      if (has_ended(runs_[i]->pid) || Clock::now() >= deadline) {
        reap(i, false);  // kills the rest of its group
        reaped = true;
      }
    }
    if (!reaped) {
      const timespec pause = {0, 10000000L};
      nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace quelvar::report
