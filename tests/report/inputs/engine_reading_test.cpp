// Reading a run as the engine reads it: a copy written from what was read gives the engine's own
// table byte for byte, on curve files full of what the engine passes over; numbers written back
// read as the same single-precision value; runs the samples cannot use are refused by name.
#include "report/inputs/engine_reading.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "companion/run_files.h"
#include "recordio/value_conversion.h"
#include "report/inputs/run_copy.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::write_file;

// The run in `original` through the engine, and a copy of it written from read_run_folder (the
// moments unchanged) through the engine: the same exit status and the same table.
void expect_copy_reads_as_the_original(const fs::path& original, const fs::path& copy,
                                       bool must_complete = false) {
  const auto first = run_program(QUELVAR_ENGINE_BINARY, {}, original);
  if (must_complete) {
    ASSERT_EQ(first.exit_status, 0) << first.error;
  }
  RunFolder run;
  std::string err;
  ASSERT_TRUE(read_run_folder(original, "run", &run, &err)) << err;
  fs::create_directories(copy);
  write_file(copy / "Quelvar.inp", copy_control_text(run, run.divisor));
  for (std::size_t f = 0; f < run.files.size(); ++f) {
    std::vector<float> moments;
    for (const PointRead& p : run.files[f].points) moments.push_back(p.moment);
    write_file(copy / copy_curve_name(f), copy_curve_text(run.files[f], moments));
  }
  const auto second = run_program(QUELVAR_ENGINE_BINARY, {}, copy);
  EXPECT_EQ(first.exit_status, second.exit_status) << first.error << "\n---\n" << second.error;
  if (first.exit_status == 0) {
    EXPECT_EQ(read_file(original / "Quelvar.dat"), read_file(copy / "Quelvar.dat"));
  }
}

constexpr const char* kHeader = "field, temperature, moment error (emu), moment\r\n";

// A valid curve: 20 points from 280 K to 318 K, a moment falling with temperature.
std::string plain_point(int i, double field) {
  const double t = 280 + 2 * i;
  return fmt::format("{} {} {} {} 1 0 {}\r\n", i + 1, field * 1e4, t, 0.001, 100 * field - t / 10);
}

TEST(EngineReading, CopyOfAnAwkwardRunGivesTheSameTable) {
  testing::TemporaryFolder folder;
  const fs::path original = folder.path() / "original";
  fs::create_directories(original / "sub");
  // Control file: values running onto the next record, text after values, 1+3-style exponents,
  // a name with blanks before it and a file in a subfolder; the same file named twice.
  write_file(
      original / "Quelvar.inp",
      "2.5 the divisor\r\n288.0 1.0\r\n300 extra\r\n.5,1.0\r\n  a.dat\r\n1 1+0\r\nsub/b.dat\n"
      "1.5 1\r\nc.dat\r\n2 2\r\na.dat\r\n25-1 1\r\nd.dat");
  std::string a = kHeader;
  a += "T(K) M(emu) words passed over\r\n";  // one failed statement per word
  for (int i = 0; i < 5; ++i) a += plain_point(i, 0.5);
  // Fails at abc; the retry reads 4 5 291 0.001 9 0 and the moment from the next record.
  a += "6 2 abc 4 5 291 0.001 9 0\r\n41\r\n";
  for (int i = 6; i < 12; ++i) a += plain_point(i, 0.5);
  a += "2*0 302.5 3*1 25.25\r\n";                 // repeat counts
  a += "1,2,303.5,,5,6,25.1\r\n";                 // a null value
  a += "1 2 304.5 4/\r\n";                        // a slash: the moment keeps its slot (0)
  a += "\r\n   \r\n";                             // blank records
  a += "1 2 305.5 4 5 6 24.8 99 99\r\n";          // surplus values
  a += "1 2 306.5 4 5 6 24.7\rjunk\n";            // a lone CR: junk goes with the terminator
  a += "'quoted words'\r\n(in parentheses)\r\n";  // each fails once and is passed over
  for (int i = 15; i < 20; ++i) a += plain_point(i, 0.5);
  write_file(original / "a.dat", a);
  std::string b = kHeader;
  // 60 points from high to low temperature: the first 50 are read, and turned around.
  for (int i = 59; i >= 0; --i) {
    b += fmt::format("{} 0 {} 0.002 1 0 {}\r\n", i, 270 + i, 80 - 0.3 * i);
  }
  write_file(original / "sub/b.dat", b);
  std::string c = kHeader;
  for (int i = 0; i < 20; ++i)
    c += fmt::format("{}\t0\t{}\r\n0\t0\t0\t{}\r\n", i, 280 + 2 * i,
                     90 - 0.5 * i);  // points over two records
  write_file(original / "c.dat", c);
  std::string d = kHeader;
  for (int i = 0; i < 20; ++i) d += plain_point(i, 2.5);
  d.resize(d.size() - 2);  // the last record without its line end
  write_file(original / "d.dat", d);
  expect_copy_reads_as_the_original(original, folder.path() / "copy", true);
}

