// Numbers and units of an import: exact parsing of the exporters' number forms, the sample mass
// with its unit, and the field and moment units with their conversions to oersted and emu.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelvar::importer {

// The value of a cell: the whole text (blanks around it removed) must be one decimal number in
// the forms exporters write (`1.2E-6`, `3.000338e+002`, `-.5`, `+7`); std::from_chars rounds it
// exactly. Infinities, NaNs, hexadecimal, trailing units and magnitudes beyond double give
// nothing. Does not allocate.
std::optional<double> parse_number(std::string_view text);

// Readings within this distance of a sweep's mean field belong to it: 0.5 % of the field or
// 5 Oe, whichever is larger (so 999.71 to 999.87 Oe is one 1000 Oe sweep).
double field_tolerance(double field_oe);

// Blanks and tabs removed from both ends.
std::string_view trim(std::string_view text);

// `--mass`: a positive number followed by its unit, `mg`, `g` or `kg` (`12.5mg`, `0.0125 g`).
// Returns grams, or nothing when the text is not of that form.
std::optional<double> parse_mass_grams(std::string_view text);

// Why `grams` cannot be the divisor of a run, or nothing when it can: quelvar keeps the divisor in
// single precision and divides by it, so it must be a normal single-precision number (not 0, not
// subnormal, not beyond the largest). Said of "the mass" for messages.
std::optional<std::string> divisor_problem(double grams);

// `--mass TEXT` in grams; refuses (usage) a text that is not a mass, saying why.
double mass_option_grams(std::string_view text);

// `--density`: a positive number followed by its unit, `g/cm3` or `kg/m3` (`7.6g/cm3`,
// `7600 kg/m3`). Returns g/cm3, or nothing when the text is not of that form.
std::optional<double> parse_density_g_per_cm3(std::string_view text);

// `--density TEXT` in g/cm3; refuses (usage) a text that is not a density, saying why.
double density_option_g_per_cm3(std::string_view text);

enum class FieldUnit { oersted, kilooersted, tesla, ampere_per_metre };
// The last two are magnetisations (moment per volume): divided by the density they are per mass.
enum class MomentUnit {
  emu,
  ampere_square_metre,
  emu_per_gram,
  ampere_square_metre_per_kilogram,
  ampere_per_metre,
  emu_per_cubic_centimetre,
};

// The unit options as --help and refusals list them.
inline constexpr std::string_view kFieldUnitChoices = "oe, koe, t or a/m";
inline constexpr std::string_view kMomentUnitChoices = "emu, am2, emu/g, am2/kg, a/m or emu/cm3";

// The option spellings (`oe`, `koe`, `t`, `a/m`; `emu`, `am2`, `emu/g`, `am2/kg`, `a/m`,
// `emu/cm3`), any case.
std::optional<FieldUnit> parse_field_unit(std::string_view text);
std::optional<MomentUnit> parse_moment_unit(std::string_view text);
std::string_view field_unit_name(FieldUnit unit);
std::string_view moment_unit_name(MomentUnit unit);

// Units named in a column title's last parentheses: `Magnetic Field (Oe)`, `Moment (emu)`.
std::optional<FieldUnit> field_unit_of_column(std::string_view column_name);
std::optional<MomentUnit> moment_unit_of_column(std::string_view column_name);
// The text inside a column title's last parentheses, empty when there is none.
std::string_view unit_text_of_column(std::string_view column_name);

// A field in `unit` in oersted: 1 kOe = 1000 Oe, 1 T = 10^4 Oe (mu0 H), 1 A/m = 4 pi 10^-3 Oe.
double field_in_oersted(double value, FieldUnit unit);
// A moment in `unit` in emu, in emu/g for the per-mass units (1 A m^2 = 1000 emu, and
// 1 A m^2/kg = 1 emu/g), and in emu/cm3 for the per-volume ones (1 A/m = 10^-3 emu/cm3), which
// the density in g/cm3 then turns into emu/g.
double moment_in_emu(double value, MomentUnit unit);
// Whether the run's moment is per mass, and so its divisor 1: a per-mass unit, or a per-volume
// one divided by the density.
bool is_per_mass(MomentUnit unit);
bool is_per_volume(MomentUnit unit);

}  // namespace quelvar::importer
