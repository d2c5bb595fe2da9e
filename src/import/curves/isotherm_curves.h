// Isotherms (the M(H) protocol): rows grouped into isotherms by temperature, the field-increasing
// branch of each kept, and M(T) curves made by interpolating every isotherm at chosen fields.
#pragma once

#include <vector>

#include "import/curves/curve.h"
#include "import/exports/readings.h"

namespace quelvar::importer {

// Readings within this distance of an isotherm's mean temperature belong to it.
inline constexpr double kIsothermTolerance = 0.5;  // K

struct Isotherm {
  std::uint32_t file = 0;
  std::size_t begin = 0, end = 0;   // readings [begin, end)
  std::vector<std::size_t> branch;  // the field-increasing branch from the lowest field
  // The field-decreasing branch from the rising branch's top reading (its first index), when the
  // export measured the way back down too; empty, or that one reading, when it did not.
  std::vector<std::size_t> falling;
  double temperature = 0.0;  // mean over the rising branch
};

// Consecutive readings of one file whose temperature stays within kIsothermTolerance of the
// isotherm's mean form one isotherm; a reading more than a quarter of the tolerance from the mean,
// at the isotherm's lowest field after the field has risen, starts the next one (isotherms 0.5 K
// apart). Its branch starts at its lowest field and keeps each reading
// whose field is above the last kept one, until the field falls back by more than the field
// tolerance. Its falling branch starts at the rising branch's top reading and keeps each later
// reading whose field is below the last kept one, until the field rises again by more than the
// field tolerance.
std::vector<Isotherm> split_into_isotherms(const std::vector<Reading>& readings);

// What the isotherms allow, for the summary: how many and how far apart in temperature (the
// run's M(T) curves have one point per isotherm, so the spacing is their resolution), and which
// fields were taken.
struct IsothermPlan {
  std::size_t isotherms = 0;
  double lowest = 0.0, highest = 0.0;  // K, the isotherms' mean temperatures
  double narrowest_gap = 0.0, widest_gap = 0.0, median_gap = 0.0;  // K between neighbours
  std::size_t measured_fields = 0;  // fields every isotherm was measured at (0 with --fields)
  bool fields_given = false;        // --fields
};

// The fields every isotherm was measured at, in oersted, ascending, zero field left out: those of
// the isotherm with the fewest readings on its branch (up to the highest field every isotherm
// reaches), each the mean of the readings within the field tolerance of it on every branch that
// has one, rounded to whole oersted.
std::vector<double> measured_isotherm_fields(const std::vector<Reading>& readings,
                                             const std::vector<Isotherm>& isotherms);

// At most `most` of `fields`, evenly by position, keeping the lowest and the highest.
std::vector<double> thinned_evenly(const std::vector<double>& fields, std::size_t most);

// One curve per field (tesla; by default every measured field, thinned evenly to the run's 50
// curves), each with one point per isotherm: the isotherm's mean temperature and its moment
// interpolated linearly in field. A field an isotherm's branch does not reach (within the field
// tolerance, where the end value is taken) is refused naming the isotherm. `plan` says what was
// done.
std::vector<Curve> curves_from_isotherms(const std::vector<Reading>& readings,
                                         const std::vector<Isotherm>& isotherms,
                                         std::vector<double> fields_tesla,
                                         const std::vector<std::string>& file_names,
                                         IsothermPlan* plan);

// One reading of an isotherm's rising branch as the run keeps it (isotherms.dat): the isotherm's
// temperature (its mean, where the run's curves place it), the field applied and the field inside
// the sample, and the moment per mass.
struct IsothermReading {
  double temperature = 0.0;     // K
  double applied_field = 0.0;   // T, mu0 H
  double internal_field = 0.0;  // T, mu0 H_int: the applied field less the demagnetising field
  double moment = 0.0;          // A m^2 kg^-1
};

// Which branch of the isotherms to keep.
enum class IsothermBranch { rising, falling };

// Every reading of every isotherm's rising (or falling) branch, isotherm by isotherm in their
// order, the field rising within each (a falling branch in reverse: the report reads both alike):
// the moment divided by `divisor` (the mass in grams, or 1 for a moment per mass), the field as
// the reading holds it (oersted) as the internal one and `applied_oersted[i]` (one per reading)
// as the applied one. An isotherm whose falling branch is its top reading alone is left out of the
// falling readings, so that they are empty where the export measured no way back.
std::vector<IsothermReading> isotherm_readings(const std::vector<Reading>& readings,
                                               const std::vector<Isotherm>& isotherms,
                                               const std::vector<double>& applied_oersted,
                                               double divisor,
                                               IsothermBranch branch = IsothermBranch::rising);

}  // namespace quelvar::importer
