#include "import/exports/readings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

#include "import/failure.h"

namespace quelvar::importer {
namespace {

// The second column whose title is that of column `index`, or kNoColumn.
size_t same_title(const std::vector<std::string>& columns, size_t index) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i != index && columns[i] == columns[index]) return i;
  }
  return kNoColumn;
}

size_t first_present(const std::vector<std::string>& columns,
                     std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    const size_t index = find_column(columns, name);
    if (index != kNoColumn) return index;
  }
  return kNoColumn;
}

struct Candidate {
  size_t moment = kNoColumn;
  size_t error = kNoColumn;
  bool asked = false;  // named by --moment-column
};

// "--a", "--a and --b", "--a, --b and --c".
std::string join_options(const std::vector<std::string_view>& options) {
  if (options.size() == 1) return std::string(options.front());
  return fmt::format("{} and {}", fmt::join(options.begin(), options.end() - 1, ", "),
                     options.back());
}

}  // namespace

void append_lacking_units(const ColumnRequest& request, std::vector<std::string>* lacking) {
  if (!request.field_unit) {
    lacking->push_back(fmt::format("the field's unit with --field-unit {}", kFieldUnitChoices));
  }
  if (!request.moment_unit) {
    lacking->push_back(fmt::format("the moment's unit with --moment-unit {}", kMomentUnitChoices));
  }
  if (!request.mass_given && (!request.moment_unit || !is_per_mass(*request.moment_unit))) {
    lacking->push_back(
        "the sample's mass with --mass, as in 12.5mg (none for a moment per mass or per "
        "volume)");
  }
  if (request.moment_unit && is_per_volume(*request.moment_unit) && !request.density_g_per_cm3) {
    lacking->push_back(
        "the sample's density with --density, as in 7.6g/cm3 or 7600kg/m3 (the moment is per "
        "volume)");
  }
}

double per_volume_divisor(MomentUnit unit, const ColumnRequest& request) {
  if (is_per_volume(unit)) {
    if (!request.density_g_per_cm3) {
      fail_usage(fmt::format(
          "the moment is in {}, a moment per volume: give the sample's density with --density, "
          "as in 7.6g/cm3 or 7600kg/m3",
          moment_unit_name(unit)));
    }
    return *request.density_g_per_cm3;
  }
  if (request.density_g_per_cm3 && !request.density_also_for_correction) {
    fail_usage(fmt::format(
        "--density is used only with a moment per volume (--moment-unit a/m or emu/cm3), and the "
        "moment is in {}; leave it out",
        moment_unit_name(unit)));
  }
  return 1.0;
}

std::string columns_with_values(ExportReader& reader) {
  std::vector<bool> holds(reader.columns().size(), false);
  DataRow row;
  while (reader.next_row(row)) {
    if (row.cut) continue;
    for (size_t i = 0; i < row.cells.size() && i < holds.size(); ++i) {
      if (!holds[i] && parse_number(row.cells[i])) holds[i] = true;
    }
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < holds.size(); ++i) {
    if (holds[i]) names.push_back(fmt::format("\"{}\" ({})", reader.columns()[i], i + 1));
  }
  return names.empty() ? std::string("none") : fmt::format("{}", fmt::join(names, ", "));
}

size_t find_column(const std::vector<std::string>& columns, std::string_view wanted) {
  wanted = trim(wanted);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == wanted) return i;
  }
  size_t number = 0;
  const auto [end, error] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), number);
  if (error == std::errc() && end == wanted.data() + wanted.size() && number >= 1 &&
      number <= columns.size()) {
    return number - 1;
  }
  return kNoColumn;
}

std::string_view skip_reason_text(SkipReason reason) {
  switch (reason) {
    case SkipReason::extra_cells:
      return "more cells than column names";
    case SkipReason::temperature_empty:
      return "no temperature";
    case SkipReason::temperature_not_number:
      return "temperature not a number";
    case SkipReason::temperature_not_positive:
      return "temperature not above 0 K";
    case SkipReason::field_empty:
      return "no field";
    case SkipReason::field_not_number:
      return "field not a number";
    case SkipReason::moment_empty:
      return "no moment";
    case SkipReason::moment_not_number:
      return "moment not a number";
    case SkipReason::beyond_single_precision:
      return "value beyond single precision";
    case SkipReason::cut_short:
      return "cut short";
    case SkipReason::between_sweeps:
      return "between sweeps";
  }
  return "?";
}

