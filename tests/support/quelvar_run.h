// A whole run of the built quelvar binary: a fresh temporary folder with the given files, the run
// there (process_runner.h), and everything it leaves behind.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/test_files.h"

namespace quelvar::testing {

struct ProcessSetup {
  std::map<std::string, std::string>
      files;  // name (may contain '/') -> bytes, written before the run
  std::vector<std::string> arguments;
  std::string standard_input;
  // When set, standard output is this path (for example /dev/full) instead of a capture pipe.
  std::optional<std::string> standard_output_path;
  // Entries made read-only before the run. When the tests run as root, which may write read-only
  // files, the binary then runs as the unprivileged user "nobody" so that the mode holds.
  std::vector<std::string> read_only;
};

// The result's `files` hold every regular file left in the folder, by name.
ProcessResult run_quelvar(const ProcessSetup& setup);

}  // namespace quelvar::testing