// Random curve files made of the pieces the engine passes over or reads in its own way; each
// run's copy must give the engine's table (or its failure) again.
TEST(EngineReading, CopiesOfRandomCurveFilesGiveTheSameTables) {
  std::mt19937 random(16);
  const std::vector<std::string> noise = {"word ", "1,,",  ", ",   "2*",     "3*1 ", "/",
                                          "'x' ",  "(1) ", "\r\n", "\r",     "\t",   "1+2 ",
                                          "-0 ",   "1e3 ", "x1 ",  "7.25; ", ",,"};
  for (int trial = 0; trial < 25; ++trial) {
    testing::TemporaryFolder folder;
    const fs::path original = folder.path() / "original";
    fs::create_directories(original);
    std::string control = "1.5\r\n290 1 300\r\n";
    for (int f = 0; f < 3; ++f) {
      std::string curve = kHeader;
      for (int i = 0; i < 25; ++i) {
        const double t = 280 + 2 * i;
        std::vector<std::string> values = {std::to_string(i),
                                           "0",
                                           fmt::format("{}", t),
                                           "0.01",
                                           "1",
                                           "0",
                                           fmt::format("{}", 50 - 0.4 * t + f)};
        for (const std::string& value : values) {
          if (random() % 9 == 0) curve += noise[random() % noise.size()];
          curve += value + (random() % 5 == 0 ? "," : " ");
        }
        curve += random() % 7 == 0 ? "\n" : "\r\n";
      }
      write_file(original / fmt::format("c{}.dat", f), curve);
      control += fmt::format("{} 1\r\nc{}.dat\r\n", f + 1, f);
    }
    write_file(original / "Quelvar.inp", control);
    SCOPED_TRACE(trial);
    expect_copy_reads_as_the_original(original, folder.path() / "copy");
  }
}

TEST(EngineReading, RunsTheSamplesCannotUseAreRefusedByName) {
  struct Case {
    const char* control;
    const char* curve;  // written as c.dat
    const char* message;
  };
  const Case cases[] = {
      {"", "", "run/Quelvar.inp:1: quelvar stops at the divisor (F6501"},
      {"1\r\n290 x 300\r\n", "", "run/Quelvar.inp:2: quelvar stops at the grid record (F6103"},
      {"1\r\n290 1 300\r\n0.5 1\r\n", "", "name record of curve 1 (F6501"},
      {"1\r\n290 1 300\r\n0.5 1\r\n    \r\n", "", "the file name of curve 1 is blank"},
      {"1\r\n290 1 300\r\n0.5 1\r\ncon.txt\r\n", "", "the device \"con.txt\""},
      {"1\r\n290 1 300\r\n0.5 1\r\nQuelvar.inp\r\n", "", "names the control file itself"},
      {"1\r\n290 1 300\r\n0.5 1\r\nmissing.dat\r\n", "", "run/missing.dat: cannot read curve 1"},
      {"1\r\n290 1 300\r\n0.5 1\r\nc.dat\r\n", "", "run/c.dat: the curve file is empty"},
      {"1\r\n290 1 300\r\n0.5 1\r\nc.dat\r\n", "Time Temperature Moment SigmaMoment\r\n1 2 3",
       "run/c.dat:1: the first line names no \"moment error\" column"},
  };
  for (const Case& c : cases) {
    testing::TemporaryFolder folder;
    write_file(folder.path() / "Quelvar.inp", c.control);
    if (*c.curve != 0) write_file(folder.path() / "c.dat", c.curve);
    if (*c.curve == 0 && std::string(c.message).find("empty") != std::string::npos) {
      write_file(folder.path() / "c.dat", "");
    }
    RunFolder run;
    std::string err;
    EXPECT_FALSE(read_run_folder(folder.path(), "run", &run, &err)) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// What the curve statement does with its fourth value: the error when the statement that made
// the point assigned it; a null fourth value is no error.
TEST(EngineReading, TheErrorIsTheFourthValueOfTheStatementThatMadeThePoint) {
  testing::TemporaryFolder folder;
  write_file(folder.path() / "Quelvar.inp", "1\r\n290 1 300\r\n0.5 1\r\nc.dat\r\n");
  // Point 2's statement stores 281 as its temperature and fails at abc; the retry reads 9 0 0 11
  // (temperature 0, error 11) and takes 1 0 282 from the next record, whose rest it skips.
  // Point 3's fourth value is null (two commas).
  write_file(folder.path() / "c.dat", std::string(kHeader) +
                                          "1 0 280 0.5 1 0 10\r\n2 0 281 abc 9 0 0 11\r\n"
                                          "1 0 282 , 1 0 12\r\n1 0 283,,1 0 13\r\n");
  RunFolder run;
  std::string err;
  ASSERT_TRUE(read_run_folder(folder.path(), "run", &run, &err)) << err;
  const auto& points = run.files.at(0).points;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].temperature, 280.0f);
  EXPECT_EQ(points[0].error, 0.5f);
  EXPECT_EQ(points[0].moment, 10.0f);
  EXPECT_EQ(points[1].temperature, 0.0f);
  EXPECT_EQ(points[1].error, 11.0f);
  EXPECT_EQ(points[1].moment, 282.0f);
  EXPECT_EQ(points[2].temperature, 283.0f);
  EXPECT_FALSE(points[2].error);
  EXPECT_EQ(points[2].moment, 13.0f);
}

}  // namespace
}  // namespace quelvar::report
