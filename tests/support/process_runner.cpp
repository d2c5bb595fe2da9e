/*
 * Starts a program as a child process with fork and execvpe, its standard input, output and error
 * joined to pipes made before the fork. A thread held in the heap-owned Running state feeds the
 * input and drains both outputs into the shared result while the child runs, so neither side
 * blocks on a full pipe. wait reaps the child, killing it past any time limit, then joins the
 * thread, so the result is complete only after wait.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quelvar::testing {
namespace {

// Used as both group and user id when privileges are dropped in the child.
constexpr uid_t kNobody = 65534;

void make_pipe(int ends[2]) {
  // Close-on-exec keeps every pipe end out of the executed program except the ones dup2 copies
  // onto fds 0 to 2, which do not inherit the flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// This process's environment, each entry of `given` replacing the one of its name.
std::vector<std::string> environment_with(const std::vector<std::string>& given) {
  // Example: with A=1 and B=2 in this environment and given {B=3}, the result is A=1 then B=3;
  // replaced entries are dropped and the given ones are appended in order.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& entry_given : given) {
      replaced = replaced || entry_given.substr(0, entry_given.find('=')) == name;
    }
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), given.begin(), given.end());
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

struct Process::Running {
  pid_t pid = -1;
  std::chrono::milliseconds time_limit{0};
  std::chrono::steady_clock::time_point started;
  ProcessResult result;
  std::thread streams;  // feeds standard input and drains both outputs
  bool waited = false;
};

Process::Process(const std::string& program, const ProcessOptions& options)
    : running_(std::make_unique<Running>()) {
  // A program that ends before it has read all its input must not end this one.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words{program};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> entries = environment_with(options.environment);
  std::vector<char*> argv = pointers_to(words), envp = pointers_to(entries);
  const bool drop_privileges = options.unprivileged && ::geteuid() == 0;
  int output_file = -1;
  if (options.standard_output_path) {
    output_file = ::open(options.standard_output_path->c_str(), O_WRONLY | O_CLOEXEC);
    if (output_file < 0) throw std::runtime_error("cannot open " + *options.standard_output_path);
  }
  int input[2], output[2], error[2];
  make_pipe(input);
  make_pipe(output);
  make_pipe(error);

  // Between fork and exec only async-signal-safe calls: everything is prepared above.
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) ::_exit(127);
    // Group before user, because once the user id is no longer 0 the group can no longer be
    // changed. Exit status 126 tells a failed drop apart from 127, a failed chdir or exec.
    if (drop_privileges && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    // Ignored dispositions survive exec, so the SIGPIPE ignored above would otherwise reach the
    // program.
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE})
      ::sigaction(signal, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(input[0], 0);
    ::dup2(output_file >= 0 ? output_file : output[1], 1);
    ::dup2(error[1], 2);
    // A bare name is looked for on PATH, as a shell looks for it.
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent closes the child's ends, so reads on the output pipes see end of file once the
  // child and its descendants have closed them.
  if (output_file >= 0) ::close(output_file);
  ::close(input[0]);
  ::close(output[1]);
  ::close(error[1]);
  Running& running = *running_;
  running.pid = child;
  running.time_limit = options.time_limit;
  running.started = std::chrono::steady_clock::now();
  running.streams = std::thread([&running, input = std::string(options.standard_input),
                                 input_fd = input[1], out = output[0], err = error[0]]() mutable {
    std::size_t sent = 0;
    if (input.empty()) {
      ::close(input_fd);
      input_fd = -1;
    }
    int fds[2] = {out, err};
    while (fds[0] >= 0 || fds[1] >= 0 || input_fd >= 0) {
      pollfd polls[3];
      nfds_t count = 0;
      // Both outputs keep slots 0 and 1 even when closed, since poll skips negative fds, so
      // polls[i] matches fds[i], and input, when present, is slot 2.
      for (const int fd : fds) polls[count++] = {fd, POLLIN, 0};  // a negative fd is passed over
      if (input_fd >= 0) polls[count++] = {input_fd, POLLOUT, 0};
      if (::poll(polls, count, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i] < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char chunk[65536];
        const ssize_t got = ::read(fds[i], chunk, sizeof chunk);
        if (got > 0) {
          (i == 0 ? running.result.output : running.result.error)
              .append(chunk, static_cast<std::size_t>(got));
        } else {
          ::close(fds[i]);
          fds[i] = -1;
        }
      }
      if (input_fd >= 0 && count == 3 && (polls[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
        const ssize_t wrote = ::write(input_fd, input.data() + sent, input.size() - sent);
        if (wrote > 0) sent += static_cast<std::size_t>(wrote);
        // A failed write (EPIPE once the program has gone, with SIGPIPE ignored) or all input sent
        // closes the pipe, which the program reads as end of file.
        if (wrote <= 0 || sent == input.size()) {
          ::close(input_fd);
          input_fd = -1;
        }
      }
      if (fds[0] < 0 && fds[1] < 0 && input_fd >= 0) {
        ::close(input_fd);
        input_fd = -1;
      }
    }
  });
}

Process::~Process() {
  if (!running_->waited) wait();
}

long Process::id() const { return running_->pid; }

ProcessResult Process::wait() {
  Running& running = *running_;
  if (running.waited) return running.result;
  running.waited = true;
  int status = 0;
  const auto deadline = running.started + running.time_limit;
  for (;;) {
    const int options = running.time_limit.count() > 0 ? WNOHANG : 0;
    const pid_t ended = ::waitpid(running.pid, &status, options);
    if (ended == running.pid) break;
    if (ended < 0 && errno != EINTR) break;
    // Past the deadline, the child gets SIGKILL and the limit is cleared, so the next waitpid
    // blocks instead of polling every 5 milliseconds.
    if (ended == 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(running.pid, SIGKILL);
      running.result.timed_out = true;
      running.time_limit = std::chrono::milliseconds(0);  // now wait for its end
      continue;
    }
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Joined before the result is handed back, because the thread writes the output and error
  // strings until both pipes close.
  running.streams.join();
  if (WIFEXITED(status)) running.result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) running.result.signal = WTERMSIG(status);
  return running.result;
}

}  // namespace quelvar::testing
