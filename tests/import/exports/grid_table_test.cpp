#include "import/exports/grid_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "import/import_testing.h"
#include "import/importer.h"
#include "import/run/import_summary.h"

namespace quelvar::importer {
namespace {

using testing::plan;
using testing::refusal_of;
using testing::text_input;

struct GridRead {
  FileReport report;
  std::vector<Reading> readings;
};

GridRead read_grid(const std::string& text, const ColumnRequest& request) {
  std::istringstream input(text);
  GridRead read;
  read.report = read_grid_readings(input, "g.txt", 0, request, read.readings);
  return read;
}

ColumnRequest tesla_per_mass(GridRows rows) {
  ColumnRequest request;
  request.field_unit = FieldUnit::tesla;
  request.moment_unit = MomentUnit::ampere_square_metre_per_kilogram;
  request.grid_rows = rows;
  return request;
}

// The same 2 x 3 grid (temperatures 300 and 301 K, fields 0, 0.5 and 1 T, moment 10 T + H) in
// every layout a group shares: each separator, each kind of corner. The zero-field column is left
// out; the readings come column by column, each field's temperatures in order.
TEST(GridTable, EveryCornerAndSeparator) {
  const char* const tables[] = {
      "0\t0\t0.5\t1\n300\t0\t3000.5\t3001\n301\t0\t3010.5\t3011\n",
      "\t0\t0.5\t1\n300\t0\t3000.5\t3001\n301\t0\t3010.5\t3011\n",
      "NaN,0,0.5,1\n300,0,3000.5,3001\n301,0,3010.5,3011\n",
      "T\\B,0,0.5,1\r\n300,0,3000.5,3001\r\n301,0,3010.5,3011\r\n",
      // Blanks: a blank corner is no cell at all; the rows are one cell longer.
      "    0    0.5    1\n300  0  3000.5  3001\n301  0  3010.5  3011\n",
      "0 0 0.5 1\n300 0 3000.5 3001\n301 0 3010.5 3011\n",
  };
  for (const char* table : tables) {
    SCOPED_TRACE(table);
    const GridRead read = read_grid(table, tesla_per_mass(GridRows::temperature));
    ASSERT_EQ(read.readings.size(), 4u);
    const double expected[4][3] = {
        {300, 5000, 3000.5}, {301, 5000, 3010.5}, {300, 10000, 3001}, {301, 10000, 3011}};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(read.readings[i].temperature, expected[i][0]) << i;
      EXPECT_EQ(read.readings[i].field, expected[i][1]) << i;
      EXPECT_EQ(read.readings[i].moment, expected[i][2]) << i;
      EXPECT_TRUE(std::isnan(read.readings[i].moment_error));
    }
    EXPECT_EQ(read.report.used, 4);
    EXPECT_EQ(read.report.skipped.total(), 0);
    EXPECT_NE(read.report.grid_layout.find("the zero-field column left out"), std::string::npos)
        << read.report.grid_layout;
  }
}

// Fields down the first column: each column is an isotherm, its readings in field order; the
// zero-field row is left out. A/m with a density of 5 g/cm3: 1000 A/m is 1 emu/cm3, 0.2 emu/g.
TEST(GridTable, FieldRowsAreIsothermsAndVolumeUnitsAreDividedByTheDensity) {
  ColumnRequest request = tesla_per_mass(GridRows::field);
  request.moment_unit = MomentUnit::ampere_per_metre;
  request.density_g_per_cm3 = 5.0;
  const GridRead read = read_grid("B\\T,300,305\n0,0,0\n0.05,1000,500\n0.1,2000,1000\n", request);
  ASSERT_EQ(read.readings.size(), 4u);
  EXPECT_EQ(read.readings[0].temperature, 300.0);
  EXPECT_EQ(read.readings[0].field, 500.0);
  EXPECT_DOUBLE_EQ(read.readings[0].moment, 0.2);
  EXPECT_EQ(read.readings[1].field, 1000.0);
  EXPECT_DOUBLE_EQ(read.readings[1].moment, 0.4);
  EXPECT_EQ(read.readings[2].temperature, 305.0);
  EXPECT_DOUBLE_EQ(read.readings[3].moment, 0.2);
  EXPECT_EQ(read.report.density_g_per_cm3, 5.0);
  EXPECT_NE(read.report.grid_layout.find("the zero-field row left out"), std::string::npos);
}

TEST(GridTable, CellsAndRowsThatAreNotNumbersAreCounted) {
  const GridRead read =
      read_grid("0,0.5,1\n300,1,\n,2,3\n302,x,4\n-1,5,6\n", tesla_per_mass(GridRows::temperature));
  EXPECT_EQ(read.readings.size(), 2u);  // 300 K at 0.5 T and 302 K at 1 T
  const auto count = [&](SkipReason reason) {
    return read.report.skipped.count[static_cast<size_t>(reason)];
  };
  EXPECT_EQ(count(SkipReason::moment_empty), 1);
  EXPECT_EQ(count(SkipReason::moment_not_number), 1);
  EXPECT_EQ(count(SkipReason::temperature_empty), 1);
  EXPECT_EQ(count(SkipReason::temperature_not_positive), 1);
}

TEST(GridTable, Refusals) {
  ColumnRequest nothing;
  nothing.grid_rows = GridRows::temperature;
  ColumnRequest emu_without_mass = tesla_per_mass(GridRows::temperature);
  emu_without_mass.moment_unit = MomentUnit::emu;
  ColumnRequest volume_without_density = tesla_per_mass(GridRows::temperature);
  volume_without_density.moment_unit = MomentUnit::emu_per_cubic_centimetre;
  const struct {
    std::string text;
    ColumnRequest request;
    int status;
    std::string message;
  } cases[] = {
      {"0,0.5\n300,1\n", nothing, 2,
       "g.txt: a grid table says nothing of its units; give the field's unit with --field-unit "
       "oe, koe, t or a/m; the moment's unit with --moment-unit emu, am2, emu/g, am2/kg, a/m or "
       "emu/cm3; the sample's mass with --mass, as in 12.5mg (none for a moment per mass or per "
       "volume)"},
      {"0,0.5\n300,1\n", emu_without_mass, 2,
       "g.txt: a grid table says nothing of its units; give the sample's mass with --mass, as in "
       "12.5mg (none for a moment per mass or per volume)"},
      {"0,0.5\n300,1\n", volume_without_density, 2,
       "g.txt: a grid table says nothing of its units; give the sample's density with --density, "
       "as in 7.6g/cm3 or 7600kg/m3 (the moment is per volume)"},
      {"0,0.5,high\n300,1,2\n", tesla_per_mass(GridRows::temperature), 1,
       "g.txt:1: cell 3 of the first row, \"high\", is not a field; a grid table's first row "
       "holds the fields after its corner cell (--rows temperature puts the temperatures down "
       "the first column)"},
      {"0,0.5,1\n", tesla_per_mass(GridRows::temperature), 1,
       "g.txt: no row below the first: a grid table needs its temperatures down the first "
       "column"},
      {"[Header]\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment (emu)\n300,1,1\n",
       tesla_per_mass(GridRows::temperature), 2,
       "g.txt: an export ([Header] and [Data]) is not a grid table; leave out --matrix"},
  };
  for (const auto& c : cases) {
    const auto refusal = refusal_of([&] { read_grid(c.text, c.request); });
    EXPECT_EQ(refusal.status, c.status) << c.message;
    EXPECT_EQ(refusal.message, c.message);
  }
}

// A grid of isotherms in A/m, as a group shares them: 20 fields 0.05 T apart down the first
// column (and the zero-field row), isotherms 5 K apart from 280 K to 320 K along the first row.
// Every measured field becomes a curve, and the summary says how far apart the isotherms are.
TEST(GridTable, AnIsothermGridInAmperePerMetreImportsEveryMeasuredField) {
  std::string text = "mu0H (T)";
  for (int k = 0; k <= 8; ++k) text += "\t" + std::to_string(280 + 5 * k);
  text += "\n";
  for (int j = 0; j <= 20; ++j) {
    const double tesla = 0.05 * j;
    text += std::to_string(tesla);
    for (int k = 0; k <= 8; ++k) {
      const double kelvin = 280 + 5 * k;
      // A soft ferromagnet's magnetisation, falling through 300 K: 10^6 A/m scale.
      const double moment = 1e6 * std::tanh(20 * tesla) * (1 - std::tanh((kelvin - 300) / 10)) / 2;
      text += "\t" + std::to_string(moment);
    }
    text += "\n";
  }
  ImportOptions options;
  options.columns.grid_rows = GridRows::field;
  options.columns.field_unit = FieldUnit::tesla;
  options.columns.moment_unit = MomentUnit::ampere_per_metre;
  options.columns.density_g_per_cm3 = 7.6;
  options.isotherms = true;
  const auto p = plan({text_input("iso.txt", text)}, options);
  ASSERT_EQ(p.result.curves.size(), 20u);
  EXPECT_DOUBLE_EQ(p.result.curves.front().field, 500.0);
  EXPECT_DOUBLE_EQ(p.result.curves.back().field, 10000.0);
  EXPECT_EQ(p.result.curves.front().points.size(), 9u);
  EXPECT_EQ(p.result.divisor, 1.0);
  const std::string summary = summary_text(p.result, "run");
  EXPECT_NE(summary.find("isotherms: 9 from 280.00 K to 320.00 K, 5 K apart\n"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("resolved to about 5 K"), std::string::npos) << summary;
  EXPECT_NE(summary.find("fields: every measured field, 20 (--fields chooses fewer)\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("divided by the density 7.6 g/cm3"), std::string::npos) << summary;
}

}  // namespace
}  // namespace quelvar::importer
