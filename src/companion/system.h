// The few facts of the running system that the companions ask for, each answered once per
// system: system_posix.cpp and system_windows.cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace quelvar::companion {

// Standard output and error write bytes as they are given: on Windows its C library would end
// every line CR LF; there as on Linux, lines end LF alone, so that the outputs are the same.
void use_binary_standard_streams();

// This process's id.
long long own_process_id();

// Whether process `id` still runs (or exists but may not be asked: it is not ours to call gone).
bool process_runs(long long id);

// Whether standard error is a terminal, where progress may be drawn.
bool standard_error_is_a_terminal();

// The folder of this program's own executable; empty when the system does not say.
std::filesystem::path own_program_folder();

// An exclusive hold of a lock file, which the system itself drops when the holding process ends,
// however it ends (killed, crashed): a lock left by a process that is gone is free to take, and no
// process ever takes one that a live process holds. The file says who holds it (the holder's
// process id) and goes when the hold is released.
class HeldLock {
 public:
  struct Handle;
  explicit HeldLock(std::unique_ptr<Handle> handle);
  // Removes the file, then drops the hold.
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  std::unique_ptr<Handle> handle_;
};

// Tries once, without waiting, to hold the lock file at `path` (made when missing). Null when it
// is not held now: `holder` then tells who holds it (the file's text, empty when it cannot be
// read), or `why` is set (not empty) with the system's reason when the file cannot be made or
// locked at all.
std::unique_ptr<HeldLock> try_lock_file(const std::filesystem::path& path, std::string* holder,
                                        std::string* why);

}  // namespace quelvar::companion
