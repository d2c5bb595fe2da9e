// Reading result tables: the core's own layout, other layouts of the same table, and every fault
// the reader must name by line and column.
#include "report/inputs/table_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace quelvar::report {
namespace {

// The layout the core writes: header label piece 7 characters, fields "(2x,f10.4)", rows
// "(f8.3)" then "(2x,f10.5)" per field, CR LF record ends, no zero before the point.
constexpr const char* kCoreTable =
    "   T/B        .5000      1.0000\r\n"
    " 300.000     1.00000     2.50000\r\n"
    " 301.000      .00000     -.25000\r\n"
    " 302.000     -.00001    12.34567\r\n";

// read_result_table's three results together.
struct TableRead {
  // read holds read_result_table's return value, while table and error are filled through the
  // pointers it is given. The tests read error only when read is false, and table only when it is
  // true.
  bool read = false;
  ResultTable table;
  TableError error;
};
// limits is passed through so that a test can shrink it. Every other test keeps the default,
// kTableLimits.
TableRead read_table(std::string_view text, const companion::TextLimits& limits = kTableLimits) {
  TableRead result;
  result.read = read_result_table(text, &result.table, &result.error, limits);
  return result;
}

TEST(ResultTable, ReadsTheCoreLayout) {
  const auto read = read_table(kCoreTable);
  ASSERT_TRUE(read.read) << read.error.message;
  const ResultTable& table = read.table;
  // The header's ".5000" reads as 0.5, and the rows' ".00000" and "-.00001" read as 0 and
  // -0.00001, so the core's missing leading zero costs nothing.
  EXPECT_EQ(table.fields, (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(table.temperatures, (std::vector<double>{300.0, 301.0, 302.0}));
  // columns is indexed by field. Each entry lists that field's values down the rows, so columns[0]
  // is the 0.5 column.
  EXPECT_EQ(table.columns[0], (std::vector<double>{1.0, 0.0, -0.00001}));
  EXPECT_EQ(table.columns[1], (std::vector<double>{2.5, -0.25, 12.34567}));
}

// The largest table quelvar writes (100 rows, 50 fields) is read; a text beyond the limits is
// refused naming the line where it passes them.
TEST(ResultTable, ReadsWithinItsLimitsOnly) {
  // The header is 7 label bytes, then 50 fields of 12 bytes, then CR LF: 609 bytes. Each row is 8
  // + 600 + 2 = 610 bytes, so the whole text is 609 + 100 x 610 = 61609 bytes.
  std::string largest = "   T/B ";  // (2x,a4,x)
  for (int k = 1; k <= 50; ++k) largest += fmt::format("  {:10.4f}", k * 0.1);
  largest += "\r\n";
  for (int r = 0; r < 100; ++r) {
    largest += fmt::format("{:8.3f}", 200.0 + r);
    for (int k = 1; k <= 50; ++k) largest += fmt::format("  {:10.5f}", -123.45678);
    largest += "\r\n";
  }
  // This ties kLargestEngineTable to the layout built above, so the two cannot drift apart
  // unnoticed.
  ASSERT_EQ(largest.size(), kLargestEngineTable);
  const auto read = read_table(largest);
  ASSERT_TRUE(read.read) << read.error.message;
  EXPECT_EQ(read.table.temperatures.size(), 100u);

  // The limits are 400 bytes in all, 33 bytes a line, and the label "r". Each line of kCoreTable
  // is 31 bytes before its CR LF, so it stays within 33.
  const companion::TextLimits limits = {400, 33, "r"};
  ASSERT_TRUE(read_table(kCoreTable, limits).read);
  const auto long_line =
      read_table(std::string(kCoreTable).substr(0, 66) + std::string(34, '1'), limits);
  ASSERT_FALSE(long_line.read);
  EXPECT_EQ(long_line.error.line, 3u);
  EXPECT_EQ(long_line.error.column, 0u);
  EXPECT_EQ(long_line.error.message, "line 3 is longer than 33 bytes (r)");
  // 401 bytes is one over the 400 limit. This message names no line.
  const auto large = read_table(std::string(401, '\n'), limits);
  ASSERT_FALSE(large.read);
  EXPECT_EQ(large.error.message, "more than 400 bytes (r)");
  const auto large_default = read_table(std::string(kTableLimits.max_bytes + 1, '\n'));
  ASSERT_FALSE(large_default.read);
  // rfind at position 0 checks only that the message begins with this text.
  EXPECT_EQ(large_default.error.message.rfind("more than 3942976 bytes (quelvar writes tables", 0),
            0u);
}

TEST(ResultTable, ReadsAnyRecordEndBlankLinesAndDigits) {
  struct Case {
    const char* why;
    std::string text;
  };
  // Every text below is the same table written differently: field 1, and rows (1, 2), (2, 3), (3,
  // 4). One set of expectations therefore covers every case.
  const Case cases[] = {
      {"LF ends, no end on the last line", "T/B 1\n1 2\n2 3\n3 4"},
      {"lone CR ends", "T/B 1\r1 2\r2 3\r3 4\r"},
      {"blank lines and trailing blanks, tabs", "\n  T/B\t1  \n\n1 2\r\n \t \r\n2\t3\n3 4\n\n"},
      {"byte order mark, plus signs and exponents",
       "\xEF\xBB\xBFT/B +1e0\n1 2.000000000000\n2e0 +3\n3 4E0\n"},
  };
  for (const Case& c : cases) {
    const auto read = read_table(c.text);
    ASSERT_TRUE(read.read) << c.why << ": " << read.error.message;
    EXPECT_EQ(read.table.fields, std::vector<double>{1.0}) << c.why;
    EXPECT_EQ(read.table.temperatures, (std::vector<double>{1, 2, 3})) << c.why;
    EXPECT_EQ(read.table.columns[0], (std::vector<double>{2, 3, 4})) << c.why;
  }
}

TEST(ResultTable, ReadsManyRowsAndFields) {
  // This builds 60 fields and 5000 rows, beyond the 100 x 50 table the core writes, yet still
  // within kTableLimits.
  std::string text = "T/B";
  for (int k = 1; k <= 60; ++k) text += " " + std::to_string(k);
  text += "\n";
  for (int r = 0; r < 5000; ++r) {
    text += std::to_string(r);
    for (int k = 1; k <= 60; ++k) text += " " + std::to_string(r * k);
    text += "\n";
  }
  const auto read = read_table(text);
  ASSERT_TRUE(read.read) << read.error.message;
  EXPECT_EQ(read.table.temperatures.size(), 5000u);
  // The last cell is r x k for r = 4999 and k = 60.
  EXPECT_EQ(read.table.columns[59][4999], 4999.0 * 60);
}

TEST(ResultTable, NamesLineAndColumnOfEachFault) {
  struct Case {
    const char* why;
    std::string text;
    std::size_t line, column;
    const char* message_part;
  };
  const Case cases[] = {
      {"a value that did not fit its column",
       "   T/B       1.0000\r\n 300.000  **********\r\n 301.000     1.00000\r\n 302.000     "
       "1.00000\r\n",
       2, 11, "asterisks"},
      {"a temperature that did not fit", "T/B 1\n1 1\n******** 1\n3 1\n", 3, 1, "asterisks"},
      {"a header field that did not fit", "T/B 1 **********\n1 1 1\n2 1 1\n3 1 1\n", 1, 7,
       "asterisks"},
      {"a missing value: column just past the line", "T/B 1 2\n1 1 1\n2 1\n3 1 1\n", 3, 4,
       "missing value"},
      {"a surplus value", "T/B 1\n1 1\n2 1 7\n3 1\n", 3, 5, "surplus value"},
      {"the header does not begin with T/B", "T 1\n1 1\n2 1\n3 1\n", 1, 1, "T/B"},
      {"the first line is a row, not a header", "300.0 1.0\n1 1\n2 1\n3 1\n", 1, 1, "T/B"},
      {"a header with no field", "T/B\n1\n2\n3\n", 1, 0, "no field"},
      {"a field that is not a number", "T/B 1 2T\n1 1 1\n2 1 1\n3 1 1\n", 1, 7, "not a number"},
      {"fields not increasing", "T/B 2 1\n1 1 1\n2 1 1\n3 1 1\n", 1, 7, "increasing"},
      {"a repeated field", "T/B 1 1\n1 1 1\n2 1 1\n3 1 1\n", 1, 7, "increasing"},
      {"a negative field", "T/B -1\n1 1\n2 1\n3 1\n", 1, 5, "negative"},
      {"temperatures decreasing", "T/B 1\n3 1\n2 1\n4 1\n", 3, 1, "does not increase"},
      {"a repeated temperature", "T/B 1\n1 1\n2 1\n2 1\n", 4, 1, "does not increase"},
      {"two rows only", "T/B 1\n1 1\n2 1\n", 3, 0, "at least 3"},
      {"a header alone", "T/B 1\r\n", 1, 0, "at least 3"},
      {"an empty file", "", 1, 0, "empty"},
      {"blank lines only", "\n \r\n", 1, 0, "empty"},
      {"not a number in a row", "T/B 1\n1 1\n2 1,5\n3 1\n", 3, 3, "not a number"},
      {"two signs", "T/B 1\n1 1\n2 +-1\n3 1\n", 3, 3, "not a number"},
      {"not finite", "T/B 1\n1 1\n2 nan\n3 1\n", 3, 3, "finite"},
      {"infinite temperature", "T/B 1\n1 1\n2 1\ninf 1\n", 4, 1, "finite"},
      {"beyond double range", "T/B 1\n1 1\n2 1e400\n3 1\n", 3, 3, "range"},
      {"beyond what the figures take", "T/B 1\n1 1\n2 -1.5e100\n3 1\n", 3, 3, "too large"},
      {"a lone sign", "T/B 1\n1 1\n2 -\n3 1\n", 3, 3, "not a number"},
  };
  for (const Case& c : cases) {
    // Only a piece of each message is matched, so the wording around it may change.
    const auto read = read_table(c.text);
    ASSERT_FALSE(read.read) << c.why;
    EXPECT_EQ(read.error.line, c.line) << c.why << ": " << read.error.message;
    EXPECT_EQ(read.error.column, c.column) << c.why << ": " << read.error.message;
    EXPECT_NE(read.error.message.find(c.message_part), std::string::npos)
        << c.why << ": " << read.error.message;
  }
}

// The place of a fault as editors and grep -n write it: the column only where the fault has one.
TEST(ResultTable, LocatesAFaultAsPathLineAndColumn) {
  // located writes path:line:column: message. A column of 0 drops the column part, as in "t.dat:2:
  // short".
  EXPECT_EQ((TableError{3, 11, "bad"}).located("run/Quelvar.dat"), "run/Quelvar.dat:3:11: bad");
  EXPECT_EQ((TableError{2, 0, "short"}).located("t.dat"), "t.dat:2: short");
}

}  // namespace
}  // namespace quelvar::report
