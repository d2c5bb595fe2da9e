#include "recordio/console_unit.h"

#include <fcntl.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recordio/units.h"
#include "runtime/platform.h"
#include "runtime/termination.h"
#include "support/capture.h"
#include "support/expected_text.h"
#include "support/quelvar_run.h"

namespace quelvar {
namespace {

using testing::capture_run;

std::string report_text(int number, std::string_view unit) {
  return testing::io_report(number, "WRITE", unit);
}

void console_record(std::string_view text) {
  console_unit().begin_statement();
  console_unit().put_text(text);
  console_unit().end_record();
}

// Standard output as a device, seen only through the bytes it takes. It takes at most
// `most_bytes_per_call` bytes per call (0: no limit) and `capacity` bytes in all; once full, every
// call fails with `error_when_full`, as a full disk or a revoked permission stays so. With
// `error_for_line_start` set it refuses, with that errno, every call whose bytes begin with CR LF.
// Other descriptors pass through. `events` lists the bytes that reached each descriptor, in order,
// consecutive bytes to one descriptor merged: how the console splits them into calls is its own.
struct Device {
  size_t capacity = std::numeric_limits<size_t>::max();
  int error_when_full = 0;
  size_t most_bytes_per_call = 0;
  int error_for_line_start = 0;
  bool interrupt_every_other_call = false;  // then every odd call fails with EINTR, taking nothing
  size_t calls = 0;
  size_t taken = 0;
  std::vector<std::pair<int, std::string>> events;
};
Device device;

Device full_after(size_t capacity, int error) {
  Device settings;
  settings.capacity = capacity;
  settings.error_when_full = error;
  return settings;
}

ssize_t device_write(int fd, const char* bytes, size_t count) {
  if (fd == standard_streams().output && count > 0) {
    if (device.interrupt_every_other_call && device.calls++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    if (device.error_for_line_start != 0 && count >= 2 && bytes[0] == '\r' && bytes[1] == '\n') {
      errno = device.error_for_line_start;
      return -1;
    }
    size_t take = std::min(count, device.capacity - device.taken);
    if (device.most_bytes_per_call != 0) take = std::min(take, device.most_bytes_per_call);
    if (take == 0) {
      errno = device.error_when_full;
      return -1;
    }
    count = take;
    device.taken += take;
  }
  const ssize_t written = native_platform_calls().write(fd, bytes, count);
  if (written > 0) {
    const std::string_view reached(bytes, static_cast<size_t>(written));
    if (!device.events.empty() && device.events.back().first == fd) {
      device.events.back().second += reached;
    } else {
      device.events.emplace_back(fd, reached);
    }
  }
  return written;
}

ssize_t device_writev(int fd, const iovec* pieces, int piece_count) {
  std::string bytes;
  for (int i = 0; i < piece_count; ++i) {
    bytes.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
  }
  return device_write(fd, bytes.data(), bytes.size());
}

ssize_t device_plain_write(int fd, const void* bytes, size_t count) {
  return device_write(fd, static_cast<const char*>(bytes), count);
}

void attach_device(Device settings = {}) {
  device = std::move(settings);
  platform_calls().writev = &device_writev;
  platform_calls().write = &device_plain_write;
}

// Runs the records as separate console statements (an empty text is an empty record) and ends
// the run normally.
testing::CapturedRun run_records(const std::vector<std::string>& records, Device settings = {}) {
  return capture_run([&] {
    attach_device(std::move(settings));
    for (const std::string& record : records) console_record(record);
    end_of_run(0);
  });
}

TEST(ConsoleUnit, EachRecordsLineEndIsWrittenWhenTheNextBeginsAndAtTheEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    std::string expected;
  };
  const Case cases[] = {
      {"one record: no bytes before it, CR LF at the end", {" a"}, "a\r\n"},
      // The free-format writer's records begin with a blank before their own leading blank.
      {"the log's first three lines",
       {"  Campo:        1.000000", "           1      300.500000       12.345000",
        "           1 puntos en el fichero"},
       " Campo:        1.000000\r\n          1      300.500000       12.345000\r\n"
       "          1 puntos en el fichero\r\n"},
      {"an empty record shows as an empty line", {" a", "", " b"}, "a\r\n\r\nb\r\n"},
      {"a first record that is empty still owes its line end", {""}, "\r\n"},
      {"bytes pass untranslated", {" \xF3\n\r\t"}, "\xF3\n\r\t\r\n"},
      {"no records: nothing at all", {}, ""},
  };
  for (const Case& c : cases) {
    auto run = run_records(c.records);
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.output, c.expected) << c.what;
    EXPECT_EQ(run.error, "") << c.what;
  }
}

TEST(ConsoleUnit, CarriageControlByFirstCharacter) {
  struct Case {
    char control;
    const char* first_record;  // bytes before the text when it is the run's first record
    const char* later_record;  // bytes before the text when a line end is owed
  };
  const Case cases[] = {
      {' ', "", "\r\n"},
      {'x', "", "\r\n"},  // unlisted characters act as a blank and are consumed too
      {'0', "\r\n", "\r\n\r\n"},
      {'1', "\r\n\f\r \r", "\r\n\f\r \r"},
      {'+', "\r", "\r"},
  };
  for (const Case& c : cases) {
    const std::string record = std::string(1, c.control) + "T";
    EXPECT_EQ(run_records({record}).output, std::string(c.first_record) + "T\r\n") << c.control;
    EXPECT_EQ(run_records({" p", record}).output, "p" + std::string(c.later_record) + "T\r\n")
        << c.control;
  }
}

TEST(ConsoleUnit, RecordLongerThan132IsOneLineWithOnlyItsFirstCharacterConsumed) {
  std::string record = " ";
  for (int i = 1; i < 300; ++i) record += static_cast<char>('0' + i % 10);
  auto run = capture_run([&] {
    attach_device();
    console_record(" a");
    console_unit().begin_statement();
    // Put in uneven parts, blanks among them, so pieces are cut inside a put.
    console_unit().put_text(std::string_view(record).substr(0, 100));
    console_unit().put_blanks(50);
    console_unit().put_text(std::string_view(record).substr(150));
    console_unit().end_record();
    end_of_run(0);
  });
  std::string expected_record = record;
  expected_record.replace(100, 50, std::string(50, ' '));
  EXPECT_EQ(run.output, "a\r\n" + expected_record.substr(1) + "\r\n");
}

TEST(ConsoleUnit, RecordsAroundTheBufferSizeAreOneLineEach) {
  for (size_t length : {0, 1, 2, 131, 132, 133, 264, 265}) {
    // The first character is the carriage control; the rest shows where a piece would be lost,
    // doubled or reordered.
    std::string record = length == 0 ? "" : " ";
    for (size_t i = 1; i < length; ++i) record += static_cast<char>('a' + i % 26);
    const std::string shown = (record.empty() ? "" : record.substr(1)) + "\r\n";
    EXPECT_EQ(run_records({record}).output, shown) << length << " first";
    EXPECT_EQ(run_records({" p", record}).output, "p\r\n" + shown) << length << " later";
  }
}

TEST(ConsoleUnit, PartialWritesStillDeliverEveryByte) {
  auto run = capture_run([&] {
    Device one_byte_at_a_time;
    one_byte_at_a_time.most_bytes_per_call = 1;
    attach_device(one_byte_at_a_time);
    console_record(" ab");
    console_record("0cd");
    console_record(std::string(140, 'e'));
    end_of_run(0);
  });
  EXPECT_EQ(run.output, "ab\r\n\r\ncd\r\n" + std::string(139, 'e') + "\r\n");
  EXPECT_EQ(run.error, "");
}

// The usual record (a blank first, after a completed line) goes out in one write with its line
// end; a write cut short or interrupted anywhere in it must still deliver every byte once, in
// order, and so must the records that take the general way (longer than one piece, another
// carriage control, the first of the run).
TEST(ConsoleUnit, UsualRecordsSurviveInterruptedAndPartialWrites) {
  std::vector<std::string> records = {" first", "0other control"};
  std::string expected = "first\r\n\r\nother control";
  for (size_t length : {1, 2, 3, 9, 131, 132, 133, 200}) {
    std::string record = " ";
    for (size_t i = 1; i < length; ++i) record += static_cast<char>('a' + (i + length) % 26);
    records.push_back(record);
    expected += "\r\n" + record.substr(1);
  }
  expected += "\r\n";
  for (size_t most : {0, 1, 2, 3, 7, 64}) {
    for (bool interrupted : {false, true}) {
      Device settings;
      settings.most_bytes_per_call = most;
      settings.interrupt_every_other_call = interrupted;
      const auto run = run_records(records, settings);
      const std::string what =
          std::to_string(most) + " bytes per call" + (interrupted ? ", interrupted" : "");
      EXPECT_EQ(run.status, 0) << what;
      EXPECT_EQ(run.error, "") << what;
      EXPECT_EQ(run.output, expected) << what;
    }
  }
}

TEST(ConsoleUnit, LineEndComesAfterTheReportAndAfterFilesAreClosed) {
  testing::TemporaryFolder directory;
  testing::WorkingDirectory working(directory.path());
  int file_handle = -1, output_fd = -1, error_fd = -1;
  auto run = capture_run([&] {
    attach_device();
    output_fd = standard_streams().output;
    error_fd = standard_streams().error;
    console_record(" a");
    open_unit(kResultUnit, "x.dat");
    file_handle = connected_unit(kResultUnit)->handle;
    begin_write_statement(kResultUnit);
    append_to_record(kResultUnit, "r", 1);
    report_run_error('F', 6501, "d", ErrorLabel::READ, "Quelvar.inp");
  });
  EXPECT_EQ(run.status, 1);
  const std::vector<std::pair<int, std::string>> expected = {
      {output_fd, "a"},
      {error_fd, "\r\nrun-time error F6501: READ(Quelvar.inp)\r\n- d\r\n"},
      {file_handle, "r"},
      {output_fd, "\r\n"},
  };
  EXPECT_EQ(device.events, expected);
  EXPECT_EQ(run.output, "a\r\n");
  EXPECT_EQ(testing::read_file(directory.file("x.dat")), "r");
}

TEST(ConsoleUnit, StopBeforeTheFirstRecordWritesNothingAndAnUnfinishedRecordIsDropped) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    std::string unfinished;
    std::string expected;
  };
  const Case cases[] = {
      {"stop at once", {}, "", ""},
      {"stop inside the first record", {}, " abc", ""},
      {"stop inside a later record", {" a"}, " b", "a\r\n"},
  };
  for (const Case& c : cases) {
    auto run = capture_run([&] {
      for (const std::string& record : c.records) console_record(record);
      console_unit().begin_statement();
      console_unit().put_text(c.unfinished);
      report_run_error('F', 6501, "d", ErrorLabel::READ, "Quelvar.inp");
    });
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.output, c.expected) << c.what;
  }
}

