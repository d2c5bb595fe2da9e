// The system facts of companion/system.h on Windows.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "companion/system.h"

namespace quelvar::companion {

// Binary mode stops the C runtime from turning each '\n' written to either stream into CR LF, so
// the bytes match those of the POSIX build.
void use_binary_standard_streams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

long long own_process_id() { return static_cast<long long>(::_getpid()); }

bool process_runs(long long id) {
  // Process ids are 32-bit unsigned values here, so anything outside 1 to 0xFFFFFFFF names no
  // process and answers false without asking the system.
  if (id <= 0 || id > 0xFFFFFFFFLL) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  // Access denied means the process exists but may not be queried, which counts as running, as
  // EPERM does on POSIX; any other failure counts as gone.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool runs = ::GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return runs;
}

bool standard_error_is_a_terminal() { return _isatty(_fileno(stderr)) != 0; }

std::filesystem::path own_program_folder() {
  std::wstring self(MAX_PATH, L'\0');
  DWORD length = 0;
  // The call returns the buffer's full size when it had to cut the path short, so the buffer
  // doubles (260, 520, 1040 and on) until the path fits or the size passes 32768.
  while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
             self.size() &&
         self.size() < 32768) {
    self.resize(self.size() * 2);
  }
  if (length == 0) return {};
  self.resize(length);
  return std::filesystem::path(self).parent_path();
}

// The file open without sharing its writing is the hold; the system deletes it when the handle
// closes, at the release or when the process ends however it ends.
struct HeldLock::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

HeldLock::HeldLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

HeldLock::~HeldLock() { ::CloseHandle(handle_->file); }

std::unique_ptr<HeldLock> try_lock_file(const std::filesystem::path& path, std::string* holder,
                                        std::string* why) {
  holder->clear();
  why->clear();
  // Read and delete are shared but write is not, so while this handle lives any other open that
  // asks for write fails. DELETE access lets FILE_FLAG_DELETE_ON_CLOSE act, and OPEN_ALWAYS makes
  // the file when it is missing.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Held, or released a moment ago and not yet deleted.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
      // This open asks for read only and allows every kind of sharing, so it works alongside the
      // holder's handle; holder stays empty if the file is already gone.
      HANDLE reading = ::CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (reading != INVALID_HANDLE_VALUE) {
        char text[64];
        DWORD n = 0;
        if (::ReadFile(reading, text, sizeof text, &n, nullptr) && n > 0) holder->assign(text, n);
        ::CloseHandle(reading);
      }
      return nullptr;
    }
    *why = std::system_category().message(static_cast<int>(error));
    return nullptr;
  }
  const std::string text = std::to_string(own_process_id()) + "\r\n";
  DWORD written = 0;
  if (!::SetEndOfFile(file) ||
      !::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    *why = std::system_category().message(static_cast<int>(::GetLastError()));
    ::CloseHandle(file);
    return nullptr;
  }
  auto handle = std::make_unique<HeldLock::Handle>();
  handle->file = file;
  return std::make_unique<HeldLock>(std::move(handle));
}

}  // namespace quelvar::companion
