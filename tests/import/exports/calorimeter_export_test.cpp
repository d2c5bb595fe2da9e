// Heat capacities from the calorimeter's exports and from plain text, into J kg^-1 K^-1.
#include "import/exports/calorimeter_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "import/import_testing.h"

namespace quelvar::importer {
namespace {

using testing::refusal_of;

// A calorimeter export of a 10.0 mg piece (the header says so) with `micro` as the µ of the
// unit titles, and `rows` after the column line.
std::string calorimeter_export(std::string_view micro, std::string_view rows,
                               std::string_view mass_mg = "10.0") {
  std::string text = "[Header]\r\nINFO,";
  text.append(mass_mg).append(",SAMPLE_MASS\r\n[Data]\r\n");
  text.append("Comment (),Time Stamp (sec),Sample Temp (Kelvin),Field (Oersted),Samp HC (");
  text.append(micro).append("J/K),Samp HC Err (").append(micro);
  text.append("J/K),Addenda HC (").append(micro).append("J/K)\r\n");
  text.append(rows);
  return text;
}

// Rows: at 0 Oe 300 K (50 µJ/K +- 0.5), a repeat 0.004 K later (52 +- 0.5), 301 K, 302 K;
// a row at 10 kOe; a failed fit with no value; 2 Oe of remanence still counts as zero field.
constexpr std::string_view kRows =
    ",1,300.000,0.3,50,0.5,7\r\n"
    ",2,300.004,-0.2,52,0.5,7\r\n"
    ",3,301.0,0,54,0.4,7\r\n"
    ",4,302.0,2,56,0.4,7\r\n"
    ",5,303.0,10000,58,0.4,7\r\n"
    ",6,304.0,0,,,7\r\n";

HeatCapacityImport read(const std::string& text, HeatCapacityRequest request) {
  std::istringstream in(text);
  return read_heat_capacity(in, "hc.dat", request);
}

TEST(HeatCapacityImport, ReadsTheCalorimeterExportInEitherEncodingOfMicro) {
  for (const std::string_view micro : {"\xB5", "\xC2\xB5", "\xCE\xBC"}) {
    HeatCapacityRequest request;
    request.mass_grams = 0.010;  // the run's, the same as the header's 10.0 mg
    request.mass_is_the_runs = true;
    const HeatCapacityImport got = read(calorimeter_export(micro, kRows), request);
    ASSERT_EQ(got.points.size(), 3u) << micro;
    // 1 µJ/K over 10 mg is 1e-6 / 1e-5 = 0.1 J kg^-1 K^-1.
    EXPECT_NEAR(got.points[0].temperature, 300.002, 1e-12);
    EXPECT_NEAR(got.points[0].value, 5.1, 1e-12);                        // mean of 5.0 and 5.2
    EXPECT_NEAR(got.points[0].sigma, 0.05 * std::sqrt(2.0) / 2, 1e-12);  // error of the mean
    EXPECT_NEAR(got.points[2].value, 5.6, 1e-12);
    EXPECT_NEAR(got.points[2].sigma, 0.04, 1e-12);
    EXPECT_EQ(got.rows, 6);
    EXPECT_EQ(got.other_fields, 1);
    EXPECT_EQ(got.no_value, 1);
    EXPECT_EQ(got.merged, 1);
  }
}

TEST(HeatCapacityImport, PlainTextInEachUnit) {
  const std::string text = "T C\n250 10\n260 20\n270 30\n";
  struct Case {
    const char* unit;
    std::optional<double> molar_mass, mass_grams;
    double first;  // J kg^-1 K^-1
  };
  const Case cases[] = {
      {"j/kg/k", std::nullopt, std::nullopt, 10.0},
      {"J/mol/K", 250.0, std::nullopt, 10.0 / 0.25},  // 250 g/mol is 0.25 kg/mol
      {"uj/k", std::nullopt, 0.002, 10e-6 / 2e-6},    // 10 µJ/K over 2 mg
  };
  for (const Case& c : cases) {
    HeatCapacityRequest request;
    request.temperature_column = "T";
    request.value_column = "2";
    request.unit = parse_heat_capacity_unit(c.unit);
    request.molar_mass = c.molar_mass;
    request.mass_grams = c.mass_grams;
    const HeatCapacityImport got = read(text, request);
    ASSERT_EQ(got.points.size(), 3u) << c.unit;
    EXPECT_NEAR(got.points[0].value, c.first, 1e-12) << c.unit;
    EXPECT_EQ(got.points[0].sigma, 0.0) << c.unit;
  }
}

TEST(HeatCapacityImport, RefusesWhatCannotBeAHeatCapacity) {
  HeatCapacityRequest runs_mass;
  runs_mass.mass_grams = 0.010;
  runs_mass.mass_is_the_runs = true;
  HeatCapacityRequest plain;
  plain.temperature_column = "T";
  plain.value_column = "C";
  plain.unit = HeatCapacityUnit::joule_per_kilogram_kelvin;
  HeatCapacityRequest celsius = plain;
  celsius.temperature_column = "1";
  HeatCapacityRequest plain_without_unit = plain;
  plain_without_unit.unit.reset();
  HeatCapacityRequest molar_without_mass = plain;
  molar_without_mass.unit = HeatCapacityUnit::joule_per_mole_kelvin;
  struct Case {
    const char* why;
    std::string text;
    HeatCapacityRequest request;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"a negative heat capacity",
       calorimeter_export("\xB5", ",1,300,0,50,1,1\r\n,2,301,0,-3,1,1\r\n"), runs_mass, 1,
       "hc.dat:6: the heat capacity -3 is not above zero"},
      {"no row at zero field", calorimeter_export("\xB5", ",1,300,10000,50,1,1\r\n"), runs_mass, 1,
       "no row at zero field"},
      {"two points only", calorimeter_export("\xB5", ",1,300,0,50,1,1\r\n,2,301,0,51,1,1\r\n"),
       runs_mass, 1, "2 point(s)"},
      {"the calorimeter weighed another piece",
       calorimeter_export("\xB5", std::string(kRows), "8.1"), runs_mass, 1,
       "hc.dat:2: the calorimeter's piece weighs 8.1 mg, the run's sample 10 mg"},
      {"µJ/K with no mass at all",
       calorimeter_export("\xB5", kRows),
       {},
       2,
       "--heat-capacity-mass"},
      {"temperatures in Celsius", "T (C),C\n25,1\n26,1\n27,1\n", celsius, 1,
       "hc.dat:1: the temperature column \"T (C)\" is not in kelvin"},
      {"plain text without its unit", "T,C\n250,1\n260,1\n270,1\n", plain_without_unit, 2,
       "--hc-unit"},
      {"J/mol/K without the molar mass", "T,C\n250,1\n260,1\n270,1\n", molar_without_mass, 2,
       "--molar-mass"},
  };
  for (const Case& c : cases) {
    const auto refusal = refusal_of([&] { read(c.text, c.request); });
    EXPECT_EQ(refusal.status, c.status) << c.why << ": " << refusal.message;
    EXPECT_NE(refusal.message.find(c.says), std::string::npos) << c.why << ": " << refusal.message;
  }
}

}  // namespace
}  // namespace quelvar::importer