// The records " a" and " b" put "a", CR LF, "b" and the final CR LF on standard output. The device
// fails from its (taken + 1)th byte on: while text of a record is still to go, a full device
// (ENOSPC, EDQUOT) stops the run with F6422 and a refusal (EACCES, EPERM) with F6421; once only
// the final CR LF is left the failure is ignored. Any other error is ignored wherever it falls.
// Either way the bytes before the failure reach standard output in order.
TEST(ConsoleUnit, ShortfallStopsOnlyForAFullDeviceOrARefusalWhileTextIsLeft) {
  const std::string stream = "a\r\nb\r\n";
  const struct {
    int error;
    int number;  // 0: ignored
  } errors[] = {{ENOSPC, 6422}, {EDQUOT, 6422}, {EACCES, 6421}, {EPERM, 6421},
                {EPIPE, 0},     {EIO, 0},       {EBADF, 0},     {EAGAIN, 0}};
  for (const auto& e : errors) {
    for (size_t taken : {0, 1, 2, 3, 4}) {
      auto run = run_records({" a", " b"}, full_after(taken, e.error));
      const bool stops = e.number != 0 && taken < 4;
      const std::string where =
          std::to_string(e.error) + " after " + std::to_string(taken) + " bytes";
      EXPECT_EQ(run.status, stops ? 1 : 0) << where;
      EXPECT_EQ(run.error, stops ? report_text(e.number, "CON") : "") << where;
      EXPECT_EQ(run.output, stream.substr(0, taken)) << where;
    }
  }
}

