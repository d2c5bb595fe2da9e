// The whole import: export files in, a run folder out (the control file and one curve file per
// field), and the facts the summary reports. The command line's options arrive here already parsed.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "companion/transitions_file.h"
#include "import/curve.h"
#include "import/export_readings.h"
#include "import/grid_choice.h"
#include "import/heat_capacity.h"

namespace quelvar::importer {

struct ImportOptions {
  std::vector<std::string> files;
  std::filesystem::path output;
  std::optional<double> mass_grams;  // --mass
  ColumnRequest columns;
  std::optional<Direction> direction;  // warming or cooling
  bool isotherms = false;
  std::vector<double> fields_tesla;
  std::optional<GridRequest> grid;
  std::optional<BinRule> bins;  // --bins; arc length for sweeps when not given
  bool force = false;
  bool smooth = false;  // --smooth
  // What a repeated import (import_replay.h) changes; its samples: each curve's lambda is searched
  // near the one given here (CurveSmoothing::fit_lambda of the run, in the curves' order), and no
  // jumps are searched (transitions.dat lists none), which only the report of the run reads.
  std::vector<double> smoothing_near_lambdas;
  bool search_jumps = true;
  // A repeated import's curve files take the run's names (in the curves' order).
  std::vector<std::string> curve_file_names;
  // --heat-capacity FILE and how to read it; the mass is the run's unless the request gives one.
  std::string heat_capacity_file;
  HeatCapacityRequest heat_capacity;
};

// Where the divisor came from.
struct DivisorOrigin {
  enum class Kind { option, header, per_mass } kind = Kind::option;
  std::string key;  // SAMPLE_MASS or WEIGHT for a header
  std::string value;
  std::string place;  // file:line of the header line
};

struct ImportResult {
  std::vector<FileReport> files;
  std::vector<Curve> curves;
  std::vector<std::string> left_out;
  Grid grid;
  BinRule bin_rule = BinRule::arc_length;
  double divisor = 1.0;
  DivisorOrigin divisor_origin;
  bool per_mass = false;
  std::vector<std::string> written;  // file names written into the output folder
  std::optional<HeatCapacityImport> heat_capacity;
  std::vector<companion::CurveTransition> transitions;  // per curve, as in transitions.dat
};

// `--fields`: tesla values separated by commas, each above 0, no two within 1 Oe; returned in
// increasing order. Refuses (usage) anything else.
std::vector<double> parse_field_list(std::string_view text);

// Runs the import and writes the folder. Refusals are ImportFailure; nothing is written then.
ImportResult run_import(const ImportOptions& options);

// The import up to the files' texts, without touching the file system beyond reading `inputs`:
// used by run_import and by the fuzz target. `inputs` are (name, stream opener) pairs.
struct ImportInput {
  std::string name;
  std::function<std::unique_ptr<std::istream>()> open;
};
// `names_in_use` are the names the output folder's Quelvar.inp lists (run_folder.h), which the
// new curve files avoid. With `heat_capacity`, its zero-field heat capacity is read as well and
// becomes heat_capacity.dat (companion/heat_capacity_file.h) among the texts. `adjust_readings`,
// when given, sees every usable reading of the files (in the order read) before anything is made
// of them: a repeated import draws their moments there (import_replay.h).
using ReadingsAdjustment = std::function<void(std::vector<Reading>&)>;
ImportResult plan_import(const ImportOptions& options, const std::vector<ImportInput>& inputs,
                         std::vector<std::pair<std::string, std::string>>& texts,
                         const std::set<std::string>& names_in_use = {},
                         const ImportInput* heat_capacity = nullptr,
                         const ReadingsAdjustment& adjust_readings = {});

}  // namespace quelvar::importer
