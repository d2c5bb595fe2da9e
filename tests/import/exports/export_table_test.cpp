#include "import/exports/export_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "import/failure.h"
#include "import/import_testing.h"

namespace quelvar::importer {
namespace {

using testing::refusal_of;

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

TEST(ExportReader, LoneCarriageReturnsEndLines) {
  // Older Mac-style text: every line ends in a lone CR; CR LF and LF may follow in one file.
  std::istringstream in("T,H,M\r1,2,3\r\r4,5,6\r\n7,8,9\n10,11,12\r");
  ExportReader reader(in, "cr.txt");
  EXPECT_EQ(reader.columns(), (std::vector<std::string>{"T", "H", "M"}));
  DataRow row;
  std::vector<std::int64_t> lines;
  std::vector<std::string> first_cells;
  while (reader.next_row(row)) {
    lines.push_back(row.line);
    first_cells.emplace_back(row.cells[0]);
    EXPECT_FALSE(row.cut);
  }
  EXPECT_EQ(lines, (std::vector<std::int64_t>{2, 4, 5, 6}));
  EXPECT_EQ(first_cells, (std::vector<std::string>{"1", "4", "7", "10"}));
}

TEST(ExportReader, CarriageReturnAtTheEndOfAReadChunk) {
  // A CR LF split between two reads is one line end, not a CR and an empty line.
  std::string text = "T,H,M\r\n";
  for (int i = 0; i < 30000; ++i) text += std::to_string(i) + ",2,3\r\n";
  for (int piece : {1, 2, 3, 7, 64}) {
    SCOPED_TRACE(piece);
    struct Dribble : std::streambuf {
      std::string data;
      size_t at = 0, piece = 1;
      int_type underflow() override {
        if (at >= data.size()) return traits_type::eof();
        const size_t n = std::min(piece, data.size() - at);
        setg(data.data() + at, data.data() + at, data.data() + at + n);
        at += n;
        return traits_type::to_int_type(data[at - n]);
      }
    } dribble;
    dribble.data = text;
    dribble.piece = static_cast<size_t>(piece);
    std::istream in(&dribble);
    ExportReader reader(in, "f.dat");
    DataRow row;
    std::int64_t rows = 0, last = 0;
    while (reader.next_row(row)) {
      ++rows;
      last = row.line;
    }
    EXPECT_EQ(rows, 30000);
    EXPECT_EQ(last, 30001);
  }
}

TEST(ExportReader, Utf16IsRefused) {
  const std::string ascii = "[Header]\r\nINFO,3.9,SAMPLE_MASS\r\n[Data]\r\nTemperature (K)\r\n";
  std::string little, big;
  for (char c : ascii) {
    little += c;
    little += '\0';
    big += '\0';
    big += c;
  }
  const std::string cases[] = {"\xFF\xFE" + little, "\xFE\xFF" + big, little, big,
                               std::string("\xFF\xFE", 2)};
  for (const std::string& text : cases) {
    const auto refusal = refusal_of([&] {
      std::istringstream in(text);
      ExportReader reader(in, "u.dat");
    });
    EXPECT_EQ(refusal.status, 1);
    EXPECT_EQ(refusal.message,
              "u.dat: UTF-16 text: save it as UTF-8 (or ANSI) text, in the program that exported "
              "it or in an editor, and import that file");
  }
  // A NUL here and there is no UTF-16: the file is read (and its cells are not numbers).
  std::istringstream in(std::string("T,H,M\n1,2\0,3\n", 13));
  ExportReader reader(in, "f.dat");
  EXPECT_EQ(rows_of(reader).size(), 1u);
}

TEST(ExportReader, RowsCutShort) {
  const struct {
    std::string text;
    bool export_file;
    std::vector<bool> cut;  // per row
  } cases[] = {
      // An export's last line without a line end is cut, whatever its cells: the exporters end
      // every line, so the file stopped inside the row (here inside the moment, 1.23456E-5).
      {"[Header]\n[Data]\nT,H,M\n1,2,3\n4,5,1.23", true, {false, true}},
      {"[Header]\n[Data]\nT,H,M\n1,2,3\n4,5", true, {false, true}},
      {"[Header]\n[Data]\nT,H,M\n1,2,3\n4,5,6\r", true, {false, false}},  // a lone CR ends it
      // Plain text: a last line without a line end is cut when it lacks cells.
      {"T H M\n1 2 3\n4 5", false, {false, true}},
      {"T H M\n1 2 3\n4 5 6", false, {false, false}},
      {"T,H,M\n1,2,3\n4,5,6\n", false, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    ExportReader reader(in, "f.dat");
    EXPECT_EQ(reader.is_export(), c.export_file);
    DataRow row;
    std::vector<bool> cut;
    while (reader.next_row(row)) cut.push_back(row.cut);
    EXPECT_EQ(cut, c.cut);
  }
}

TEST(ExportReader, TwoExportsInOneFile) {
  const std::string first =
      "[Header]\r\nINFO,3.9,SAMPLE_MASS\r\n[Data]\r\nTemperature (K),Field (Oe)\r\n300,1000\r\n";
  const std::string second_same =
      "[Header]\r\nINFO,3.90,SAMPLE_MASS\r\n[Data]\r\nTemperature (K),Field (Oe)\r\n301,1000\r\n";
  {
    // The same sample and columns: the second export's rows are read on, numbered in the file.
    std::istringstream in(first + second_same);
    ExportReader reader(in, "f.dat");
    DataRow row;
    std::vector<std::int64_t> lines;
    while (reader.next_row(row)) lines.push_back(row.line);
    EXPECT_EQ(lines, (std::vector<std::int64_t>{5, 10}));
  }
  {
    // The first export cut inside a row, the second glued onto it: that row is cut short.
    std::istringstream in(first +
                          "301,10[Header]\r\nINFO,3.9,SAMPLE_MASS\r\n[Data]\r\n"
                          "Temperature (K),Field (Oe)\r\n302,1000\r\n");
    ExportReader reader(in, "f.dat");
    DataRow row;
    std::vector<std::pair<std::int64_t, bool>> rows;
    while (reader.next_row(row)) rows.emplace_back(row.line, row.cut);
    EXPECT_EQ(rows,
              (std::vector<std::pair<std::int64_t, bool>>{{5, false}, {6, true}, {10, false}}));
  }
  const struct {
    std::string text;
    const char* message;
  } refusals[] = {
      {first + "[Header]\r\nINFO,4.1,SAMPLE_MASS\r\n[Data]\r\nTemperature (K),Field (Oe)\r\n",
       "f.dat:6: a second export starts here ([Header]) with SAMPLE_MASS \"4.1\" (line 7), but the "
       "first has SAMPLE_MASS \"3.9\" (line 2); a run has one sample: split the file at line 6 and "
       "import each part on its own"},
      {first + "[Header]\r\n[Data]\r\nTemperature (K),Field (Oe)\r\n",
       "f.dat:6: a second export starts here ([Header]) with no sample mass, but the first has "
       "SAMPLE_MASS \"3.9\" (line 2); a run has one sample: split the file at line 6 and import "
       "each part on its own"},
      {first + "[Header]\r\nINFO,3.9,SAMPLE_MASS\r\n[Data]\r\nField (Oe),Temperature (K)\r\n",
       "f.dat:6: a second export starts here ([Header]), with other columns than the first (line "
       "4); the file holds two exports: split it at line 6 and import the two files"},
  };
  for (const auto& c : refusals) {
    const auto refusal = refusal_of([&] {
      std::istringstream in(c.text);
      ExportReader reader(in, "f.dat");
      rows_of(reader);
    });
    EXPECT_EQ(refusal.status, 1);
    EXPECT_EQ(refusal.message, c.message);
  }
}

}  // namespace
}  // namespace quelvar::importer
