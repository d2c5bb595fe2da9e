// What an import is asked for, made of its rooms' own requests (columns and units, direction,
// bins, grid, heat capacity), and what it made: the curves, the grid, the divisor and its origin.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "companion/transitions_file.h"
#include "import/curves/curve.h"
#include "import/curves/demagnetising.h"
#include "import/curves/grid_choice.h"
#include "import/curves/isotherm_curves.h"
#include "import/exports/calorimeter_export.h"
#include "import/exports/readings.h"

namespace quelvar::importer {

struct ImportOptions {
  std::vector<std::string> files;
  std::filesystem::path output;
  std::optional<double> mass_grams;  // --mass
  ColumnRequest columns;
  std::optional<Direction> direction;  // warming or cooling
  // --direction both: `direction` is the run's (warming), and the other direction's curves are
  // made too, only for their jumps (ImportResult::other_direction_transitions).
  bool both_directions = false;
  bool isotherms = false;
  std::vector<double> fields_tesla;
  std::optional<GridRequest> grid;
  bool grid_focus = false;      // --grid focus (focus_grid)
  std::optional<BinRule> bins;  // --bins; arc length for sweeps when not given
  bool force = false;
  bool smooth = false;  // --smooth
  // What a repeated import (import_replay.h) changes; its samples: each curve's lambda is searched
  // near the one given here (CurveSmoothing::fit_lambda of the run, in the curves' order).
  std::vector<double> smoothing_near_lambdas;
  // A repeated import's curve files take the run's names (in the curves' order).
  std::vector<std::string> curve_file_names;
  // --heat-capacity FILE and how to read it; the mass is the run's unless the request gives one.
  std::string heat_capacity_file;
  HeatCapacityRequest heat_capacity;
  // --demag or --shape with --density: isotherms over their internal field.
  std::optional<DemagnetisingRequest> demagnetising;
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
  // --direction kept one direction of an export that holds sweeps of both: where the magnet is
  // hysteretic, the run's transition lies off the equilibrium line.
  bool other_direction_left_out = false;
  Grid grid;
  // --bins uniform with bins coarser than the data: how low they put the peaks.
  std::optional<CoarseGridLoss> uniform_bins_loss;
  BinRule bin_rule = BinRule::arc_length;
  double divisor = 1.0;
  DivisorOrigin divisor_origin;
  bool per_mass = false;
  std::vector<std::string> written;  // file names written into the output folder
  std::optional<HeatCapacityImport> heat_capacity;
  std::vector<companion::CurveTransition> transitions;  // per curve, as in transitions.dat
  // --direction both: per field, the jump of the direction the run does not hold (cooling), as
  // in transitions.dat after the run's curves.
  std::vector<companion::CurveTransition> other_direction_transitions;
  // With --isotherms, every reading of their rising branches, as in isotherms.dat, and of their
  // falling branches where the export holds them, as in isotherms_falling.dat.
  std::vector<IsothermReading> isotherm_readings, isotherm_falling_readings;
  std::optional<DemagnetisingCorrection> demagnetising;
  std::optional<IsothermPlan> isotherm_plan;  // an import of isotherms: their spacing and fields
};

}  // namespace quelvar::importer
