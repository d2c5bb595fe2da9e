#include "import/exports/calorimeter_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "import/exports/export_table.h"
#include "import/exports/quantities.h"
#include "import/exports/readings.h"
#include "import/failure.h"

namespace quelvar::importer {
namespace {

// A column title with its micro sign spelled `u`, whichever encoding the exporter used: Latin-1
// B5, UTF-8 C2 B5 (micro sign) or CE BC (Greek mu).
std::string plain_title(std::string_view title) {
  std::string plain;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const auto byte = static_cast<unsigned char>(title[i]);
    const auto next = i + 1 < title.size() ? static_cast<unsigned char>(title[i + 1]) : 0;
    if ((byte == 0xC2 && next == 0xB5) || (byte == 0xCE && next == 0xBC)) {
      plain.push_back('u');
      ++i;
    } else if (byte == 0xB5) {
      plain.push_back('u');
    } else {
      plain.push_back(title[i]);
    }
  }
  return plain;
}

std::size_t find_plain_column(const std::vector<std::string>& columns, std::string_view wanted) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (plain_title(columns[i]) == wanted) return i;
  return kNoColumn;
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// A title's unit text in a plain form: micro as `u`, lower case, without blanks, products' marks
// or parentheses ("J/(mol K)" as "j/molk").
std::string plain_unit(std::string_view title) {
  std::string unit;
  for (const char c : lower(plain_title(unit_text_of_column(title)))) {
    if (c != ' ' && c != '*' && c != '(' && c != ')' && c != '-' && c != '.') unit.push_back(c);
  }
  return unit;
}

// The unit a title names, of those --hc-unit takes.
std::optional<HeatCapacityUnit> heat_capacity_unit_of_column(std::string_view title) {
  const std::string unit = plain_unit(title);
  if (unit == "uj/k") return HeatCapacityUnit::microjoule_per_kelvin;
  if (unit == "j/kg/k" || unit == "j/kgk") return HeatCapacityUnit::joule_per_kilogram_kelvin;
  if (unit == "j/mol/k" || unit == "j/molk") return HeatCapacityUnit::joule_per_mole_kelvin;
  return std::nullopt;
}

// Whether a title says its column holds C_p/T, which calorimeters export beside C_p: a name that
// ends over the temperature ("C/T", "Samp HC/Temp") or a unit per kelvin squared.
bool holds_heat_capacity_over_temperature(std::string_view title) {
  std::string name;
  for (const char c : lower(title.substr(0, std::min(title.rfind('('), title.size())))) {
    if (c != ' ') name.push_back(c);
  }
  const std::string unit = plain_unit(title);
  for (const std::string_view over : {"/t", "/temp", "/temperature"}) {
    if (name.ends_with(over)) return true;
  }
  for (const std::string_view squared : {"/k/k", "/kk", "k2", "k^2", "k\xC2\xB2"}) {
    if (unit.ends_with(squared)) return true;
  }
  return false;
}

// The least C_p (J kg^-1 K^-1) any solid holds at `kelvin`, a tenth of it: a lattice's heat
// capacity by Debye's law, 9R (T/Theta)^3 per mole of atoms times the integral of
// x^4 e^x/(e^x - 1)^2 to Theta/T, which rises to Dulong-Petit's 3R well above Theta, taken over the
// heaviest atoms a sample holds (uranium, 238 g/mol) and a Debye temperature of 500 K (heavy
// elements and their compounds lie far below it, at 100 to 300 K; a higher one belongs to light
// atoms, whose 3R per kilogram is larger: diamond, 2230 K over 12 g/mol, stays above twice this
// bound at every temperature). Electronic and magnetic contributions only add to it.
double least_heat_capacity(double kelvin) {
  constexpr double kGasConstant = 8.314462618;  // J mol^-1 K^-1
  constexpr double kHeaviestAtoms = 0.238;      // kg mol^-1
  constexpr double kDebyeTemperature = 500.0;   // K
  const double top = kDebyeTemperature / kelvin;
  double integral = 0.0;
  if (top > 60.0) {
    integral = std::pow(std::numbers::pi, 4) * 4.0 / 15.0;  // the whole integral, to infinity
  } else {
    // Simpson's rule; the integrand goes as x^2 near 0 and is smooth.
    constexpr int kIntervals = 400;
    const double h = top / kIntervals;
    const auto f = [](double x) {
      if (x == 0.0) return 0.0;
      const double e = std::expm1(x);
      return x * x * x * x * (e + 1.0) / (e * e);
    };
    for (int i = 0; i <= kIntervals; ++i) {
      const double weight = i == 0 || i == kIntervals ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
      integral += weight * f(i * h);
    }
    integral *= h / 3.0;
  }
  const double per_mole = 9.0 * kGasConstant * integral / (top * top * top);
  return 0.1 * per_mole / kHeaviestAtoms;
}

constexpr std::string_view kExportTemperature = "Sample Temp (Kelvin)";
constexpr std::string_view kExportValue = "Samp HC (uJ/K)";
constexpr std::string_view kExportError = "Samp HC Err (uJ/K)";
constexpr std::string_view kExportField = "Field (Oersted)";

}  // namespace

