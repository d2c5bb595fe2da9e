// The engine's runs with Win32: CreateProcessW into a job object of the run's own (ended as a
// whole, and with the report should it die), standard error to a file in the scratch folder, and
// one wait for the runs and the console's interrupt.
#include <fmt/format.h>
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include "report/sampling/engine_runs.h"

namespace quelvar::report {

// An empty entry of PATH means nothing on Windows, the current folder elsewhere.
const ProgramLookup kProgramLookup = {.path_list_separator = ';',
                                      .folder_marks = "/\\:",
                                      .current_folder_first = true,
                                      .empty_entry_is_current_folder = false};

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

std::filesystem::path program_file_name(const std::string& given) {
  std::filesystem::path name(given);
  if (name.extension().empty()) name += ".exe";
  return name;
}

const char* const kEngineName = "quelvar.exe";

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the runs get to end once they are told to.
constexpr DWORD kGraceMs = 1000;
// The status of a program ended by Ctrl+C, as the engine ends then.
constexpr UINT kInterruptedStatus = 0xC000013A;

// Set by the console's control handler (it runs on a thread of its own), waited for with the runs.
HANDLE interrupt_event = nullptr;
volatile LONG noted_signal = 0;

BOOL WINAPI note_control(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&noted_signal, type == CTRL_C_EVENT ? SIGINT : SIGTERM);
  if (interrupt_event != nullptr) SetEvent(interrupt_event);
  return TRUE;
}

std::string system_message(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

}  // namespace

std::size_t available_processors() {
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  // One wait covers at most MAXIMUM_WAIT_OBJECTS handles: the interrupt and the runs.
  return std::clamp<std::size_t>(count, 1, MAXIMUM_WAIT_OBJECTS - 1);
}

InterruptGuard::InterruptGuard() {
  noted_signal = 0;
  interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(note_control, TRUE);
}

InterruptGuard::~InterruptGuard() {
  SetConsoleCtrlHandler(note_control, FALSE);
  if (interrupt_event != nullptr) CloseHandle(interrupt_event);
  interrupt_event = nullptr;
  // The runs are ended and the scratch folder removed (they went before the guard): the program
  // ends as an interrupted program does on Windows.
  if (noted_signal != 0) ExitProcess(kInterruptedStatus);
}

int InterruptGuard::noted() const { return static_cast<int>(noted_signal); }

bool ScratchFolder::make(std::string* err) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) {
    *err = fmt::format("no temporary folder: {}", error.message());
    return false;
  }
  std::mt19937_64 generator(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        base / fmt::format("quelvar-report-{:08x}", generator() & 0xFFFFFFFFu);
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return true;
    }
    if (error) break;
  }
  *err = fmt::format("cannot make a temporary folder in {}: {}", base.string(),
                     error ? error.message() : std::string("every name taken"));
  return false;
}

struct EnginePool::Run {
  std::size_t tag = 0;
  HANDLE process = nullptr;
  HANDLE job = nullptr;  // null when the system would not give the run a job of its own
  fs::path error_file;
  Clock::time_point started;

  void end() {
    if (job != nullptr) {
      TerminateJobObject(job, 1);
    } else {
      TerminateProcess(process, 1);
    }
  }
};

EnginePool::EnginePool(fs::path engine, std::chrono::milliseconds time_limit,
                       const InterruptGuard& interrupts)
    : engine_(std::move(engine)), time_limit_(time_limit), interrupts_(interrupts) {}

EnginePool::~EnginePool() { stop_all(); }

