/*
 * Checks read_readings, which reads one export or plain text table into Readings and fills a
 * FileReport. The report holds the columns it took, the rows read and used, the mass entry of the
 * header and the skipped rows counted by reason. Each test feeds it a string or a fixture file,
 * with an optional ColumnRequest that names columns, units and a density. Refused input is checked
 * by its status and by its message, compared whole.
 */
#include "import/exports/readings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "import/import_testing.h"

namespace quelvar::importer {
namespace {

using testing::fixture_path;
using testing::refusal_of;

// One call's outcome: the report and the readings it appended.
struct FileRead {
  FileReport report;
  std::vector<Reading> readings;
};

FileRead read_export_text(const std::string& text, const ColumnRequest& request = {}) {
  FileRead read;
  std::istringstream in(text);
  // The lambda captures the text by value, so every stream it makes reads the same text from its
  // start; read_fixture passes nullptr there instead.
  read.report = read_readings(in, "f.dat", 0, request, read.readings,
                              [text] { return std::make_unique<std::istringstream>(text); });
  return read;
}

FileRead read_fixture(const std::string& name, const ColumnRequest& request = {}) {
  FileRead read;
  // Binary mode hands the file's bytes over unchanged, so CR LF line ends reach the reader as they
  // are.
  std::ifstream in(fixture_path(name), std::ios::binary);
  read.report = read_readings(in, name, 0, request, read.readings, nullptr);
  return read;
}

TEST(ExportReadings, TheThreeFamilies) {
  const struct {
    const char* fixture;
    const char* moment_column;
    const char* error_column;
    const char* field_column;
    std::int64_t rows, used;
    const char* mass_key;
    const char* mass_value;
  } cases[] = {
      // CR LF, a comment on the first data row, moment and its error in emu.
      {"newer_vsm.dat", "Moment (emu)", "M. Std. Err. (emu)", "Magnetic Field (Oe)", 24, 24,
       "SAMPLE_MASS", "3.9"},
      // DC scan: "Moment (emu)" is empty in every row; the free-centre fit holds the moment.
      // One row has an empty moment and one a dash: both skipped.
      {"dc_scan.dat", "DC Moment Free Ctr (emu)", "DC Moment Err Free Ctr (emu)",
       "Magnetic Field (Oe)", 20, 18, "SAMPLE_MASS", "7.25"},
      // Older files: key-first INFO, "Field (Oe)" first, rows ending in a trailing comma.
      {"older_squid.dat", "Long Moment (emu)", "", "Field (Oe)", 22, 22, "WEIGHT", "5.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // The default request: each fixture's moment, error and field columns are found from the file
    // alone.
    const FileRead read = read_fixture(c.fixture);
    EXPECT_TRUE(read.report.is_export);
    EXPECT_EQ(read.report.moment_column, c.moment_column);
    EXPECT_EQ(read.report.error_column, c.error_column);
    EXPECT_EQ(read.report.field_column, c.field_column);
    // For dc_scan.dat 20 rows are read and 18 used; the two skipped rows are the empty moment and
    // the dash.
    EXPECT_EQ(read.report.rows, c.rows);
    EXPECT_EQ(read.report.used, c.used);
    // Only used rows give a Reading, so the vector's size equals used.
    EXPECT_EQ(static_cast<std::int64_t>(read.readings.size()), c.used);
    ASSERT_TRUE(read.report.mass.has_value());
    EXPECT_EQ(read.report.mass->key, c.mass_key);
    // The mass entry is kept as its header key and its text, not as a number.
    EXPECT_EQ(read.report.mass->value, c.mass_value);
  }
}

TEST(ExportReadings, ValuesAndLinesOfTheFirstRows) {
  const FileRead vsm = read_fixture("newer_vsm.dat");
  // Line 10: "sample offset = 35 mm,370000000.000,279.99,999.80,1.9409430E-02,1.941E-06,..."
  EXPECT_EQ(vsm.readings[0].line, 10);
  EXPECT_EQ(vsm.readings[0].temperature, 279.99);
  EXPECT_EQ(vsm.readings[0].field, 999.80);
  EXPECT_EQ(vsm.readings[0].moment, 1.9409430E-02);
  EXPECT_EQ(vsm.readings[0].moment_error, 1.941E-06);
  const FileRead older = read_fixture("older_squid.dat");
  // Line 7: "3100.0,500.000,2.700000e+02,2.018702e-02,0,"; no error column: unknown, not 0.
  EXPECT_EQ(older.readings[0].line, 7);
  EXPECT_EQ(older.readings[0].temperature, 270.0);
  EXPECT_EQ(older.readings[0].field, 500.0);
  EXPECT_EQ(older.readings[0].moment, 2.018702e-02);
  // With no error column the error is NaN, so an absent error is never read as zero.
  EXPECT_TRUE(std::isnan(older.readings[0].moment_error));
  // Found by the fuzz target: an error of 4e86 emu was written as "inf"; it is unknown instead.
  const FileRead huge_error = read_export_text(
      "[Header]\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment (emu),M. Std. Err. (emu)\n"
      "300,1000,1e-3,4e86\n301,1000,1e-3,2e-6\n");
  ASSERT_EQ(huge_error.readings.size(), 2u);
  EXPECT_TRUE(std::isnan(huge_error.readings[0].moment_error));
  EXPECT_EQ(huge_error.readings[1].moment_error, 2e-6);
}

TEST(ExportReadings, SkippedRowsCountedByReason) {
  const FileRead read = read_export_text(
      "[Header]\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment (emu)\n"
      "300,1000,1e-3\n"        // 4: used
      ",1000,1e-3\n"           // 5: no temperature
      "300 K,1000,1e-3\n"      // 6: temperature not a number
      "301,,1e-3\n"            // 7: no field
      "302,1000,\n"            // 8: no moment
      "303,1000,n/a\n"         // 9: moment not a number
      "0,1000,1e-3\n"          // 10: not above 0 K
      "304,1000,1e-3,extra\n"  // 11: more cells than names
      "305,1000,1e39\n"        // 12: beyond single precision
      "306,1000,2e-3\n"        // 13: used
      "307,1000\n");           // 14: a short row has no moment
  EXPECT_EQ(read.report.rows, 11);
  EXPECT_EQ(read.report.used, 2);
  // Both arrays are indexed by the enum's value, one slot per reason.
  const auto count = [&](SkipReason r) {
    return read.report.skipped.count[static_cast<size_t>(r)];
  };
  const auto first = [&](SkipReason r) {
    return read.report.skipped.first_line[static_cast<size_t>(r)];
  };
  EXPECT_EQ(count(SkipReason::temperature_empty), 1);
  EXPECT_EQ(count(SkipReason::temperature_not_number), 1);
  EXPECT_EQ(count(SkipReason::field_empty), 1);
  EXPECT_EQ(count(SkipReason::moment_empty), 2);
  EXPECT_EQ(first(SkipReason::moment_empty), 8);
  EXPECT_EQ(count(SkipReason::moment_not_number), 1);
  EXPECT_EQ(count(SkipReason::temperature_not_positive), 1);
  EXPECT_EQ(count(SkipReason::extra_cells), 1);
  EXPECT_EQ(first(SkipReason::extra_cells), 11);
  EXPECT_EQ(count(SkipReason::beyond_single_precision), 1);
  // The total sums the counts: 1 + 1 + 1 + 2 + 1 + 1 + 1 + 1 = 9, which is the 11 rows less the 2
  // used.
  EXPECT_EQ(read.report.skipped.total(), 9);
}

TEST(ExportReadings, PlainTextWithColumnsAndUnitsGiven) {
  const std::string text = "time\tT (K)\tB (T)\tm\n1\t300\t0.5\t2e-6\n2\t301\t0.5\t1.5e-6\n";
  // "2" names the temperature column by its number counted from 1, here "T (K)"; the sixth member,
  // the density, is left empty.
  const ColumnRequest request{"2", "B (T)", "m", FieldUnit::tesla, MomentUnit::ampere_square_metre,
                              {},  true};
  const FileRead read = read_export_text(text, request);
  ASSERT_EQ(read.readings.size(), 2u);
  EXPECT_EQ(read.readings[1].temperature, 301.0);
  // 0.5 T times 10^4 is 5000 Oe.
  EXPECT_EQ(read.readings[1].field, 5000.0);
  EXPECT_EQ(read.readings[1].moment, 1.5e-3);  // A m^2 to emu
  // A magnetisation per volume divided by the density is per mass: 1.5e-6 A/m is 1.5e-9 emu/cm3,
  // over 7.5 g/cm3 2e-10 emu/g; no mass is asked for.
  const ColumnRequest per_volume{"2", "B (T)", "m", FieldUnit::tesla, MomentUnit::ampere_per_metre,
                                 7.5};
  const FileRead volume = read_export_text(text, per_volume);
  EXPECT_DOUBLE_EQ(volume.readings[1].moment, 2e-10);
  EXPECT_EQ(volume.report.density_g_per_cm3, 7.5);
  const ColumnRequest per_cubic_centimetre{
      "2", "B (T)", "m", FieldUnit::tesla, MomentUnit::emu_per_cubic_centimetre, 7.5};
  // In emu/cm3 no unit factor applies: 1.5e-6 over 7.5 g/cm3 is 2e-7 emu/g.
  EXPECT_DOUBLE_EQ(read_export_text(text, per_cubic_centimetre).readings[1].moment, 2e-7);
}

TEST(ExportReadings, Refusals) {
  // The Comment and Spare cells are empty in the one row, so the refusals built on this text list
  // only columns 2 to 4 as holding values.
  const std::string vsm_columns =
      "[Header]\n[Data]\nComment,Temperature (K),Magnetic Field (Oe),Moment (emu),Spare\n"
      ",300,1000,1e-3,\n";
  const struct {
    std::string text;
    ColumnRequest request;
    int status;
    const char* message;
  } cases[] = {
      {vsm_columns,
       {"", "", "Long Moment (emu)", {}, {}},
       2,
       "f.dat:3: no column \"Long Moment (emu)\" for the moment; name the column with "
       "--moment-column (title or number from 1); columns that hold values: \"Temperature (K)\" "
       "(2), \"Magnetic Field (Oe)\" (3), \"Moment (emu)\" (4)"},
      {"[Header]\n[Data]\nTemp,Magnetic Field (Oe),Moment (emu)\n300,1000,1e-3\n",
       {},
       1,
       "f.dat:3: no column \"Temperature (K)\" for the temperature; name the column with "
       "--temperature-column (title or number from 1); columns that hold values: \"Temp\" (1), "
       "\"Magnetic Field (Oe)\" (2), \"Moment (emu)\" (3)"},
      {"[Header]\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment (emu),DC Moment Free Ctr "
       "(emu),X\n300,1000,,,5\n301,1000,,,6\n",
       {},
       1,
       "f.dat: no row has a value in \"Moment (emu)\" or \"DC Moment Free Ctr (emu)\"; name the "
       "moment column with --moment-column; columns that hold values: \"Temperature (K)\" (1), "
       "\"Magnetic Field (Oe)\" (2), \"X\" (5)"},
      {"[Header]\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment (emu),DC Moment Free Ctr "
       "(emu)\n300,1000,,1e-3\n301,1000,2e-3,1e-3\n",
       {},
       1,
       "f.dat:5: column \"Moment (emu)\" holds a value here, but \"DC Moment Free Ctr (emu)\" was "
       "taken for the moment from line 4 on; say which one with --moment-column"},
      {vsm_columns,
       {"", "", "", FieldUnit::tesla, {}},
       2,
       "f.dat:3: column \"Magnetic Field (Oe)\" is in Oe, but --field-unit says T; leave the "
       "option out or choose another column"},
      {"[Header]\n[Data]\nTemperature (C),Magnetic Field (Oe),Moment (emu)\n",
       {"Temperature (C)", "", "", {}, {}},
       1,
       "f.dat:3: the temperature column \"Temperature (C)\" is not in kelvin; the import reads "
       "kelvin only: convert the column first"},
      // A plain file that says nothing is told everything it lacks at once.
      {"T,H,M\n300,1000,1e-3\n",
       {},
       2,
       "f.dat: a plain text file (no [Header] and [Data]) says nothing of what an export's header "
       "would; give --temperature-column, --field-column and --moment-column (titles or numbers "
       "from 1; its columns are: \"T\" (1), \"H\" (2), \"M\" (3)); the field's unit with "
       "--field-unit oe, koe, t or a/m; the moment's unit with --moment-unit emu, am2, emu/g, "
       "am2/kg, a/m or emu/cm3; the sample's mass with --mass, as in 12.5mg (none for a moment "
       "per mass or per volume)"},
      {"T,H,M\n300,1000,1e-3\n",
       {"T", "", "M", FieldUnit::oersted, {}},
       2,
       "f.dat: a plain text file (no [Header] and [Data]) says nothing of what an export's header "
       "would; give --field-column (titles or numbers from 1; its columns are: \"T\" (1), \"H\" "
       "(2), \"M\" (3)); the moment's unit with --moment-unit emu, am2, emu/g, am2/kg, a/m or "
       "emu/cm3; the sample's mass with --mass, as in 12.5mg (none for a moment per mass or per "
       "volume)"},
      {"T,H,M\n300,1000,1e-3\n",
       {"T", "H", "M", FieldUnit::oersted, MomentUnit::ampere_per_metre},
       2,
       "f.dat: a plain text file (no [Header] and [Data]) says nothing of what an export's header "
       "would; give the sample's density with --density, as in 7.6g/cm3 or 7600kg/m3 (the moment "
       "is per volume)"},
      {"T,H,M\n300,1000,1e-3\n",
       {"T", "H", "M", FieldUnit::oersted, MomentUnit::emu, 7.6, true},
       2,
       "--density is used only with a moment per volume (--moment-unit a/m or emu/cm3), and the "
       "moment is in emu; leave it out"},
  };
  for (const auto& c : cases) {
    const auto refusal = refusal_of([&] { read_export_text(c.text, c.request); });
    // The message is streamed as well, so a status mismatch names its case.
    EXPECT_EQ(refusal.status, c.status) << c.message;
    EXPECT_EQ(refusal.message, c.message);
  }
}

// A newer-family DC-scan export (88 columns, the moment in column 60) cut inside the moment cell
// of its last row, 60 of 88 cells and no line end, as a real file was: its moment,
// -9.22749347829233E-5 emu, was read as -9.22749 emu and the import reported "34 used, 0
// skipped". The row is skipped and counted as cut short, with its line.
TEST(ExportReadings, ARowCutInsideItsMomentIsNeverUsed) {
  const FileRead read = read_fixture("dc_scan_cut.dat");
  EXPECT_EQ(read.report.moment_column, "DC Moment Free Ctr (emu)");
  EXPECT_EQ(read.report.rows, 34);
  EXPECT_EQ(read.report.used, 33);
  EXPECT_EQ(read.report.skipped.total(), 1);
  EXPECT_EQ(read.report.skipped.count[static_cast<size_t>(SkipReason::cut_short)], 1);
  EXPECT_EQ(read.report.skipped.first_line[static_cast<size_t>(SkipReason::cut_short)], 41);
  // Every used moment is below 1e-3 emu, so the truncated -9.22749 emu reading never got in.
  for (const Reading& r : read.readings) EXPECT_LT(std::fabs(r.moment), 1e-3) << r.line;
  EXPECT_EQ(skip_reason_text(SkipReason::cut_short), "cut short");
  // The same rows with their last line whole are all used.
  std::ifstream in(fixture_path("dc_scan_cut.dat"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 59 commas precede the cut cell; one after its completed digits and 27 more make 87 separators,
  // hence 88 cells, the title count, ending in CR LF.
  EXPECT_EQ(read_export_text(text + "347829233E-5," + std::string(27, ',') + "\r\n").report.used,
            34);
}

TEST(ExportReadings, TwoColumnsOfOneTitleAreNamed) {
  const std::string twin_temperature =
      "[Header]\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment (emu),Temperature (K)\n"
      "300,1000,1e-3,301\n";
  const std::string twin_moment =
      "[Header]\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment (emu),Moment (emu)\n"
      "300,1000,1e-3,2e-3\n";
  // Twin error columns cannot be resolved by an option; the refusal asks for the file to be
  // changed.
  const std::string twin_error =
      "[Header]\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment (emu),M. Std. Err. "
      "(emu),M. Std. Err. (emu)\n300,1000,1e-3,1e-6,2e-6\n";
  const struct {
    std::string text;
    ColumnRequest request;
    int status;
    const char* message;
  } cases[] = {
      {twin_temperature,
       {},
       1,
       "f.dat:3: two columns are titled \"Temperature (K)\" (columns 1 and 4); say which holds the "
       "temperature with --temperature-column 1 or --temperature-column 4"},
      {twin_temperature,
       {"Temperature (K)", "", "", {}, {}},
       2,
       "f.dat:3: two columns are titled \"Temperature (K)\" (columns 1 and 4); say which holds the "
       "temperature with --temperature-column 1 or --temperature-column 4"},
      {twin_moment,
       {},
       1,
       "f.dat:3: two columns are titled \"Moment (emu)\" (columns 3 and 4); say which holds the "
       "moment with --moment-column 3 or --moment-column 4"},
      {twin_error,
       {},
       1,
       "f.dat:3: two columns are titled \"M. Std. Err. (emu)\" (columns 4 and 5): the moment's "
       "error cannot be told apart; remove or rename one of them in the file"},
  };
  for (const auto& c : cases) {
    const auto refusal = refusal_of([&] { read_export_text(c.text, c.request); });
    EXPECT_EQ(refusal.status, c.status) << c.message;
    EXPECT_EQ(refusal.message, c.message);
  }
  // A number chooses one of the two.
  const FileRead chosen = read_export_text(twin_temperature, {"4", "", "", {}, {}});
  ASSERT_EQ(chosen.readings.size(), 1u);
  EXPECT_EQ(chosen.readings[0].temperature, 301.0);
  // Column 4 is the second "Moment (emu)", holding 2e-3.
  EXPECT_EQ(read_export_text(twin_moment, {"", "", "4", {}, {}}).readings.at(0).moment, 2e-3);
}

TEST(ExportReadings, ANulInAMessageIsShown) {
  // A column title holding a NUL byte: the message goes on past it, the NUL shown as \0.
  const std::string text = std::string("[Header]\n[Data]\nTemp") + '\0' +
                           "K,Magnetic Field (Oe),Moment (emu)\n300,1000,1e-3\n";
  // The title's NUL byte is part of the string, as the std::string concatenation keeps it.
  const auto refusal = refusal_of([&] { read_export_text(text); });
  EXPECT_EQ(refusal.message,
            "f.dat:3: no column \"Temperature (K)\" for the temperature; name the column with "
            "--temperature-column (title or number from 1); columns that hold values: "
            "\"Temp\\0K\" (1), \"Magnetic Field (Oe)\" (2), \"Moment (emu)\" (3)");
  // The NUL is shown as the two characters \0, and no raw NUL byte is left in the message.
  EXPECT_EQ(refusal.message.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace quelvar::importer