std::optional<HeatCapacityUnit> parse_heat_capacity_unit(std::string_view text) {
  const std::string unit = lower(trim(text));
  if (unit == "j/kg/k") return HeatCapacityUnit::joule_per_kilogram_kelvin;
  if (unit == "j/mol/k") return HeatCapacityUnit::joule_per_mole_kelvin;
  if (unit == "uj/k") return HeatCapacityUnit::microjoule_per_kelvin;
  return std::nullopt;
}

std::string_view heat_capacity_unit_name(HeatCapacityUnit unit) {
  switch (unit) {
    case HeatCapacityUnit::joule_per_kilogram_kelvin:
      return "j/kg/k";
    case HeatCapacityUnit::joule_per_mole_kelvin:
      return "j/mol/k";
    case HeatCapacityUnit::microjoule_per_kelvin:
      return "uj/k";
  }
  return "?";
}

HeatCapacityImport read_heat_capacity(std::istream& input, const std::string& name,
                                      const HeatCapacityRequest& request) {
  ExportReader reader(input, name);
  HeatCapacityImport result;
  result.name = name;
  const std::vector<std::string>& columns = reader.columns();
  const auto no_column = [&](std::string_view role, std::string_view option,
                             std::string_view wanted) {
    fail_usage(
        fmt::format("{}:{}: no column \"{}\" for the {}; name it with {} (title or number from 1); "
                    "columns that hold values: {}",
                    name, reader.column_line(), wanted, role, option, columns_with_values(reader)));
  };

  std::size_t temperature = kNoColumn, value = kNoColumn, error = kNoColumn, field = kNoColumn;
  HeatCapacityUnit unit = HeatCapacityUnit::microjoule_per_kelvin;
  if (!request.temperature_column.empty()) {
    temperature = find_column(columns, request.temperature_column);
    if (temperature == kNoColumn)
      no_column("temperature", "--hc-temperature-column", request.temperature_column);
  } else {
    temperature = find_plain_column(columns, kExportTemperature);
    if (temperature == kNoColumn)
      no_column("temperature", "--hc-temperature-column", kExportTemperature);
  }
  const std::string temperature_unit = lower(unit_text_of_column(columns[temperature]));
  if (!temperature_unit.empty() && temperature_unit != "k" && temperature_unit != "kelvin") {
    fail_data(fmt::format("{}:{}: the temperature column \"{}\" is not in kelvin; convert it first",
                          name, reader.column_line(), columns[temperature]));
  }
  if (!request.value_column.empty()) {
    value = find_column(columns, request.value_column);
    if (value == kNoColumn) no_column("heat capacity", "--hc-column", request.value_column);
    if (plain_title(columns[value]) == kExportValue)
      error = find_plain_column(columns, kExportError);
  } else {
    value = find_plain_column(columns, kExportValue);
    if (value == kNoColumn) no_column("heat capacity", "--hc-column", "Samp HC (µJ/K)");
    error = find_plain_column(columns, kExportError);
  }
  if (holds_heat_capacity_over_temperature(columns[value])) {
    const std::size_t heat_capacity = find_plain_column(columns, kExportValue);
    fail_usage(fmt::format(
        "{}:{}: column \"{}\" holds the heat capacity over the temperature (C_p/T), not C_p; "
        "choose the column of C_p with --hc-column{}",
        name, reader.column_line(), columns[value],
        heat_capacity == kNoColumn ? std::string()
                                   : fmt::format(" \"{}\"", columns[heat_capacity])));
  }
  if (request.value_column.empty() && !reader.is_export()) {
    // The calorimeter's own title, in a file without the export's header: its unit still.
    if (request.unit && *request.unit != unit) {
      refuse_unit_against_title(reader, columns[value], heat_capacity_unit_name(unit), "--hc-unit",
                                heat_capacity_unit_name(*request.unit));
    }
  } else {
    unit =
        column_unit(reader, columns[value], heat_capacity_unit_of_column(columns[value]),
                    request.unit, "--hc-unit", heat_capacity_unit_name, "j/kg/k, j/mol/k or uj/k");
  }
  // The options that say how to turn the unit into J kg^-1 K^-1 apply to their unit only.
  if (request.molar_mass && unit != HeatCapacityUnit::joule_per_mole_kelvin) {
    fail_usage(
        fmt::format("{}: --molar-mass applies to a heat capacity in J/mol/K, and column "
                    "\"{}\" is in {}; leave it out",
                    name, columns[value], heat_capacity_unit_name(unit)));
  }
  if (request.mass_grams && !request.mass_is_the_runs &&
      unit != HeatCapacityUnit::microjoule_per_kelvin) {
    fail_usage(
        fmt::format("{}: --heat-capacity-mass applies to a heat capacity in µJ/K, and "
                    "column \"{}\" is in {}; leave it out",
                    name, columns[value], heat_capacity_unit_name(unit)));
  }
  field = find_plain_column(columns, kExportField);

  // The factor from the column's unit to J kg^-1 K^-1.
  double factor = 1.0;
  switch (unit) {
    case HeatCapacityUnit::joule_per_kilogram_kelvin:
      result.conversion = "J kg^-1 K^-1 as given";
      break;
    case HeatCapacityUnit::joule_per_mole_kelvin:
      if (!request.molar_mass) {
        fail_usage(
            fmt::format("{}: a heat capacity in J/mol/K needs the molar mass: give "
                        "--molar-mass (g/mol)",
                        name));
      }
      factor = 1.0 / (*request.molar_mass * 1e-3);
      result.conversion =
          fmt::format("J mol^-1 K^-1 over the molar mass {:g} g/mol", *request.molar_mass);
      break;
    case HeatCapacityUnit::microjoule_per_kelvin: {
      const auto& header_mass = reader.mass();
      const double header_mg = header_mass ? parse_number(header_mass->value).value_or(0.0) : 0.0;
      if (!request.mass_grams) {
        fail_usage(
            fmt::format("{}: a heat capacity in µJ/K needs the mass of the piece "
                        "measured: give --heat-capacity-mass (for example 8.1mg)",
                        name));
      }
      // The calorimeter's own record of the mass, when it differs from the run's, says that
      // another piece was measured: dividing by the run's mass would mislead.
      if (request.mass_is_the_runs && header_mg > 0.0 &&
          std::abs(header_mg * 1e-3 - *request.mass_grams) > 0.01 * *request.mass_grams) {
        fail_data(fmt::format(
            "{}:{}: the calorimeter's piece weighs {} mg, the run's sample {:g} mg; give "
            "--heat-capacity-mass {}mg if that is the piece measured",
            name, header_mass->line, header_mass->value, *request.mass_grams * 1e3,
            header_mass->value));
      }
      // The option over the calorimeter's record: named, and refused when the two are too far
      // apart for a weighing (a factor 1000 is a mass in g read as mg).
      std::string over_record;
      if (!request.mass_is_the_runs && header_mg > 0.0 && header_mg * 1e-3 != *request.mass_grams) {
        const double ratio = header_mg * 1e-3 / *request.mass_grams;
        if (ratio > kMassOverrideRatio || ratio < 1.0 / kMassOverrideRatio) {
          fail_data(fmt::format(
              "{}:{}: --heat-capacity-mass {:g} mg, but the calorimeter recorded {} mg for the "
              "piece, {:.3g} times as much: no weighing is that far off; leave the option out, or, "
              "when the record is what is wrong, correct its {} line",
              name, header_mass->line, *request.mass_grams * 1e3, header_mass->value, ratio,
              header_mass->key));
        }
        over_record = fmt::format(", --heat-capacity-mass over the {} mg the calorimeter recorded",
                                  header_mass->value);
      }
      factor = 1e-6 / (*request.mass_grams * 1e-3);
      result.conversion = fmt::format("µJ/K over the {} {:g} mg{}",
                                      request.mass_is_the_runs ? "run's mass" : "mass",
                                      *request.mass_grams * 1e3, over_record);
      break;
    }
  }

  DataRow row;
  while (reader.next_row(row)) {
    ++result.rows;
    if (row.cut) {  // the file ends inside it: a value may be cut short too
      ++result.no_value;
      continue;
    }
    const auto cell = [&](std::size_t column) -> std::optional<double> {
      if (column == kNoColumn || column >= row.cells.size()) return std::nullopt;
      return parse_number(row.cells[column]);
    };
    const std::optional<double> t = cell(temperature), c = cell(value);
    if (!t || !c || !(*t > 0.0)) {
      ++result.no_value;
      continue;
    }
    if (field != kNoColumn) {
      const std::optional<double> h = cell(field);
      if (!h || std::abs(*h) > field_tolerance(0.0)) {
        ++result.other_fields;
        continue;
      }
    }
    if (!(*c > 0.0)) {
      fail_data(
          fmt::format("{}:{}: the heat capacity {} is not above zero; a heat capacity is "
                      "positive: check the export",
                      name, row.line, row.cells[value]));
    }
    const std::optional<double> e = cell(error);
    result.points.push_back({*t, *c * factor, e && *e > 0.0 ? *e * factor : 0.0});
  }
  if (result.points.empty()) {
    fail_data(
        fmt::format("{}: no row at zero field with a temperature and a heat capacity ({} "
                    "rows, {} at other fields)",
                    name, result.rows, result.other_fields));
  }

  // Sorted by temperature; points closer than kMergeDistance become their mean.
  std::stable_sort(result.points.begin(), result.points.end(),
                   [](const auto& a, const auto& b) { return a.temperature < b.temperature; });
  std::vector<companion::HeatCapacityPoint> merged;
  for (std::size_t i = 0; i < result.points.size();) {
    std::size_t j = i + 1;
    while (j < result.points.size() &&
           result.points[j].temperature - result.points[i].temperature < kMergeDistance)
      ++j;
    double t = 0.0, c = 0.0, variance = 0.0;
    for (std::size_t k = i; k < j; ++k) {
      t += result.points[k].temperature;
      c += result.points[k].value;
      variance += result.points[k].sigma * result.points[k].sigma;
    }
    const auto count = static_cast<double>(j - i);
    merged.push_back({t / count, c / count, std::sqrt(variance) / count});
    result.merged += static_cast<std::int64_t>(j - i - 1);
    i = j;
  }
  result.points = std::move(merged);
  if (result.points.size() < 3) {
    fail_data(fmt::format("{}: {} point(s) of heat capacity at zero field; at least 3 are needed",
                          name, result.points.size()));
  }
  // A C_p far below any solid's is a slip of unit or mass, not a measurement.
  std::size_t below = 0;
  const companion::HeatCapacityPoint* first_below = nullptr;
  for (const companion::HeatCapacityPoint& point : result.points) {
    if (point.value < least_heat_capacity(point.temperature)) {
      ++below;
      if (first_below == nullptr) first_below = &point;
    }
  }
  if (first_below != nullptr) {
    fail_data(fmt::format(
        "{}: C_p {:.4g} J kg^-1 K^-1 at {:g} K ({}, {} of {} points so low) is below {:.3g}, a "
        "tenth of the least any solid holds there (Debye's law over the heaviest atoms, 238 "
        "g/mol, with a Debye temperature of 500 K): 1000 times too small is a C_p in J/g/K read "
        "as J/kg/K; check --hc-unit, --heat-capacity-mass and --molar-mass",
        name, first_below->value, first_below->temperature, result.conversion, below,
        result.points.size(), least_heat_capacity(first_below->temperature)));
  }
  return result;
}

}  // namespace quelvar::importer
