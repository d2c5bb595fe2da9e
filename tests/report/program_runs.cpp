/*
 * Runs a program of the project as a child process with posix_spawn inside a given folder, its
 * standard output and error written to hidden files there, and collects its exit status, ending
 * signal and both outputs once it ends. start_program and finish_program share those two paths, so
 * a program started in a folder should be finished before another starts there, whose opens would
 * truncate them. run_program chains the two steps, and ScratchFolder gives each test a folder
 * named by process id and test name.
 */
#include "program_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace quelvar::report::testing {

pid_t start_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& folder,
                    const std::vector<std::string>& environment) {
  // argv points into the strings of `words`, so `words` must outlive the spawn call; argv[0] is
  // the program itself.
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // This process's environment, each entry of `environment` replacing the one of its name.
  std::vector<std::string> entries;
  // An inherited entry is dropped when any given entry has the same name: given "LANG=C", the
  // child sees LANG only once, as C.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& given : environment) {
      replaced = replaced || given.substr(0, given.find('=')) == name;
    }
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::filesystem::path out = folder / ".stdout", err = folder / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  // SIGINT and SIGTERM go back to their default actions and the child's mask is emptied, so the
  // child can be stopped by them even if this process ignores or blocks them.
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags, the default set and the mask above would not be applied.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number rather than setting errno, and any nonzero value is
  // reported as -1.
  return spawned == 0 ? pid : -1;
}

ProgramRun finish_program(pid_t pid, const std::filesystem::path& folder) {
  ProgramRun result;
  // A pid of -1 gives the default ProgramRun: status -1, signal 0 and empty outputs.
  if (pid < 0) return result;
  int status = 0;
  // The wait is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const std::filesystem::path out = folder / ".stdout", err = folder / ".stderr";
  result.output = slurp(out);
  result.error = slurp(err);
  // Only the program's own files are left in the folder afterwards.
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder) {
  return finish_program(start_program(program, arguments, folder), folder);
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void put(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

ScratchFolder::ScratchFolder(const std::string& name)
    : path_(std::filesystem::temp_directory_path() /
            ("quelvar-report-test-" + std::to_string(getpid()) + "-" + name)) {
  // A leftover folder of the same name is removed first, so each test starts empty.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quelvar::report::testing
