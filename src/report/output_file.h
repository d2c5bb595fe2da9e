// Writing what the report makes: the whole content is written under a temporary name in the
// target's folder and renamed over the target, so a failure leaves the folder as it was.
#pragma once

#include <string>
#include <string_view>

namespace quelvar::report {

// Replaces (or creates) `path` with `bytes`. Returns an empty string on success, otherwise what
// went wrong (the system's message), and then `path` is untouched and no temporary is left.
std::string write_file_atomically(const std::string& path, std::string_view bytes);

// Reads a whole file; returns false and sets `error` to the system's message on failure.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error);

}  // namespace quelvar::report
