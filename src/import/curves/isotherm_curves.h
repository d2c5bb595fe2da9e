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
  double temperature = 0.0;         // mean over the branch
};

// Consecutive readings of one file whose temperature stays within kIsothermTolerance of the
// isotherm's mean form one isotherm; a reading more than a quarter of the tolerance from the mean,
// at the isotherm's lowest field after the field has risen, starts the next one (isotherms 0.5 K
// apart). Its branch starts at its lowest field and keeps each reading
// whose field is above the last kept one, until the field falls back by more than the field
// tolerance.
std::vector<Isotherm> split_into_isotherms(const std::vector<Reading>& readings);

// One curve per field (tesla; default 0.5 T, 1 T, ... up to the highest field every isotherm
// reaches), each with one point per isotherm: the isotherm's mean temperature and its moment
// interpolated linearly in field. A field an isotherm's branch does not reach (within the field
// tolerance, where the end value is taken) is refused naming the isotherm.
std::vector<Curve> curves_from_isotherms(const std::vector<Reading>& readings,
                                         const std::vector<Isotherm>& isotherms,
                                         std::vector<double> fields_tesla,
                                         const std::vector<std::string>& file_names);

// One reading of an isotherm's rising branch as the run keeps it (isotherms.dat): the isotherm's
// temperature (its mean, where the run's curves place it), the field applied and the field inside
// the sample, and the moment per mass.
struct IsothermReading {
  double temperature = 0.0;     // K
  double applied_field = 0.0;   // T, mu0 H
  double internal_field = 0.0;  // T, mu0 H_int: the applied field less the demagnetising field
  double moment = 0.0;          // A m^2 kg^-1
};

// Every reading of every isotherm's rising branch, isotherm by isotherm in their order: the
// moment divided by `divisor` (the mass in grams, or 1 for a moment per mass), the field as the
// reading holds it (oersted) as the internal one and `applied_oersted[i]` (one per reading) as the
// applied one.
std::vector<IsothermReading> isotherm_readings(const std::vector<Reading>& readings,
                                               const std::vector<Isotherm>& isotherms,
                                               const std::vector<double>& applied_oersted,
                                               double divisor);

}  // namespace quelvar::importer
