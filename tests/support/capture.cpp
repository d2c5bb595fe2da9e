/*
 * Runs a test body in process with the three standard streams pointed at nameless temporary files
 * and the process ender swapped for throw_run_ended, so that ending the run throws RunEnded, which
 * capture_run catches to record the status. Platform and end-of-run state are reset both before
 * the body and after it, so each capture starts from the same state and leaves none behind. The
 * captured bytes are read back from the files afterwards.
 */
#include "support/capture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "recordio/console_unit.h"
#include "recordio/units.h"
#include "runtime/platform.h"
#include "runtime/termination.h"

namespace quelvar::testing {
namespace {

// A nameless read-write file: removed at once on POSIX, removed by its close on Windows (where an
// open file cannot be removed), in binary mode there.
int anonymous_file() {
#if defined(_WIN32)
  // A clash with an existing name fails the exclusive create, so up to 100 fresh names are tried
  // before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = unique_temporary_path("quelvar-stream-");
    const int fd = ::_open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY,
                           _S_IREAD | _S_IWRITE);
    if (fd >= 0) return fd;
  }
  throw std::runtime_error("cannot create a temporary file");
#else
  char path[] = "/tmp/quelvar-stream-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(path);
  return fd;
#endif
}

int temporary_stream(const std::string& contents) {
  const int fd = anonymous_file();
  if (!contents.empty() && ::write(fd, contents.data(), static_cast<unsigned>(contents.size())) !=
                               static_cast<ssize_t>(contents.size())) {
    throw std::runtime_error("write failed");
  }
  ::lseek(fd, 0, SEEK_SET);
  // Rewound so that the body reads the contents from the first byte.
  return fd;
}

std::string contents_of(int fd) {
  std::string bytes;
  ::lseek(fd, 0, SEEK_SET);
  // Reads from the start up to end of file, which leaves the position at the end.
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(got));
  return bytes;
}

}  // namespace

CapturedRun capture_run(const std::function<void()>& body, bool start_up, const std::string& input,
                        const std::vector<std::string>& arguments) {
  CapturedRun result;
  const int input_fd = temporary_stream(input);
  const int output_fd = temporary_stream("");
  const int error_fd = temporary_stream("");
  reset_platform();
  standard_streams() = StandardStreams{input_fd, output_fd, error_fd};
  reset_end_of_run();
  set_process_ender(&throw_run_ended);

  std::vector<const char*> argv;
  argv.push_back("quelvar");
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  try {
    if (start_up) {
      setup_console_unit();
      // argc leaves out the closing null pointer: with two arguments, argv holds the program name,
      // both arguments and nullptr, four entries, so argc is 3.
      setup_units(static_cast<int>(argv.size()) - 1, argv.data());
    }
    body();
  } catch (const RunEnded& ended) {
    result.ended = true;
    result.status = ended.status;
  }
  result.output = contents_of(output_fd);
  result.error = contents_of(error_fd);
  ::close(input_fd);
  ::close(output_fd);
  ::close(error_fd);
  reset_platform();
  reset_end_of_run();
  return result;
}

std::string written_so_far(int fd) { return contents_of(fd); }

}  // namespace quelvar::testing