bool EnginePool::start(std::size_t tag, const fs::path& folder, std::string* err) {
  auto run = std::make_unique<Run>();
  run->tag = tag;
  run->error_file = folder.parent_path() / (folder.filename().string() + ".stderr");
  SECURITY_ATTRIBUTES inherited = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE input =
      CreateFileW(L"NUL", GENERIC_READ, share, &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE output =
      CreateFileW(L"NUL", GENERIC_WRITE, share, &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE error = CreateFileW(run->error_file.c_str(), GENERIC_WRITE, share, &inherited,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const auto close_all = [&] {
    for (const HANDLE handle : {input, output, error}) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
  };
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE ||
      error == INVALID_HANDLE_VALUE) {
    *err = fmt::format("cannot prepare the standard streams of a run: {}",
                       system_message(GetLastError()));
    close_all();
    return false;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  std::wstring command = L"\"" + engine_.wstring() + L"\"";
  PROCESS_INFORMATION process = {};
  // Suspended until it is in its job; a process group of its own, so that Ctrl+C reaches the
  // report alone, which then ends the runs.
  const BOOL started = CreateProcessW(engine_.c_str(), command.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, nullptr,
                                      folder.c_str(), &startup, &process);
  const DWORD start_error = GetLastError();
  close_all();
  if (!started) {
    *err = fmt::format("cannot run {}: {}", engine_.string(), system_message(start_error));
    return false;
  }
  run->process = process.hProcess;
  run->job = CreateJobObjectW(nullptr, nullptr);
  if (run->job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(run->job, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits) ||
        !AssignProcessToJobObject(run->job, process.hProcess)) {
      CloseHandle(run->job);
      run->job = nullptr;
    }
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  run->started = Clock::now();
  runs_.push_back(std::move(run));
  return true;
}

bool EnginePool::wait_for_one(EngineRunEnd* end) {
  for (;;) {
    if (interrupts_.noted() != 0) return false;
    const auto now = Clock::now();
    DWORD wait_ms = INFINITE;
    std::vector<HANDLE> handles;
    if (interrupt_event != nullptr) handles.push_back(interrupt_event);
    const std::size_t first_run = handles.size();
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(runs_[i]->started +
                                                                              time_limit_ - now);
      if (left.count() <= 0) {
        runs_[i]->end();
        *end = reap(i, true);
        return true;
      }
      wait_ms = std::min<DWORD>(wait_ms, static_cast<DWORD>(left.count()));
      handles.push_back(runs_[i]->process);
    }
    const DWORD woken =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait_ms);
    if (woken >= WAIT_OBJECT_0 + first_run && woken < WAIT_OBJECT_0 + handles.size()) {
      *end = reap(woken - WAIT_OBJECT_0 - first_run, false);
      return true;
    }
    if (woken == WAIT_FAILED) Sleep(10);
  }
}

EngineRunEnd EnginePool::reap(std::size_t index, bool timed_out) {
  std::unique_ptr<Run> run = std::move(runs_[index]);
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(index));
  WaitForSingleObject(run->process, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(run->process, &status);
  // Whatever the run started and left behind goes with its job.
  if (run->job != nullptr) {
    TerminateJobObject(run->job, 1);
    CloseHandle(run->job);
  }
  CloseHandle(run->process);
  EngineRunEnd end;
  end.tag = run->tag;
  end.timed_out = timed_out;
  {
    std::ifstream in(run->error_file, std::ios::binary);
    std::string kept(kErrorOutputKept, '\0');
    in.read(kept.data(), static_cast<std::streamsize>(kept.size()));
    kept.resize(static_cast<std::size_t>(in.gcount()));
    end.error_output = std::move(kept);
  }
  std::error_code ignored;
  fs::remove(run->error_file, ignored);
  if (timed_out) {
    end.outcome = fmt::format("was stopped: it ran longer than {:g} s (--engine-timeout)",
                              static_cast<double>(time_limit_.count()) / 1000);
  } else {
    end.completed = status == 0;
    end.outcome = fmt::format("exit status {}", status);
  }
  return end;
}

void EnginePool::stop_all() {
  for (const auto& run : runs_) run->end();
  for (const auto& run : runs_) WaitForSingleObject(run->process, kGraceMs);
  while (!runs_.empty()) reap(0, false);
}

}  // namespace quelvar::report
