// In-process test harness: runs a piece of the program with its standard streams pointed at
// temporary files and the end of the run turned into an exception, and hands back what it wrote.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace quelvar::testing {

struct CapturedRun {
  bool ended = false;  // the body ended the run (end_of_run or a report)
  int status = -1;     // its exit status when it did
  std::string output;  // bytes written to standard output
  std::string error;   // bytes written to standard error
};

// Runs `body` with standard input reading `input`, standard output and error captured, and the
// process ender replaced by one that throws. The end-of-run actions are reset before the body;
// when `start_up` is true the console unit and the unit layer are set up first (their end actions
// registered), as at the start of the program, with `arguments` as the command line.
CapturedRun capture_run(const std::function<void()>& body, bool start_up = true,
                        const std::string& input = "",
                        const std::vector<std::string>& arguments = {});

// The bytes written so far to a stream that capture_run set up (a file); its position stays at
// the end.
std::string written_so_far(int fd);

}  // namespace quelvar::testing
