// The few facts of the running system that the companions ask for, each answered once per
// system: system_posix.cpp and system_windows.cpp.
#pragma once

#include <filesystem>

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

}  // namespace quelvar::companion
