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

// Rows: at 0 Oe 300 K (5000 µJ/K +- 50), a repeat 0.004 K later (5200 +- 50), 301 K, 302 K;
// a row at 10 kOe; a failed fit with no value; 2 Oe of remanence still counts as zero field.
constexpr std::string_view kRows =
    ",1,300.000,0.3,5000,50,700\r\n"
    ",2,300.004,-0.2,5200,50,700\r\n"
    ",3,301.0,0,5400,40,700\r\n"
    ",4,302.0,2,5600,40,700\r\n"
    ",5,303.0,10000,5800,40,700\r\n"
    ",6,304.0,0,,,700\r\n";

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
    EXPECT_NEAR(got.points[0].value, 510, 1e-10);                     // mean of 500 and 520
    EXPECT_NEAR(got.points[0].sigma, 5 * std::sqrt(2.0) / 2, 1e-12);  // error of the mean
    EXPECT_NEAR(got.points[2].value, 560, 1e-10);
    EXPECT_NEAR(got.points[2].sigma, 4, 1e-12);
    EXPECT_EQ(got.rows, 6);
    EXPECT_EQ(got.other_fields, 1);
    EXPECT_EQ(got.no_value, 1);
    EXPECT_EQ(got.merged, 1);
  }
}

TEST(HeatCapacityImport, PlainTextInEachUnit) {
  const std::string text = "T C\n250 1000\n260 2000\n270 3000\n";
  struct Case {
    const char* unit;
    std::optional<double> molar_mass, mass_grams;
    double first;  // J kg^-1 K^-1
  };
  const Case cases[] = {
      {"j/kg/k", std::nullopt, std::nullopt, 1000.0},
      {"J/mol/K", 250.0, std::nullopt, 1000.0 / 0.25},  // 250 g/mol is 0.25 kg/mol
      {"uj/k", std::nullopt, 0.002, 1000e-6 / 2e-6},    // 1000 µJ/K over 2 mg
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
       calorimeter_export("\xB5", ",1,300,0,5000,1,1\r\n,2,301,0,-3,1,1\r\n"), runs_mass, 1,
       "hc.dat:6: the heat capacity -3 is not above zero"},
      {"no row at zero field", calorimeter_export("\xB5", ",1,300,10000,50,1,1\r\n"), runs_mass, 1,
       "no row at zero field"},
      {"two points only", calorimeter_export("\xB5", ",1,300,0,5000,1,1\r\n,2,301,0,5100,1,1\r\n"),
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

// The options are checked against what the file says: the column's title and unit, the mass the
// calorimeter recorded; and a C_p no solid has is refused with the reason.
TEST(HeatCapacityImport, OptionsAreCheckedAgainstWhatTheFileSays) {
  // The export with a C_p/T column beside C_p, as calorimeters write it.
  std::string with_over_t = calorimeter_export("\xB5", kRows);
  with_over_t.replace(with_over_t.find("\r\n", with_over_t.find("Addenda")), 2,
                      ",Samp HC/Temp (\xB5J/K/K)\r\n");
  const auto request = [](std::string column, std::optional<HeatCapacityUnit> unit,
                          std::optional<double> mass_grams = 0.010) {
    HeatCapacityRequest r;
    r.temperature_column = column.empty() ? "" : "T";
    r.value_column = std::move(column);
    r.unit = unit;
    r.mass_grams = mass_grams;
    return r;
  };
  HeatCapacityRequest exported = request("", std::nullopt);
  exported.temperature_column.clear();
  HeatCapacityRequest exported_column_as_per_kg = exported;
  exported_column_as_per_kg.value_column = "Samp HC (\xB5J/K)";
  exported_column_as_per_kg.unit = HeatCapacityUnit::joule_per_kilogram_kelvin;
  HeatCapacityRequest over_t = exported;
  over_t.value_column = "8";
  over_t.unit = HeatCapacityUnit::microjoule_per_kelvin;
  HeatCapacityRequest mass_a_thousand_off = exported;
  mass_a_thousand_off.mass_grams = 0.010e-3;  // 10 µg: 10 mg taken as g, then as mg
  const auto per_kg = HeatCapacityUnit::joule_per_kilogram_kelvin;
  HeatCapacityRequest molar_mass_for_per_kg = request("C", per_kg, std::nullopt);
  molar_mass_for_per_kg.molar_mass = 157.25;
  struct Case {
    const char* why;
    std::string text;
    HeatCapacityRequest request;
    int status;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"the export's µJ/K column taken as J/kg/K",
       calorimeter_export("\xB5", kRows),
       exported_column_as_per_kg,
       2,
       {"hc.dat:4: column \"Samp HC (\\xb5J/K)\" is in uj/k, but --hc-unit says j/kg/k; leave the "
        "option out"}},
      {"the export's C_p/T column taken as C_p",
       with_over_t,
       over_t,
       2,
       {"column \"Samp HC/Temp (\\xb5J/K/K)\" holds the heat capacity over the temperature (C_p/T)",
        "choose the column of C_p with --hc-column \"Samp HC (\\xb5J/K)\""}},
      {"a plain C_p/T column",
       "T,C/T (J/kg/K2)\n250,2\n260,2\n270,2\n",
       request("2", per_kg, std::nullopt),
       2,
       {"column \"C/T (J/kg/K2)\" holds the heat capacity over the temperature"}},
      // The bound at 290 K: a tenth of 3R/(0.238 kg/mol) times Debye's C/3R at x = 500/290, whose
      // series 1 - x^2/20 + x^4/560 - x^6/18144 gives 9.073 J kg^-1 K^-1.
      {"C_p in J/g/K read as J/kg/K (Gd-like, 0.236 J/g/K)",
       "T,C\n290,0.236\n300,0.236\n310,0.24\n",
       request("C", per_kg, std::nullopt),
       1,
       {"hc.dat: C_p 0.236 J kg^-1 K^-1 at 290 K (J kg^-1 K^-1 as given, 3 of 3 points so low) is "
        "below 9.07,",
        "1000 times too small is a C_p in J/g/K read as J/kg/K"}},
      {"the piece's mass a thousand times below the calorimeter's record",
       calorimeter_export("\xB5", kRows),
       mass_a_thousand_off,
       1,
       {"hc.dat:2: --heat-capacity-mass 0.01 mg, but the calorimeter recorded 10.0 mg for the "
        "piece, 1e+03 times as much",
        "correct its SAMPLE_MASS line"}},
      {"--heat-capacity-mass for a heat capacity per kilogram",
       "T,C\n250,300\n260,300\n270,300\n",
       request("C", per_kg, 0.010),
       2,
       {"--heat-capacity-mass applies to a heat capacity in µJ/K, and column \"C\" is in j/kg/k"}},
      {"--molar-mass for a heat capacity per kilogram",
       "T,C\n250,300\n260,300\n270,300\n",
       molar_mass_for_per_kg,
       2,
       {"--molar-mass applies to a heat capacity in J/mol/K, and column \"C\" is in j/kg/k"}},
  };
  // (Messages show a byte that is not UTF-8, the Latin-1 µ here, as \xb5.)
  for (const Case& c : cases) {
    const auto refusal = refusal_of([&] { read(c.text, c.request); });
    EXPECT_EQ(refusal.status, c.status) << c.why << ": " << refusal.message;
    for (const std::string& part : c.says) {
      EXPECT_NE(refusal.message.find(part), std::string::npos)
          << c.why << ": " << refusal.message << "\nlacks: " << part;
    }
  }

  // What fits is taken: the export's column by its title's unit without --hc-unit; the same
  // values as a lattice holds them at 20 K (well below the bound at room temperature, above it
  // there); a mass within a weighing of the record, named beside it.
  HeatCapacityRequest titled = exported;
  titled.value_column = "Samp HC (\xB5J/K)";
  EXPECT_NEAR(read(calorimeter_export("\xB5", kRows), titled).points[1].value, 540, 1e-9);
  EXPECT_EQ(read("T,C\n19,0.3\n20,0.3\n21,0.3\n", request("C", per_kg, std::nullopt)).points.size(),
            3u);
  HeatCapacityRequest weighed_again = exported;
  weighed_again.mass_grams = 0.0099;
  const HeatCapacityImport reweighed = read(calorimeter_export("\xB5", kRows), weighed_again);
  EXPECT_NEAR(reweighed.points[1].value, 5400e-6 / 9.9e-6, 1e-9);
  EXPECT_EQ(reweighed.conversion,
            "µJ/K over the mass 9.9 mg, --heat-capacity-mass over the 10.0 mg the calorimeter "
            "recorded");
}

}  // namespace
}  // namespace quelvar::importer
