/*
 * Tests the reader of instrument export files and plain text tables. Each test feeds text through
 * an istringstream to ExportReader, together with a file name. The tests check the header's mass
 * entry, the column names and the line they are on, and the rows that next_row hands out one at a
 * time with their line numbers and cells. Malformed input must be refused, and refusal_of captures
 * that refusal's status and message.
 */
#include "import/export_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "import/failure.h"
#include "import_testing.h"

namespace quelvar::importer {
namespace {

using testing::refusal_of;

// Calls next_row until it returns false, copying each row's cells into strings before the same
// DataRow is filled again by the next call.
std::vector<std::vector<std::string>> rows_of(ExportReader& reader) {
  std::vector<std::vector<std::string>> rows;
  DataRow row;
  while (reader.next_row(row)) rows.emplace_back(row.cells.begin(), row.cells.end());
  return rows;
}

TEST(ExportReader, MassInEitherInfoOrder) {
  const struct {
    const char* header_line;
    const char* key;
    const char* value;
  } cases[] = {
      {"INFO,3.9,SAMPLE_MASS", "SAMPLE_MASS", "3.9"},  // newer files: value first, key last
      {"INFO, WEIGHT, 0.000", "WEIGHT", "0.000"},  // older files: key first, blanks after commas
      {"INFO,,SAMPLE_MASS", "SAMPLE_MASS", ""},    // an empty value is kept empty
      {"INFO,1.5, 2,SAMPLE_MASS", "SAMPLE_MASS", "1.5, 2"},  // a value holding a comma stays whole
  };
  for (const auto& c : cases) {
    std::istringstream in(
        std::string("[Header]\nINFO,Release 1.1.16 Build 347, Release 2.3.3.2,APPNAME\n") +
        c.header_line + "\n[Data]\nTemperature (K),Field (Oe)\n1,2\n");
    ExportReader reader(in, "f.dat");
    ASSERT_TRUE(reader.mass().has_value()) << c.header_line;
    EXPECT_EQ(reader.mass()->key, c.key);
    EXPECT_EQ(reader.mass()->value, c.value);
    EXPECT_EQ(reader.mass()->line, 3);
  }
}

TEST(ExportReader, ColumnsRowsAndLineNumbers) {
  std::istringstream in(
      "\xEF\xBB\xBF[Header]\r\nTITLE,x\r\n[Data]\r\nComment,Temperature (K),Field (Oe),\r\n"
      "sample offset = 35 mm,300.5,1000,\r\n\r\n,301,\"1,000\",\r\n,302,1000,,\r\n");
  ExportReader reader(in, "f.dat");
  EXPECT_TRUE(reader.is_export());
  EXPECT_EQ(reader.columns(),
            (std::vector<std::string>{"Comment", "Temperature (K)", "Field (Oe)"}));
  EXPECT_EQ(reader.column_line(), 4);
  DataRow row;
  ASSERT_TRUE(reader.next_row(row));
  EXPECT_EQ(row.line, 5);
  // The comma ending the row is recorded here instead of yielding an empty fourth cell.
  EXPECT_TRUE(row.trailing_comma);
  EXPECT_EQ(std::vector<std::string>(row.cells.begin(), row.cells.end()),
            (std::vector<std::string>{"sample offset = 35 mm", "300.5", "1000"}));
  ASSERT_TRUE(reader.next_row(row));  // the blank line 6 is passed over
  EXPECT_EQ(row.line, 7);
  EXPECT_EQ(std::string(row.cells[2]), "1,000");  // a quoted cell keeps its comma
  ASSERT_TRUE(reader.next_row(row));
  EXPECT_EQ(row.cells.size(), 4u);  // one empty cell before the trailing comma is a cell
  EXPECT_FALSE(reader.next_row(row));
}

// Without a [Header] line the file is a plain table; whatever separator is used, whether commas,
// tabs or runs of blanks, each case gives three columns and one row.
TEST(ExportReader, PlainTextSeparators) {
  const struct {
    const char* text;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"T,H,M\n1,2,3\n", {{"1", "2", "3"}}},
      {"T K\tH Oe\tM emu\n1\t2\t3\n", {{"1", "2", "3"}}},  // tabs: blanks inside titles stay
      {"T H M\n  1   2\t3  \n", {{"1", "2", "3"}}},
      {"T H M\n1 2 3", {{"1", "2", "3"}}},  // a last line without a line end
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    ExportReader reader(in, "plain.txt");
    EXPECT_FALSE(reader.is_export());
    EXPECT_EQ(reader.columns().size(), 3u) << c.text;
    EXPECT_EQ(rows_of(reader), c.rows) << c.text;
  }
}

// The text is 188890 bytes long; row 12345 must still hold its own number, so no row is lost,
// repeated or cut apart.
TEST(ExportReader, RowsSpanningReadChunks) {
  std::string text = "T,H,M\n";
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + ",2,3\n";
  std::istringstream in(text);
  ExportReader reader(in, "big.txt");
  const auto rows = rows_of(reader);
  ASSERT_EQ(rows.size(), 20000u);
  EXPECT_EQ(rows[12345][0], "12345");
}

TEST(ExportReader, Refusals) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"",
       "f.dat: the file is empty; give an export file or a text file whose first line names "
       "the columns"},
      {"[Header]\r\nINFO,3.9,SAMPLE_MASS\r\n",
       "f.dat:1: [Header] is not followed by a [Data] line; the file is cut short or is not an "
       "export file: export it again"},
      {"[Header]\n[Data]\n",
       "f.dat:2: [Data] is not followed by a line of column names; export "
       "the file again with its column names"},
      {"T,H,M\n" + std::string(kLongestLine + 10, '1') + "\n",
       "f.dat:2: a line of more than 1048576 bytes; this is not a text export"},
  };
  for (const auto& c : cases) {
    const auto refusal = refusal_of([&] {
      std::istringstream in(c.text);
      ExportReader reader(in, "f.dat");
      DataRow row;
      while (reader.next_row(row)) {
      }
    });
    EXPECT_EQ(refusal.status, 1);
    EXPECT_EQ(refusal.message, c.message);
  }
}

}  // namespace
}  // namespace quelvar::importer
