// The process runner on Windows: the program is started with CreateProcess in its folder, with
// pipes for its three standard streams, fed and drained by threads.
#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/process_runner.h"

namespace quelvar::testing {
namespace {

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// Only the child's end is inherited.
Pipe make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherited = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(&pipe.read, &pipe.write, &inherited, 0))
    throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

void drain(HANDLE from, std::string& into) {
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(from, chunk, sizeof chunk, &got, nullptr) && got > 0) into.append(chunk, got);
}

// The command line as the C library of the child splits it again: quotes around each argument,
// quotes and the backslashes before them escaped.
std::string quoted(const std::string& argument) {
  std::string text = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      text.append(backslashes * 2 + 1, '\\');
    else
      text.append(backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, '\\');
  return text + "\"";
}

// This process's environment block, each entry of `given` replacing the one of its name (names
// compared without regard to case, as Windows compares them).
std::string environment_block(const std::vector<std::string>& given) {
  std::string block;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
    const std::string text = entry;
    const std::string name = text.substr(0, text.find('=', 1));
    bool replaced = false;
    for (const std::string& entry_given : given) {
      replaced = replaced ||
                 _stricmp(entry_given.substr(0, entry_given.find('=')).c_str(), name.c_str()) == 0;
    }
    if (!replaced) block += text + '\0';
  }
  FreeEnvironmentStringsA(strings);
  for (const std::string& entry_given : given) block += entry_given + '\0';
  return block + '\0';
}

}  // namespace

struct Process::Running {
  HANDLE process = nullptr;
  DWORD id = 0;
  std::chrono::milliseconds time_limit{0};
  ProcessResult result;
  std::thread output_reader, error_reader;
  bool waited = false;
};

Process::Process(const std::string& program, const ProcessOptions& options)
    : running_(std::make_unique<Running>()) {
  Pipe input = make_pipe(true);
  Pipe output = make_pipe(false);
  Pipe error = make_pipe(false);
  HANDLE output_file = nullptr;
  if (options.standard_output_path) {
    SECURITY_ATTRIBUTES inherited = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    output_file =
        CreateFileA(options.standard_output_path->c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    if (output_file == INVALID_HANDLE_VALUE)
      throw std::runtime_error("cannot open " + *options.standard_output_path);
  }

  std::string command_line = quoted(program);
  for (const std::string& argument : options.arguments) command_line += " " + quoted(argument);
  std::string environment;
  if (!options.environment.empty()) environment = environment_block(options.environment);
  const std::string folder = options.folder.string();
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.read;
  startup.hStdOutput = output_file != nullptr ? output_file : output.write;
  startup.hStdError = error.write;
  PROCESS_INFORMATION process = {};
  const bool started =
      CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                     environment.empty() ? nullptr : environment.data(),
                     folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  if (!started) {
    // A program that cannot start (not found) ends with exit status -1, as on POSIX with 127:
    // tests that need it skip themselves.
    for (HANDLE handle :
         {input.read, input.write, output.read, output.write, error.read, error.write}) {
      CloseHandle(handle);
    }
    if (output_file != nullptr) CloseHandle(output_file);
    running_->waited = true;
    return;
  }
  CloseHandle(process.hThread);
  CloseHandle(input.read);
  CloseHandle(output.write);
  CloseHandle(error.write);
  if (output_file != nullptr) CloseHandle(output_file);

  Running& running = *running_;
  running.process = process.hProcess;
  running.id = process.dwProcessId;
  running.time_limit = options.time_limit;
  running.output_reader = std::thread([&running, from = output.read] {
    drain(from, running.result.output);
    CloseHandle(from);
  });
  running.error_reader = std::thread([&running, from = error.read] {
    drain(from, running.result.error);
    CloseHandle(from);
  });
  DWORD sent = 0;
  if (!options.standard_input.empty()) {
    WriteFile(input.write, options.standard_input.data(),
              static_cast<DWORD>(options.standard_input.size()), &sent,
              nullptr);  // a child that has gone leaves the rest unsent
  }
  CloseHandle(input.write);
}

Process::~Process() {
  if (!running_->waited) wait();
}

long Process::id() const { return static_cast<long>(running_->id); }

ProcessResult Process::wait() {
  Running& running = *running_;
  if (running.waited) return running.result;
  running.waited = true;
  const DWORD limit =
      running.time_limit.count() > 0 ? static_cast<DWORD>(running.time_limit.count()) : INFINITE;
  if (WaitForSingleObject(running.process, limit) == WAIT_TIMEOUT) {
    TerminateProcess(running.process, 1);
    running.result.timed_out = true;
    WaitForSingleObject(running.process, INFINITE);
  }
  running.output_reader.join();
  running.error_reader.join();
  DWORD status = 0;
  GetExitCodeProcess(running.process, &status);
  CloseHandle(running.process);
  if (!running.result.timed_out) running.result.exit_status = static_cast<int>(status);
  return running.result;
}

}  // namespace quelvar::testing
