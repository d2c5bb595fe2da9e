// The system facts of companion/system.h on Windows.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "companion/system.h"

namespace quelvar::companion {

void use_binary_standard_streams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

long long own_process_id() { return static_cast<long long>(::_getpid()); }

bool process_runs(long long id) {
  if (id <= 0 || id > 0xFFFFFFFFLL) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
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
  while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
             self.size() &&
         self.size() < 32768) {
    self.resize(self.size() * 2);
  }
  if (length == 0) return {};
  self.resize(length);
  return std::filesystem::path(self).parent_path();
}

}  // namespace quelvar::companion
