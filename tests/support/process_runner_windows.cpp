// The whole-process test helper on Windows: the binary is started with CreateProcess in a fresh
// directory, with pipes for its three standard streams, fed and drained by threads.
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/capture.h"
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

}  // namespace

std::string source_path(const std::string& relative) {
  return std::string(QUELVAR_SOURCE_DIR) + "/" + relative;
}

ProcessResult run_quelvar(const ProcessSetup& setup) {
  TemporaryDirectory directory;
  for (const auto& [name, bytes] : setup.files) {
    std::filesystem::path path = directory.file(name);
    std::filesystem::create_directories(path.parent_path());
    write_file(path.string(), bytes);
  }
  for (const std::string& name : setup.read_only) {
    std::filesystem::permissions(directory.file(name), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }

  Pipe input = make_pipe(true);
  Pipe output = make_pipe(false);
  Pipe error = make_pipe(false);
  HANDLE output_file = nullptr;
  if (setup.standard_output_path) {
    SECURITY_ATTRIBUTES inherited = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    output_file =
        CreateFileA(setup.standard_output_path->c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    if (output_file == INVALID_HANDLE_VALUE)
      throw std::runtime_error("cannot open " + *setup.standard_output_path);
  }

  std::string command_line = quoted(QUELVAR_BINARY);
  for (const std::string& argument : setup.arguments) command_line += " " + quoted(argument);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.read;
  startup.hStdOutput = output_file != nullptr ? output_file : output.write;
  startup.hStdError = error.write;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      directory.path().c_str(), &startup, &process)) {
    throw std::runtime_error("CreateProcess failed");
  }
  CloseHandle(process.hThread);
  CloseHandle(input.read);
  CloseHandle(output.write);
  CloseHandle(error.write);
  if (output_file != nullptr) CloseHandle(output_file);

  ProcessResult result;
  std::thread output_reader([&] { drain(output.read, result.output); });
  std::thread error_reader([&] { drain(error.read, result.error); });
  DWORD sent = 0;
  if (!setup.standard_input.empty()) {
    WriteFile(input.write, setup.standard_input.data(),
              static_cast<DWORD>(setup.standard_input.size()), &sent,
              nullptr);  // a child that has gone leaves the rest unsent
  }
  CloseHandle(input.write);
  output_reader.join();
  error_reader.join();
  CloseHandle(output.read);
  CloseHandle(error.read);

  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  result.exit_status = static_cast<int>(status);

  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
    if (!entry.is_regular_file()) continue;
    result.files[std::filesystem::relative(entry.path(), directory.path()).generic_string()] =
        read_file(entry.path().string());
  }
  return result;
}

}  // namespace quelvar::testing