void SkipTally::add(SkipReason reason, std::int64_t line) {
  const size_t i = static_cast<size_t>(reason);
  if (count[i]++ == 0 || line < first_line[i]) first_line[i] = line;
}

std::int64_t SkipTally::total() const {
  std::int64_t sum = 0;
  for (std::int64_t c : count) sum += c;
  return sum;
}

void refuse_unit_against_title(const ExportReader& reader, std::string_view column,
                               std::string_view titled, std::string_view option,
                               std::string_view asked) {
  fail_usage(
      fmt::format("{}:{}: column \"{}\" is in {}, but {} says {}; leave the option out "
                  "or choose another column",
                  reader.name(), reader.column_line(), column, titled, option, asked));
}

void refuse_unknown_unit(const ExportReader& reader, std::string_view column,
                         std::string_view option, std::string_view choices) {
  fail_usage(fmt::format("{}:{}: the unit of column \"{}\" is not known; give it with {}{}",
                         reader.name(), reader.column_line(), column, option,
                         choices.empty() ? std::string() : fmt::format(" ({})", choices)));
}

FileReport read_readings(std::istream& input, const std::string& name, std::uint32_t file_index,
                         const ColumnRequest& request, std::vector<Reading>& readings,
                         const std::function<std::unique_ptr<std::istream>()>& reopen) {
  ExportReader reader(input, name);
  FileReport report;
  report.name = name;
  report.is_export = reader.is_export();
  report.mass = reader.mass();
  const std::vector<std::string>& columns = reader.columns();

  if (!reader.is_export()) {
    std::vector<std::string_view> options;
    if (request.temperature.empty()) options.push_back("--temperature-column");
    if (request.field.empty()) options.push_back("--field-column");
    if (request.moment.empty()) options.push_back("--moment-column");
    std::vector<std::string> lacking;
    if (!options.empty()) {
      lacking.push_back(fmt::format("{} (titles or numbers from 1; its columns are: {})",
                                    join_options(options), columns_with_values(reader)));
    }
    append_lacking_units(request, &lacking);
    if (!lacking.empty()) {
      fail_usage(
          fmt::format("{}: a plain text file (no [Header] and [Data]) says nothing of what "
                      "an export's header would; give {}",
                      name, fmt::join(lacking, "; ")));
    }
  }
  // A column that is not there: say so, with the columns that do hold values.
  const auto missing = [&](std::string_view role, std::string_view option, std::string_view wanted,
                           bool asked) {
    const std::string message = fmt::format(
        "{}:{}: no column \"{}\" for the {}; name the column with {} (title or number from 1); "
        "columns that hold values: {}",
        name, reader.column_line(), wanted, role, option, columns_with_values(reader));
    if (asked) fail_usage(message);
    fail_data(message);
  };

  // A title that two columns carry names neither: say which ones, and how to choose. `wanted` is
  // what chose the column: a title that is the column's, or its number (which is unambiguous).
  const auto refuse_twins = [&](size_t index, std::string_view role, std::string_view option,
                                std::string_view wanted, bool asked) {
    const size_t twin = same_title(columns, index);
    if (twin == kNoColumn || trim(wanted) != columns[index]) return;
    const size_t a = std::min(index, twin) + 1, b = std::max(index, twin) + 1;
    const std::string message =
        option.empty()
            ? fmt::format(
                  "{}:{}: two columns are titled \"{}\" (columns {} and {}): the {} cannot be "
                  "told apart; remove or rename one of them in the file",
                  name, reader.column_line(), columns[index], a, b, role)
            : fmt::format(
                  "{}:{}: two columns are titled \"{}\" (columns {} and {}); say which holds the "
                  "{} with {} {} or {} {}",
                  name, reader.column_line(), columns[index], a, b, role, option, a, option, b);
    if (asked) fail_usage(message);
    fail_data(message);
  };

  size_t temperature = kNoColumn;
  if (!request.temperature.empty()) {
    temperature = find_column(columns, request.temperature);
    if (temperature == kNoColumn)
      missing("temperature", "--temperature-column", request.temperature, true);
  } else {
    temperature = find_column(columns, "Temperature (K)");
    if (temperature == kNoColumn)
      missing("temperature", "--temperature-column", "Temperature (K)", false);
  }
  refuse_twins(temperature, "temperature", "--temperature-column",
               request.temperature.empty() ? std::string_view(columns[temperature])
                                           : std::string_view(request.temperature),
               !request.temperature.empty());
  const std::string_view temperature_unit = unit_text_of_column(columns[temperature]);
  if (reader.is_export() && !temperature_unit.empty() && temperature_unit != "K") {
    fail_data(
        fmt::format("{}:{}: the temperature column \"{}\" is not in kelvin; the import "
                    "reads kelvin only: convert the column first",
                    name, reader.column_line(), columns[temperature]));
  }

  size_t field = kNoColumn;
  if (!request.field.empty()) {
    field = find_column(columns, request.field);
    if (field == kNoColumn) missing("field", "--field-column", request.field, true);
  } else {
    field = first_present(columns, {"Magnetic Field (Oe)", "Field (Oe)"});
    if (field == kNoColumn) missing("field", "--field-column", "Magnetic Field (Oe)", false);
  }
  refuse_twins(
      field, "field", "--field-column",
      request.field.empty() ? std::string_view(columns[field]) : std::string_view(request.field),
      !request.field.empty());

  std::vector<Candidate> candidates;
  if (!request.moment.empty()) {
    Candidate chosen{find_column(columns, request.moment), kNoColumn, true};
    if (chosen.moment == kNoColumn) missing("moment", "--moment-column", request.moment, true);
    for (const MomentColumnPair& pair : kMomentColumns) {
      if (columns[chosen.moment] == pair.moment && !pair.error.empty()) {
        chosen.error = find_column(columns, pair.error);
      }
    }
    candidates.push_back(chosen);
  } else {
    for (const MomentColumnPair& pair : kMomentColumns) {
      const size_t moment = find_column(columns, pair.moment);
      if (moment != kNoColumn) {
        candidates.push_back(
            {moment, pair.error.empty() ? kNoColumn : find_column(columns, pair.error)});
      }
    }
    if (candidates.empty()) missing("moment", "--moment-column", kMomentColumns[0].moment, false);
  }

  // Units: an export's titles carry them; an option that contradicts the title is refused, and a
  // plain file has no default: the user says.
  report.field_unit = column_unit(reader, columns[field], field_unit_of_column(columns[field]),
                                  request.field_unit, "--field-unit", field_unit_name);

  report.temperature_column = columns[temperature];
  report.field_column = columns[field];

  // Which moment column: the first candidate that holds a value, decided at the first row where
  // any does; a preferred column that shows values only later makes the choice ambiguous.
  size_t chosen = candidates.size() == 1 ? 0 : kNoColumn;
  std::int64_t chosen_line = 0;
  const auto decide = [&](size_t index) {
    const Candidate& candidate = candidates[index];
    refuse_twins(candidate.moment, "moment", "--moment-column",
                 candidate.asked ? std::string_view(request.moment)
                                 : std::string_view(columns[candidate.moment]),
                 candidate.asked);
    if (candidate.error != kNoColumn) {
      refuse_twins(candidate.error, "moment's error", "", columns[candidate.error], false);
    }
    chosen = index;
    report.moment_column = columns[candidates[index].moment];
    report.error_column =
        candidates[index].error == kNoColumn ? std::string() : columns[candidates[index].error];
    const std::string& moment_title = columns[candidates[index].moment];
    report.moment_unit = column_unit(reader, moment_title, moment_unit_of_column(moment_title),
                                     request.moment_unit, "--moment-unit", moment_unit_name);
  };
  if (chosen == 0) decide(0);

  double density = 1.0;  // g/cm3: turns a moment per volume into one per mass
  if (chosen == 0) density = per_volume_divisor(report.moment_unit, request);
  if (is_per_volume(report.moment_unit)) report.density_g_per_cm3 = density;

  const auto cell = [](const DataRow& row, size_t index) {
    return index < row.cells.size() ? row.cells[index] : std::string_view();
  };

  DataRow row;
  while (reader.next_row(row)) {
    ++report.rows;
    if (row.cut) {
      report.skipped.add(SkipReason::cut_short, row.line);
      continue;
    }
    if (row.cells.size() > columns.size()) {
      report.skipped.add(SkipReason::extra_cells, row.line);
      continue;
    }
    const std::string_view temperature_text = cell(row, temperature);
    const std::optional<double> kelvin = parse_number(temperature_text);
    if (!kelvin) {
      report.skipped.add(temperature_text.empty() ? SkipReason::temperature_empty
                                                  : SkipReason::temperature_not_number,
                         row.line);
      continue;
    }
    const std::string_view field_text = cell(row, field);
    const std::optional<double> field_value = parse_number(field_text);
    if (!field_value) {
      report.skipped.add(
          field_text.empty() ? SkipReason::field_empty : SkipReason::field_not_number, row.line);
      continue;
    }
    if (chosen == kNoColumn) {
      for (size_t i = 0; i < candidates.size(); ++i) {
        if (parse_number(cell(row, candidates[i].moment))) {
          decide(i);
          density = per_volume_divisor(report.moment_unit, request);
          if (is_per_volume(report.moment_unit)) report.density_g_per_cm3 = density;
          chosen_line = row.line;
          break;
        }
      }
    } else if (candidates.size() > 1) {
      for (size_t i = 0; i < chosen; ++i) {
        if (parse_number(cell(row, candidates[i].moment))) {
          fail_data(fmt::format(
              "{}:{}: column \"{}\" holds a value here, but \"{}\" was taken for the moment from "
              "line {} on; say which one with --moment-column",
              name, row.line, columns[candidates[i].moment], report.moment_column, chosen_line));
        }
      }
    }
    const std::string_view moment_text =
        chosen == kNoColumn ? std::string_view() : cell(row, candidates[chosen].moment);
    const std::optional<double> moment = parse_number(moment_text);
    if (!moment) {
      report.skipped.add(
          moment_text.empty() ? SkipReason::moment_empty : SkipReason::moment_not_number, row.line);
      continue;
    }
    if (!(*kelvin > 0.0)) {
      report.skipped.add(SkipReason::temperature_not_positive, row.line);
      continue;
    }
    Reading reading;
    reading.temperature = *kelvin;
    reading.field = field_in_oersted(*field_value, report.field_unit);
    reading.moment = moment_in_emu(*moment, report.moment_unit) / density;
    reading.moment_error = std::numeric_limits<double>::quiet_NaN();
    if (candidates[chosen].error != kNoColumn) {
      if (const std::optional<double> error = parse_number(cell(row, candidates[chosen].error))) {
        // An error beyond single precision (the curve file's precision) is no error: unknown.
        const double emu = moment_in_emu(std::fabs(*error), report.moment_unit) / density;
        if (fits_single(emu)) reading.moment_error = emu;
      }
    }
    keep_reading(reading, file_index, row.line, report, readings);
  }

  if (chosen == kNoColumn) {
    std::vector<std::string> names;
    for (const Candidate& candidate : candidates) {
      names.push_back(fmt::format("\"{}\"", columns[candidate.moment]));
    }
    std::string holding = "none";
    if (reopen) {
      std::unique_ptr<std::istream> again = reopen();
      if (again) {
        ExportReader rescan(*again, name);
        holding = columns_with_values(rescan);
      }
    }
    fail_data(
        fmt::format("{}: no row has a value in {}; name the moment column with "
                    "--moment-column; columns that hold values: {}",
                    name, fmt::join(names, " or "), holding));
  }
  return report;
}

bool fits_single(double value) { return std::fabs(value) <= static_cast<double>(FLT_MAX); }

void keep_reading(Reading reading, std::uint32_t file, std::int64_t line, FileReport& report,
                  std::vector<Reading>& readings) {
  if (!fits_single(reading.temperature) || !fits_single(reading.field * 1e-4) ||
      !fits_single(reading.field) || !fits_single(reading.moment)) {
    report.skipped.add(SkipReason::beyond_single_precision, line);
    return;
  }
  reading.file = file;
  reading.line = line;
  readings.push_back(reading);
  ++report.used;
}

}  // namespace quelvar::importer
