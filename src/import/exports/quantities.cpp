/*
 * Helpers shared by the importers that turn text into quantities: trimming, strict number parsing,
 * masses and densities with units, unit names in both directions, and conversion of fields to
 * oersted and of moments to emu. parse_number is the base of positive_quantity and so of the mass
 * and density parsers; it accepts only plain decimal or exponent notation with an optional sign.
 * The *_option_* functions turn a parse failure into a usage refusal, while the parse_* functions
 * return nothing and leave the refusal to the caller.
 */
#include "import/exports/quantities.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <numbers>
#include <utility>

#include "import/failure.h"

namespace quelvar::importer {
namespace {

// The same byte-by-byte case folding as the export reader's.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Only spaces and tabs are trimmed; a CR or any other whitespace stays in the view.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> parse_number(std::string_view text) {
  text = trim(text);
  // std::from_chars takes a minus sign but not a plus sign; exporters write both.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Only one leading plus is dropped, so "+-3" and "++3" are refused.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  // Only digits, a point, signs and an exponent letter may appear: this keeps out "inf", "nan"
  // and "infinity", which from_chars would otherwise accept.
  for (char c : text) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E')) {
      return std::nullopt;
    }
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed and the value must be finite: "1e400" is out of range and
  // refused, and "1-2" parses as 1 and stops early, so it is refused here.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

namespace {

// A positive number followed by its unit ("12.5mg", "7.6 g/cm3"): the number and the unit's text.
std::optional<std::pair<double, std::string_view>> positive_quantity(std::string_view text) {
  text = trim(text);
  // The number ends at the first character outside the number alphabet: "12.5mg" splits at offset
  // 4 into 12.5 and "mg". Both a unit and a number before it are required.
  const size_t unit_start = text.find_first_not_of("0123456789.eE+-");
  if (unit_start == std::string_view::npos || unit_start == 0) return std::nullopt;
  const std::optional<double> number = parse_number(text.substr(0, unit_start));
  // Zero and negative numbers are refused.
  if (!number || !(*number > 0.0)) return std::nullopt;
  return std::pair{*number, trim(text.substr(unit_start))};
}

}  // namespace

std::optional<double> parse_mass_grams(std::string_view text) {
  const auto quantity = positive_quantity(text);
  if (!quantity) return std::nullopt;
  const auto [number, unit] = *quantity;
  // Mass units are matched case-sensitively, unlike densities: "MG" is refused.
  if (unit == "mg") return number / 1000.0;
  if (unit == "g") return number;
  if (unit == "kg") return number * 1000.0;
  return std::nullopt;
}

// Returns a message when the mass, narrowed to float, is zero, subnormal or infinite, and nothing
// for a normal float. Example: 1e-40 g narrows to a subnormal, and 1e39 g to infinity.
std::optional<std::string> divisor_problem(double grams) {
  const float divisor = static_cast<float>(grams);
  if (std::isnormal(divisor)) return std::nullopt;
  // A positive finite mass cannot narrow to NaN, so a value that is neither normal nor infinite is
  // zero or subnormal.
  if (divisor == 0.0f || !std::isinf(divisor)) {
    return fmt::format(
        "{:g} g is {} in single precision, the precision quelvar divides by (the smallest "
        "normal divisor is {:g} g)",
        grams, divisor == 0.0f ? "0" : "subnormal", static_cast<double>(FLT_MIN));
  }
  return fmt::format(
      "{:g} g is beyond single precision, the precision quelvar divides by (at most {:g} g)", grams,
      static_cast<double>(FLT_MAX));
}

// Refuses as usage on either a parse failure or a divisor problem, so the grams returned always
// narrow to a normal float.
double mass_option_grams(std::string_view text) {
  const std::optional<double> grams = parse_mass_grams(text);
  if (!grams) {
    fail_usage(fmt::format(
        "--mass {}: give a positive number with its unit, as in 12.5mg or 0.0125g", text));
  }
  if (const std::optional<std::string> problem = divisor_problem(*grams)) {
    fail_usage(fmt::format("--mass {}: {}; give the sample mass with its unit, as in 12.5mg", text,
                           *problem));
  }
  return *grams;
}

std::optional<double> parse_density_g_per_cm3(std::string_view text) {
  const auto quantity = positive_quantity(text);
  if (!quantity) return std::nullopt;
  const auto [number, unit] = *quantity;
  // Density units are matched without case, so "G/CM3" is accepted; 7600kg/m3 gives 7.6.
  if (equals_ignoring_case(unit, "g/cm3")) return number;
  if (equals_ignoring_case(unit, "kg/m3")) return number / 1000.0;
  return std::nullopt;
}

double density_option_g_per_cm3(std::string_view text) {
  const std::optional<double> density = parse_density_g_per_cm3(text);
  // A density whose float value is not normal is also refused, without the detailed message a mass
  // gets.
  if (!density || !std::isnormal(static_cast<float>(*density))) {
    fail_usage(fmt::format(
        "--density {}: give a positive number with its unit, as in 7.6g/cm3 or 7600kg/m3", text));
  }
  return *density;
}

// The text is trimmed and matched without case, so "KOE" and " T " are both accepted.
std::optional<FieldUnit> parse_field_unit(std::string_view text) {
  text = trim(text);
  if (equals_ignoring_case(text, "oe")) return FieldUnit::oersted;
  if (equals_ignoring_case(text, "koe")) return FieldUnit::kilooersted;
  if (equals_ignoring_case(text, "t")) return FieldUnit::tesla;
  if (equals_ignoring_case(text, "a/m")) return FieldUnit::ampere_per_metre;
  return std::nullopt;
}

std::optional<MomentUnit> parse_moment_unit(std::string_view text) {
  text = trim(text);
  if (equals_ignoring_case(text, "emu")) return MomentUnit::emu;
  if (equals_ignoring_case(text, "am2") || equals_ignoring_case(text, "a m2") ||
      equals_ignoring_case(text, "a*m2") || equals_ignoring_case(text, "a.m2")) {
    return MomentUnit::ampere_square_metre;
  }
  if (equals_ignoring_case(text, "emu/g")) return MomentUnit::emu_per_gram;
  if (equals_ignoring_case(text, "am2/kg") || equals_ignoring_case(text, "a m2/kg")) {
    return MomentUnit::ampere_square_metre_per_kilogram;
  }
  // A/m is a field unit in parse_field_unit and a moment unit here; the parser the caller uses
  // decides which.
  if (equals_ignoring_case(text, "a/m")) return MomentUnit::ampere_per_metre;
  if (equals_ignoring_case(text, "emu/cm3")) return MomentUnit::emu_per_cubic_centimetre;
  return std::nullopt;
}

std::string_view field_unit_name(FieldUnit unit) {
  switch (unit) {
    case FieldUnit::oersted:
      return "Oe";
    case FieldUnit::kilooersted:
      return "kOe";
    case FieldUnit::tesla:
      return "T";
    case FieldUnit::ampere_per_metre:
      return "A/m";
  }
  // Reached only for values outside the enumerators.
  return "?";
}

std::string_view moment_unit_name(MomentUnit unit) {
  switch (unit) {
    case MomentUnit::emu:
      return "emu";
    case MomentUnit::ampere_square_metre:
      return "A m2";
    case MomentUnit::emu_per_gram:
      return "emu/g";
    case MomentUnit::ampere_square_metre_per_kilogram:
      return "A m2/kg";
    case MomentUnit::ampere_per_metre:
      return "A/m";
    case MomentUnit::emu_per_cubic_centimetre:
      return "emu/cm3";
  }
  return "?";
}

// Takes the text inside the last parenthesized group: "Moment (emu)" gives "emu", and "M (A m2)
// (x)" gives "x"; without a closing parenthesis, or an opening one before it, the result is empty.
std::string_view unit_text_of_column(std::string_view column_name) {
  const size_t close = column_name.rfind(')');
  if (close == std::string_view::npos) return {};
  const size_t open = column_name.rfind('(', close);
  if (open == std::string_view::npos) return {};
  return trim(column_name.substr(open + 1, close - open - 1));
}

std::optional<FieldUnit> field_unit_of_column(std::string_view column_name) {
  return parse_field_unit(unit_text_of_column(column_name));
}

std::optional<MomentUnit> moment_unit_of_column(std::string_view column_name) {
  return parse_moment_unit(unit_text_of_column(column_name));
}

// 1 kOe is 1000 Oe and 1 T is 10^4 Oe; 1 A/m is 4π/1000 Oe, about 0.01257 Oe.
double field_in_oersted(double value, FieldUnit unit) {
  switch (unit) {
    case FieldUnit::oersted:
      return value;
    case FieldUnit::kilooersted:
      return value * 1000.0;
    case FieldUnit::tesla:
      return value * 1e4;
    case FieldUnit::ampere_per_metre:
      return value * (4.0 * std::numbers::pi / 1000.0);
  }
  return value;
}

// Per-mass and emu/cm3 numbers pass unchanged; A m2 to emu multiplies by 1000, and A/m to emu/cm3
// divides by 1000.
double moment_in_emu(double value, MomentUnit unit) {
  switch (unit) {
    case MomentUnit::emu:
    case MomentUnit::emu_per_gram:
    case MomentUnit::ampere_square_metre_per_kilogram:
    case MomentUnit::emu_per_cubic_centimetre:
      return value;
    case MomentUnit::ampere_square_metre:
      return value * 1000.0;
    case MomentUnit::ampere_per_metre:
      return value / 1000.0;
  }
  return value;
}

bool is_per_volume(MomentUnit unit) {
  return unit == MomentUnit::ampere_per_metre || unit == MomentUnit::emu_per_cubic_centimetre;
}

// Per-volume units count as per-mass too, so a test of is_per_mass also catches them.
bool is_per_mass(MomentUnit unit) {
  return unit == MomentUnit::emu_per_gram || unit == MomentUnit::ampere_square_metre_per_kilogram ||
         is_per_volume(unit);
}

// The tolerance is 0.5% of the field's size but never below 5 Oe: 5 Oe up to 1000 Oe, then 50 Oe
// at 10000 Oe.
double field_tolerance(double field_oe) { return std::max(0.005 * std::fabs(field_oe), 5.0); }

}  // namespace quelvar::importer