TEST(ConsoleUnit, ShortfallInControlBytesOrTheLastLineEndIsIgnored) {
  // A device that refuses whatever begins with CR LF: the control bytes before "b" and the final
  // line end never reach it, the text does.
  Device refusing_line_starts;
  refusing_line_starts.error_for_line_start = ENOSPC;
  auto run = run_records({" a", " b"}, refusing_line_starts);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.output, "ab");
}

// The tests below start a child with fork and give it /dev/full or a pipe without a reader as
// standard output: POSIX only. On Windows tools/windows_check.sh runs the program into a closed
// pipe instead.
#if !defined(_WIN32)
// Runs `body` in a child process whose standard output is `output_fd` and whose standard error
// is captured; the child starts from the default SIGPIPE action, as the program does.
struct ChildResult {
  int exit_status = -1;
  int signal = 0;
  std::string error;
};

ChildResult run_in_child(const std::function<void()>& body, int output_fd) {
  int error_pipe[2];
  if (::pipe(error_pipe) != 0) ADD_FAILURE() << "pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(error_pipe[0]);
    ::dup2(output_fd, 1);
    ::dup2(error_pipe[1], 2);
    std::signal(SIGPIPE, SIG_DFL);  // an ignored SIGPIPE would outlive even an exec
    body();
    ::_exit(99);
  }
  ::close(error_pipe[1]);
  ChildResult result;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(error_pipe[0], chunk, sizeof chunk)) > 0)
    result.error.append(chunk, static_cast<size_t>(got));
  ::close(error_pipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Start-up of the console as the program does it, in the child, then three lines and the end.
void three_records_and_end() {
  reset_platform();
  reset_end_of_run();
  set_process_ender([](int status) { ::_exit(status); });
  setup_console_unit();
  for (int i = 0; i < 3; ++i) console_record(" line");
  end_of_run(0);
}

// Standard output on a full device stops the run with F6422; on a pipe that nobody reads it is
// ignored, and the default SIGPIPE action must not kill the run either.
TEST(ConsoleUnitProcess, FullDeviceStopsTheRunAndAClosedPipeIsIgnored) {
  struct Case {
    const char* what;
    std::function<int()> open_output;  // the descriptor the child gets as standard output
    int exit_status;
    std::string error;
  };
  const Case cases[] = {
      {"full device", [] { return ::open("/dev/full", O_WRONLY); }, 1, report_text(6422, "CON")},
      {"closed pipe",
       [] {
         int ends[2];
         if (::pipe(ends) != 0) return -1;
         ::close(ends[0]);  // nobody will ever read: every write meets a closed pipe
         return ends[1];
       },
       0, ""},
  };
  for (const Case& c : cases) {
    const int output = c.open_output();
    ASSERT_GE(output, 0) << c.what;
    auto result = run_in_child(&three_records_and_end, output);
    ::close(output);
    EXPECT_EQ(result.signal, 0) << c.what;
    EXPECT_EQ(result.exit_status, c.exit_status) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
  }
}

// A small complete run of the program: the divisor, a grid of three temperatures and one curve,
// so that the log has many lines and a result table is written.
testing::ProcessSetup small_run() {
  testing::ProcessSetup setup;
  setup.files["Quelvar.inp"] = "2.0\r\n300.5 1.0 302.5\r\n1.0 1.0\r\na.txt\r\n";
  setup.files["a.txt"] =
      "T M\r\n0 0 300.0 0 0 0 10.0\r\n0 0 301.0 0 0 0 9.0\r\n0 0 302.0 0 0 0 7.0\r\n0 0 303.0 0 0 "
      "0 4.0\r\n";
  return setup;
}

TEST(ConsoleUnitProcess, WholeRunOnAFullDeviceStopsAtItsFirstLine) {
  testing::ProcessSetup setup = small_run();
  setup.standard_output_path = "/dev/full";
  auto result = testing::run_quelvar(setup);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error, report_text(6422, "CON"));
  EXPECT_EQ(result.files.count("Quelvar.dat"), 0u);
}

TEST(ConsoleUnitProcess, WholeRunIntoAClosedPipeEndsAsItWouldHaveEnded) {
  const testing::ProcessResult clean = testing::run_quelvar(small_run());
  ASSERT_EQ(clean.exit_status, 0) << clean.error;
  ASSERT_NE(clean.output.find("\r\n"), std::string::npos) << "the run must write several lines";

  testing::TemporaryFolder directory;
  for (const auto& [name, bytes] : small_run().files)
    testing::write_file(directory.file(name), bytes);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);  // like `quelvar | head -1` once head has gone
  auto result = run_in_child(
      [&] {
        if (::chdir(directory.path().c_str()) != 0) ::_exit(98);
        const char* argv[] = {QUELVAR_BINARY, nullptr};
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(97);
      },
      ends[1]);
  ::close(ends[1]);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, clean.exit_status);
  EXPECT_EQ(result.error, clean.error);
  EXPECT_EQ(testing::read_file(directory.file("Quelvar.dat")), clean.files.at("Quelvar.dat"));
}
#endif

}  // namespace
}  // namespace quelvar
