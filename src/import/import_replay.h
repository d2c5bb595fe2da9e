// An import made again from its record (import_record.h): the same files (checked unchanged by
// size and digest), the same options, onto the run's grid and curve names, in memory. With every
// reading as read it gives the run's files byte for byte; with each reading's moment drawn from
// its noise it gives one sample of the whole import (grouping, jumps, smoothing, bin placement and
// binning, the bins' errors), which is how quelvar-report's error bars cover the import too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "import/importer.h"
#include "import/run/import_record.h"

namespace quelvar::importer {

using RunTexts = std::vector<std::pair<std::string, std::string>>;  // (file name, bytes)

// A reading's noise: its export's moment error where the row gives one (above 0); otherwise the
// scatter of the readings of its sweep (isotherm, with --isotherms) about their neighbours
// (point_scatter, curves/jump_search.h): the noise of one reading, which neither a bin's scatter
// nor smoothing describes. A sweep of fewer than three readings takes the median of its file's
// other sweeps; with none, the reading has no noise (0) and keeps its moment.
std::vector<double> reading_noise(const std::vector<Reading>& readings, bool isotherms);

// Each reading's moment smoothed within its sweep by the import's smoother, its lambda by
// cross-validation: the centre around which a smoothed run's samples draw. With isotherms, the
// readings at a field every isotherm shares are smoothed across the isotherms along ln T as the
// run's M(T) curves are; the others (zero field, the falling branches, fields not all isotherms
// reach) along their isotherm's field.
std::vector<double> smoothed_readings(const std::vector<Reading>& readings, bool isotherms);

class ImportReplay {
 public:
  // Reads `run_folder`'s import.json and the files it names, and makes the run again. False, with
  // one line in `why`, when the run cannot be made again as it was: no import.json, one that
  // cannot be read or belongs to another run (its digest is not that of the folder's
  // Quelvar.inp), an export file that is gone or changed since (size, then digest), or a repeat
  // that fails or does not give the folder's files byte for byte.
  bool load(const std::filesystem::path& run_folder, std::string* why);

  // The run's files as the import wrote them (import.json aside), heat_capacity.dat included when
  // the recorded heat capacity file is there unchanged.
  const RunTexts& nominal_texts() const { return nominal_; }

  // One sample: each reading's moment plus its noise times `next_normal()`, one normal per
  // reading in the order read (drawn where the noise is 0 as well, so that the draws of a reading
  // do not depend on the others'); the divisor `divisor` when given. The control file and curve
  // files and transitions.dat, no heat capacity. Everything the import does is done again on the
  // draw (grouping, the search for jumps, smoothing, bin placement and binning, the bins' errors):
  // the engine does not read the jumps, but a jump found is an edge of its curve's bins. A
  // smoothed run's draws are taken around its readings
  // smoothed (smoothed_readings), not around the readings themselves: these hold the noise
  // already, and cross-validation on readings with the noise twice over would smooth more than the
  // run's import smoothed the measurement. Cross-validation searches each curve's lambda within
  // two decades of the run's. Throws ImportFailure when the import refuses the drawn readings.
  RunTexts drawn_texts(const std::function<double()>& next_normal,
                       std::optional<double> divisor) const;

  double divisor() const { return record_.divisor; }
  std::size_t readings() const { return noise_.size(); }
  const std::vector<double>& noise() const { return noise_; }
  // Each reading's moment the draws are taken around: empty when the readings' own (no --smooth).
  const std::vector<double>& centre() const { return centre_; }
  // Whether the run's curves are made of isotherms (--isotherms), not of sweeps.
  bool isotherms() const { return record_.options.isotherms; }
  // "measured", "estimated" or "measured and estimated": where the readings' noise comes from.
  const std::string& noise_origin() const { return noise_origin_; }

 private:
  RunTexts make(ImportOptions options, const ReadingsAdjustment& adjust, bool with_heat_capacity,
                ImportResult* result) const;

  ImportRecord record_;
  std::vector<std::string> exports_;  // the bytes of each export file
  std::optional<std::string> heat_capacity_;
  std::vector<double> noise_;
  std::vector<double> fit_lambdas_;
  std::vector<double> centre_;  // of each curve's smoothing in the run, with --smooth
  std::string noise_origin_;
  RunTexts nominal_;
};

}  // namespace quelvar::importer
