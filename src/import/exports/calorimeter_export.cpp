#include "import/exports/calorimeter_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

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
  HeatCapacityUnit unit = HeatCapacityUnit::joule_per_kilogram_kelvin;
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
    if (!request.unit) {
      fail_usage(
          fmt::format("{}: give the unit of column \"{}\" with --hc-unit j/kg/k, j/mol/k "
                      "or uj/k",
                      name, columns[value]));
    }
    unit = *request.unit;
    if (plain_title(columns[value]) == kExportValue)
      error = find_plain_column(columns, kExportError);
  } else {
    value = find_plain_column(columns, kExportValue);
    if (value == kNoColumn) no_column("heat capacity", "--hc-column", "Samp HC (µJ/K)");
    unit = HeatCapacityUnit::microjoule_per_kelvin;
    if (request.unit && *request.unit != unit) {
      fail_usage(
          fmt::format("{}: column \"{}\" is in µJ/K; leave --hc-unit out", name, columns[value]));
    }
    error = find_plain_column(columns, kExportError);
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
      factor = 1e-6 / (*request.mass_grams * 1e-3);
      result.conversion =
          fmt::format("µJ/K over the {} {:g} mg", request.mass_is_the_runs ? "run's mass" : "mass",
                      *request.mass_grams * 1e3);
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
  return result;
}

}  // namespace quelvar::importer
