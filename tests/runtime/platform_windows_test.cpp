// Windows only: the names Windows itself takes as devices, and the file names that Windows
// resolves differently from POSIX (case, trailing points, separators, long paths).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

#include "recordio/units.h"
#include "runtime/platform.h"
#include "runtime/termination.h"
#include "support/capture.h"
#include "support/expected_text.h"

namespace quelvar {
namespace {

TEST(PlatformTakesAsDevice, WindowsDeviceNamesWhereverTheyStand) {
  struct Case {
    const char* name;
    bool device;
  };
  const Case cases[] = {
      {"lpt1.txt", true},  // the printer, whatever the extension
      {"LPT1", true},           {"com9.log", true},
      {"Com0", true},           {"prn .txt", true},  // blanks before the point are dropped
      {"lpt1.txt.bak", true},                        // everything from the first point on
      {"data\\nul", true},                           // in any directory
      {"data/aux.dat", true},   {"c:con", true},     // after a drive letter
      {"CONIN$", true},         {"conout$.x", true},
      {"com\xC2\xB9", true},                                 // COM with a superscript one, as UTF-8
      {"\\\\.\\COM1", true},                                 // the device namespace
      {"//./pipe/x", true},     {"\\\\?\\C:\\x.txt", true},  // the raw namespace
      {"lpt10", false},         {"com", false},
      {"console.txt", false},   {"nul_data.txt", false},
      {"a.nul", false},         {"coma", false},
      {"con\\data.txt", false},  // a directory of that name is not looked at
      {"Quelvar.dat", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform_takes_as_device(c.name), c.device) << c.name;
}

class WindowsNames : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return directory_.file(name); }

  testing::CapturedRun run_program_part(const std::function<void()>& body) {
    return testing::capture_run([&] {
      body();
      end_of_run(0);
    });
  }

 private:
  testing::TemporaryFolder directory_;
  testing::WorkingDirectory working_{directory_.path()};
};

// The instrument PC's printer must never be reached through a curve name such as LPT1.txt, which
// the program's own device table leaves to the file system.
TEST_F(WindowsNames, NamesWindowsTakesAsDevicesAreRefusedAndNothingIsCreated) {
  for (const char* name : {"lpt1.txt", "sub\\prn", "COM5", "aux.txt.bak"}) {
    auto run = run_program_part([&] { open_unit(kCurveUnit, name); });
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.error, testing::io_report(6412, "OPEN", name));
  }
  EXPECT_TRUE(std::filesystem::is_empty(path("")));
}

// Names that differ by case, by trailing points or by the separator are one file on Windows: the
// control file under another spelling is the same file on another unit.
TEST_F(WindowsNames, OneFileUnderSpellingsWindowsTakesAsTheSame) {
  std::filesystem::create_directory(path("sub"));
  testing::write_file(path("sub/Quelvar.inp"), "1\r\n");
  for (const char* other :
       {"SUB\\QUELVAR.INP", "sub\\quelvar.inp.", "sub/Quelvar.inp", "./sub\\.\\Quelvar.inp"}) {
    auto run = run_program_part([&] {
      open_unit(kControlUnit, "sub/Quelvar.inp");
      open_unit(kCurveUnit, other);
    });
    EXPECT_EQ(run.error, testing::io_report(6413, "OPEN", other)) << other;
  }
}

TEST_F(WindowsNames, TrailingPointsAreDroppedByWindows) {
  auto run = run_program_part([&] {
    open_unit(kCurveUnit, "curve.txt.");
    close_unit(kCurveUnit);
  });
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_TRUE(testing::file_exists(path("curve.txt")));
}

// A file another program holds without sharing it (a spreadsheet with the table open) cannot be
// opened: a sharing violation is access denied. (A lock violation on writing is mapped to a refused
// write, F6421, but Wine does not enforce byte-range locks on writes, so it is not tested here.)
TEST_F(WindowsNames, FileHeldByAnotherProgramWithoutSharingIsAccessDenied) {
  testing::write_file(path("held.txt"), "1\r\n");
  const std::string held_name = path("held.txt");
  const std::wstring held(held_name.begin(), held_name.end());
  const HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  auto refused = run_program_part([&] { open_unit(kCurveUnit, "held.txt"); });
  CloseHandle(holder);
  EXPECT_EQ(refused.error, testing::io_report(6414, "OPEN", "held.txt"));
}

// A path beyond Windows' classic 260 characters (a deep working directory) opens and is written.
// The C++ library's file functions cannot follow it there, so the test asks Windows directly.
TEST_F(WindowsNames, PathsLongerThanTheClassicLimitOpen) {
  const std::string directory = std::string(100, 'd');
  std::filesystem::create_directory(path(directory));
  const std::string name = directory + "\\" + std::string(150, 'f') + ".txt";
  ASSERT_GT(path(name).size(), 260u);
  auto run = run_program_part([&] {
    open_unit(kResultUnit, name);
    begin_write_statement(kResultUnit);
    append_to_record(kResultUnit, "row", 3);
    end_record(kResultUnit);
    close_unit(kResultUnit);
  });
  EXPECT_EQ(run.status, 0) << run.error;

  wchar_t full[1024];
  const std::wstring wide(name.begin(), name.end());
  const DWORD length = GetFullPathNameW(wide.c_str(), 1024, full, nullptr);
  ASSERT_GT(length, 0u);
  const std::wstring long_form = L"\\\\?\\" + std::wstring(full, length);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(long_form.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 5u);
  DeleteFileW(long_form.c_str());
}

}  // namespace
}  // namespace quelvar
