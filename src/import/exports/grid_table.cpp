/*
 * Turns a delimited table whose first row and first column are its two axes into readings, one for
 * each usable inner cell. ExportReader supplies the first row as its column names and each further
 * line as a row. The rows are kept as GridLines, and readings are produced only after the whole
 * file is read, column by column, so each across value's cells come out together in file order.
 * Units come only from the request, and zero-field cells are never parsed and never become
 * readings. The report gets the counts of skipped rows and cells and a one-line description of the
 * layout.
 */
#include "import/exports/grid_table.h"

#include <fmt/format.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

#include "import/exports/export_table.h"
#include "import/failure.h"

namespace quelvar::importer {
namespace {

// One row of the grid: its line, the value of its first cell, and its cells (NaN where a cell
// holds no usable number; such cells are counted where they are read).
struct GridLine {
  // The row's line number in the file, for skip reports and readings.
  std::int64_t line = 0;
  // The first cell, in the down axis's unit: kelvin, or the requested field unit.
  double down = 0.0;
  // One entry for each across value, in the same order; NaN also marks zero-field cells, which are
  // left unparsed.
  std::vector<double> cells;
};

}  // namespace

FileReport read_grid_readings(std::istream& input, const std::string& name,
                              std::uint32_t file_index, const ColumnRequest& request,
                              std::vector<Reading>& readings) {
  ExportReader reader(input, name);
  FileReport report;
  report.name = name;
  // Refused before anything else is read from the request; the message names --matrix as the
  // option to leave out.
  if (reader.is_export()) {
    fail_usage(fmt::format(
        "{}: an export ([Header] and [Data]) is not a grid table; leave out --matrix", name));
  }
  // Whatever append_lacking_units gathers is named in a single refusal, and the units below are
  // read from the request only once this list is empty.
  std::vector<std::string> lacking;
  append_lacking_units(request, &lacking);
  if (!lacking.empty()) {
    fail_usage(fmt::format("{}: a grid table says nothing of its units; give {}", name,
                           fmt::join(lacking, "; ")));
  }
  const bool temperature_rows = *request.grid_rows == GridRows::temperature;
  report.field_unit = *request.field_unit;
  report.moment_unit = *request.moment_unit;
  // Every moment below is divided by this value; only for per-volume units is it also reported as
  // the density.
  const double density = per_volume_divisor(report.moment_unit, request);
  if (is_per_volume(report.moment_unit)) report.density_g_per_cm3 = density;
  const std::string_view down_name = temperature_rows ? "temperature" : "field";
  const std::string_view across_name = temperature_rows ? "field" : "temperature";

  // The first row's cells after the corner; whether there is a corner cell the first row shows.
  const std::vector<std::string>& first_row = reader.columns();
  std::vector<GridLine> lines;
  // Left empty until the first uncut data row decides whether the first row has a corner cell.
  std::optional<bool> has_corner;
  std::vector<double> across;
  // Parses the axis values once the corner question is settled. Fields along the row may be zero
  // or negative, but temperatures along it must be positive, and every value must pass
  // fits_single, or the table is refused.
  const auto read_first_row = [&](bool corner) {
    for (size_t c = corner ? 1 : 0; c < first_row.size(); ++c) {
      const std::optional<double> value = parse_number(first_row[c]);
      if (!value || (!temperature_rows && !(*value > 0.0)) || !fits_single(*value)) {
        fail_data(fmt::format(
            "{}:{}: cell {} of the first row, \"{}\", is not a {}; a grid table's first row holds "
            "the {}s after its corner cell (--rows {} puts the {}s down the first column)",
            name, reader.column_line(), c + 1, first_row[c], across_name, across_name,
            temperature_rows ? "temperature" : "field", down_name));
      }
      across.push_back(*value);
    }
  };

  // A field counts as zero within field_tolerance(0), which is 5 Oe after conversion; in tesla
  // that is 0.0005 T.
  const auto zero_field = [&](double value) {
    return std::fabs(field_in_oersted(value, report.field_unit)) <= field_tolerance(0.0);
  };
  DataRow row;
  while (reader.next_row(row)) {
    ++report.rows;
    // Cut rows are counted and skipped before they can decide the corner question.
    if (row.cut) {
      report.skipped.add(SkipReason::cut_short, row.line);
      continue;
    }
    // Example: a first row " 1 2 3" split on blanks gives three names, and a row "10 a b c" has
    // four cells, so there is no corner and all three names are axis values; ",1,2,3" gives four
    // names, a row "10,a,b,c" has four cells, and the first name is a corner.
    if (!has_corner) {
      // With blanks between cells a blank corner is no cell: the rows are one cell longer.
      has_corner = row.cells.size() != first_row.size() + 1;
      read_first_row(*has_corner);
    }
    // Rows longer than one down cell plus the across values are skipped whole; shorter rows are
    // read, and their missing cells are counted as empty moments.
    if (row.cells.size() > across.size() + 1) {
      report.skipped.add(SkipReason::extra_cells, row.line);
      continue;
    }
    const std::string_view down_text = row.cells.empty() ? std::string_view() : row.cells[0];
    const std::optional<double> down = parse_number(down_text);
    // The skip reason depends on the axis and on whether the cell is empty or is not a number.
    if (!down) {
      report.skipped.add(temperature_rows ? (down_text.empty() ? SkipReason::temperature_empty
                                                               : SkipReason::temperature_not_number)
                                          : (down_text.empty() ? SkipReason::field_empty
                                                               : SkipReason::field_not_number),
                         row.line);
      continue;
    }
    // Temperatures must be positive; fields down the column may be any finite number.
    if (temperature_rows && !(*down > 0.0)) {
      report.skipped.add(SkipReason::temperature_not_positive, row.line);
      continue;
    }
    // Cells start as NaN, so cells that are skipped, empty or zero-field yield no reading later.
    GridLine line{row.line, *down,
                  std::vector<double>(across.size(), std::numeric_limits<double>::quiet_NaN())};
    for (size_t c = 0; c < across.size(); ++c) {
      // Zero-field cells are not parsed, so they are not counted as skipped either.
      if (zero_field(temperature_rows ? across[c] : *down)) continue;
      const std::string_view text = c + 1 < row.cells.size() ? row.cells[c + 1] : "";
      if (const std::optional<double> moment = parse_number(text)) {
        line.cells[c] = *moment;
      } else {
        report.skipped.add(text.empty() ? SkipReason::moment_empty : SkipReason::moment_not_number,
                           row.line);
      }
    }
    lines.push_back(std::move(line));
  }
  // has_corner is set by the first uncut row, so an empty value here means no uncut row followed
  // the first.
  if (!has_corner) {
    fail_data(
        fmt::format("{}: no row below the first: a grid table needs its {}s down the first "
                    "column",
                    name, down_name));
  }

  // Readings column by column, each a sweep or an isotherm; zero-field lines are left out.
  size_t zero_field_lines = 0;
  // Counted only so the layout text can mention the zero-field line.
  if (temperature_rows) {
    for (double field : across) zero_field_lines += zero_field(field) ? 1 : 0;
  } else {
    for (const GridLine& line : lines) zero_field_lines += zero_field(line.down) ? 1 : 0;
  }
  // The outer loop runs over the across values and the inner loop over the rows in file order:
  // with temperatures down, each field's column becomes one temperature sweep.
  for (size_t c = 0; c < across.size(); ++c) {
    if (temperature_rows && zero_field(across[c])) continue;
    for (const GridLine& line : lines) {
      if (!temperature_rows && zero_field(line.down)) continue;
      const double moment = line.cells[c];
      if (std::isnan(moment)) continue;  // counted where it was read
      Reading reading;
      reading.temperature = temperature_rows ? line.down : across[c];
      reading.field = field_in_oersted(temperature_rows ? across[c] : line.down, report.field_unit);
      // moment_in_emu scales A m2 by 1000 and A/m by 1/1000 and leaves the other units' numbers as
      // they are; the result is then divided by the divisor.
      reading.moment = moment_in_emu(moment, report.moment_unit) / density;
      // A grid has no error column.
      reading.moment_error = std::numeric_limits<double>::quiet_NaN();
      keep_reading(reading, file_index, line.line, report, readings);
    }
  }

  // Example: range(2, 300, "K") gives "2 K to 300 K"; equal ends give a single value.
  const auto range = [](double low, double high, std::string_view unit) {
    return low == high ? fmt::format("{:g} {}", low, unit)
                       : fmt::format("{:g} {} to {:g} {}", low, unit, high, unit);
  };
  // With no lines the bounds stay infinite, which is why the layout text prints "none" for an
  // empty list of lines.
  double down_low = std::numeric_limits<double>::infinity(), down_high = -down_low;
  for (const GridLine& line : lines) {
    down_low = std::min(down_low, line.down);
    down_high = std::max(down_high, line.down);
  }
  double across_low = std::numeric_limits<double>::infinity(), across_high = -across_low;
  for (double value : across) {
    across_low = std::min(across_low, value);
    across_high = std::max(across_high, value);
  }
  const std::string_view field_unit = field_unit_name(report.field_unit);
  const std::string_view down_unit = temperature_rows ? std::string_view("K") : field_unit;
  const std::string_view across_unit = temperature_rows ? field_unit : std::string_view("K");
  report.grid_layout = fmt::format(
      "grid: {} {}s down the first column ({}), {} {}s along the first row ({}){}, moment in {}",
      lines.size(), down_name, lines.empty() ? "none" : range(down_low, down_high, down_unit),
      across.size(), across_name, range(across_low, across_high, across_unit),
      zero_field_lines == 0
          ? std::string()
          : fmt::format("; the zero-field {} left out (the run integrates from zero field)",
                        temperature_rows ? "column" : "row"),
      moment_unit_name(report.moment_unit));
  // Column labels for the report, since a grid has no named columns.
  report.temperature_column = temperature_rows ? "first column" : "first row";
  report.field_column = temperature_rows ? "first row" : "first column";
  report.moment_column = "cells";
  return report;
}

}  // namespace quelvar::importer
