// Reading within limits: a file beyond them is refused at once (by its size when the system knows
// it), and its line counted as the readers count lines.
#include "companion/input_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/test_files.h"

namespace quelvar::companion {
namespace {

namespace fs = std::filesystem;

constexpr TextLimits kSmall = {64, 8, "why"};

TEST(TextLimitCheck, CountsBytesAndLinesAsTheReadersDo) {
  std::string err;
  EXPECT_TRUE(TextLimitCheck::check("12345678\r\n12345678\r12345678\n", kSmall, &err));
  EXPECT_FALSE(TextLimitCheck::check("12345678\r\n12345678\r123456789\n", kSmall, &err));
  EXPECT_EQ(err, "line 3 is longer than 8 bytes (why)");
  EXPECT_FALSE(TextLimitCheck::check("1\n\n\r\n\r123456789", kSmall, &err));
  EXPECT_EQ(err, "line 5 is longer than 8 bytes (why)");
  EXPECT_TRUE(TextLimitCheck::check(std::string(64, '\n'), kSmall, &err));
  EXPECT_FALSE(TextLimitCheck::check(std::string(65, '\n'), kSmall, &err));
  EXPECT_EQ(err, "more than 64 bytes (why)");
  // In chunks, a CR LF cut apart is still one line end.
  TextLimitCheck chunked(kSmall);
  EXPECT_TRUE(chunked.add("1234\r", &err));
  EXPECT_TRUE(chunked.add("\n12345678", &err));
  EXPECT_FALSE(chunked.add("9", &err));
  EXPECT_EQ(err, "line 2 is longer than 8 bytes (why)");
  EXPECT_EQ(chunked.line(), 2u);
}

class InputFile : public ::testing::Test {
 protected:
  testing::TemporaryFolder temporary_;
  const fs::path& folder_ = temporary_.path();
};

TEST_F(InputFile, AFileWithinItsLimitsIsReadWhole) {
  const fs::path path = folder_ / "t.dat";
  std::ofstream(path, std::ios::binary) << "abc\r\ndef";
  std::string bytes, err;
  ASSERT_TRUE(read_text_file(path.string(), kSmall, &bytes, &err)) << err;
  EXPECT_EQ(bytes, "abc\r\ndef");
  EXPECT_FALSE(read_text_file((folder_ / "none").string(), kSmall, &bytes, &err));
  EXPECT_FALSE(read_text_file(folder_.string(), kSmall, &bytes, &err));
}

// A sparse file of 2 GiB is refused by its size: nothing of it is read.
TEST_F(InputFile, ALargeFileIsRefusedByItsSizeAtOnce) {
  const fs::path path = folder_ / "huge.dat";
  std::ofstream(path, std::ios::binary) << "x";
  fs::resize_file(path, std::uintmax_t{2} << 30);
  std::string bytes, err;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(read_text_file(path.string(), {1 << 20, 1 << 14, "r"}, &bytes, &err));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  EXPECT_EQ(err, "more than 1048576 bytes (r)");
  EXPECT_TRUE(bytes.empty());
}

#if !defined(_WIN32)
// A device without end is refused at its first line's limit.
TEST_F(InputFile, AnEndlessDeviceIsRefusedAtTheLineLimit) {
  std::string bytes, err;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(read_text_file("/dev/zero", {1 << 20, 1 << 14, "r"}, &bytes, &err));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  EXPECT_EQ(err, "line 1 is longer than 16384 bytes (r)");
  EXPECT_LE(bytes.size(), std::size_t{1} << 16);
}
#endif

}  // namespace
}  // namespace quelvar::companion
