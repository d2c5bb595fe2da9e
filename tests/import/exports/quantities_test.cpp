/*
 * Checks the parsers that turn an export's cells and column titles into numbers and units.
 * parse_number must give exactly the double of each form exporters write and refuse anything else.
 * parse_mass_grams needs both a positive value and a unit. The unit functions bring fields to
 * oersted and moments to emu, and read a column's unit from the parenthesised text of its title.
 */
#include "import/exports/quantities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace quelvar::importer {
namespace {

TEST(ParseNumber, ExportersFormsAreReadExactly) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1.2E-6", 1.2e-6},
      {"3.000338e+002", 300.0338},  // the older exporters' three-digit exponent
      {" 999.71 ", 999.71},         // blanks around a cell
      {"+7", 7.0},                  // from_chars alone refuses a plus sign
      {"-.5", -0.5},
      {"5.", 5.0},
      {"0", 0.0},
  };
  for (const auto& c : cases) {
    const std::optional<double> value = parse_number(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    // Exact equality: the parse must give the very double of the literal, not a near value.
    EXPECT_EQ(*value, c.value) << c.text;
  }
}

TEST(ParseNumber, AnythingElseIsNotANumber) {
  for (const char* text :
       {"", "   ", "abc", "inf", "-inf", "nan", "NaN", "infinity", "1.5x", "7.25;",
        "1e999",  // beyond double: not guessed as infinity
        "0x1p3", "+-1", "++1", "1,5", "--", "sample offset = 35 mm"}) {
    // Every form here must give no value, including non-finite words, hexadecimal floats, a comma
    // as decimal mark and a number followed by text.
    EXPECT_FALSE(parse_number(text).has_value()) << text;
  }
}

TEST(ParseMass, TheUnitIsPartOfTheValue) {
  EXPECT_EQ(parse_mass_grams("12.5mg"), 0.0125);
  EXPECT_EQ(parse_mass_grams("0.0125g"), 0.0125);
  EXPECT_EQ(parse_mass_grams("12.5 mg"), 0.0125);
  EXPECT_EQ(parse_mass_grams("1.5e-3kg"), 1.5);
  // Each is refused: a number without a unit, a unit without a number, a zero or negative mass, an
  // unknown unit, text after the unit and a non-finite value.
  for (const char* text : {"12.5", "mg", "0mg", "-3mg", "12.5 lb", "12.5mgx", "nanmg"}) {
    EXPECT_FALSE(parse_mass_grams(text).has_value()) << text;
  }
}

TEST(Units, FieldsToOerstedAndMomentsToEmu) {
  // Tesla times 10^4: 2 T is 20000 Oe.
  EXPECT_EQ(field_in_oersted(2.0, FieldUnit::tesla), 20000.0);
  EXPECT_EQ(field_in_oersted(10.0, FieldUnit::kilooersted), 10000.0);
  // 1 A/m is 4 pi 10^-3 Oe: 10^6 / (4 pi) A/m is 10^3 Oe.
  EXPECT_NEAR(field_in_oersted(1e6 / (4 * M_PI), FieldUnit::ampere_per_metre), 1000.0, 1e-9);
  // 1 A m^2 is 1000 emu, so 2e-3 A m^2 gives 2 emu; per kilogram and per gram the two units are
  // equal in number.
  EXPECT_EQ(moment_in_emu(2e-3, MomentUnit::ampere_square_metre), 2.0);
  EXPECT_EQ(moment_in_emu(35.0, MomentUnit::ampere_square_metre_per_kilogram), 35.0);
  EXPECT_TRUE(is_per_mass(MomentUnit::emu_per_gram));
  EXPECT_FALSE(is_per_mass(MomentUnit::ampere_square_metre));
}

TEST(Units, ReadFromColumnTitles) {
  EXPECT_EQ(field_unit_of_column("Magnetic Field (Oe)"), FieldUnit::oersted);
  EXPECT_EQ(field_unit_of_column("B (T)"), FieldUnit::tesla);
  EXPECT_EQ(moment_unit_of_column("Moment (emu)"), MomentUnit::emu);
  EXPECT_EQ(moment_unit_of_column("M (emu/g)"), MomentUnit::emu_per_gram);
  // A title with no parenthesised unit gives no unit.
  EXPECT_FALSE(moment_unit_of_column("Moment").has_value());
  EXPECT_EQ(unit_text_of_column("Coil Signal' (mV)"), "mV");
}

}  // namespace
}  // namespace quelvar::importer
