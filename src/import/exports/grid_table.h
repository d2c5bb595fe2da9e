// Grid tables (`--matrix`): the moment as a table whose first row holds one axis and whose first
// column the other, as groups share processed measurements: temperatures down the first column and
// fields along the first row (`--rows temperature`), or the other way round (`--rows field`).
//
// The first row's first cell is a corner and never read (blank, NaN, a number, a title); with
// blanks as separators a blank corner is no cell at all, which rows one cell longer than the first
// show. Cells are separated by commas, else tabs, else blanks, as in a plain file (export_table.h).
// A zero-field line (a column of zeros in most published grids) is the zero-field curve, from which
// the run integrates, not a measurement to integrate: it is left out and said. Cells that are
// empty or not numbers are skipped and counted, as are rows whose first cell is not a number.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "import/exports/readings.h"

namespace quelvar::importer {

// Reads one grid table into `readings` in the order a measurement would give them: with
// `--rows temperature` each field's column as one temperature sweep, with `--rows field` each
// temperature's column as one isotherm. Units, mass and density as for a plain file (readings.h);
// refusals are ImportFailure (usage for what the command line must say, data otherwise).
FileReport read_grid_readings(std::istream& input, const std::string& name,
                              std::uint32_t file_index, const ColumnRequest& request,
                              std::vector<Reading>& readings);

}  // namespace quelvar::importer
