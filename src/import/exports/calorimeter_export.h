// The zero-field heat capacity of the sample, read from a relaxation calorimeter's export or from
// plain text and turned into C_p per mass (J kg^-1 K^-1) for the run folder's heat_capacity.dat.
//
// Exports: `[Header]` (`INFO,<mass>,SAMPLE_MASS` in mg where present), `[Data]`, comma-separated
// columns `Sample Temp (Kelvin)`, `Samp HC (µJ/K)`, `Samp HC Err (µJ/K)`, `Field (Oersted)` among
// many others; the µ comes as the Latin-1 byte B5 or as UTF-8 (C2 B5, or the Greek CE BC)
// depending on the software's version, and all are accepted. Plain text: the columns are named
// with --hc-temperature-column and --hc-column and the unit with --hc-unit.
//
// Only rows at zero field (within the import's field tolerance) are used; rows at other fields
// and rows without a heat capacity (the calorimeter leaves failed fits empty) are counted and
// skipped. The points are sorted by temperature; points closer than kMergeDistance are merged
// (mean temperature and C_p; sigma the root of the summed squares over the count, the error of
// the mean). Refused (data): no zero-field row, a C_p at or below zero, fewer than three points, a
// temperature column that is not in kelvin; (usage) a unit that needs a mass or a molar mass that
// was not given.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "companion/heat_capacity_file.h"

namespace quelvar::importer {

enum class HeatCapacityUnit {
  joule_per_kilogram_kelvin,
  joule_per_mole_kelvin,
  microjoule_per_kelvin
};

// The option spellings `j/kg/k`, `j/mol/k`, `uj/k`, any case.
std::optional<HeatCapacityUnit> parse_heat_capacity_unit(std::string_view text);
std::string_view heat_capacity_unit_name(HeatCapacityUnit unit);  // as the option spells it

// --heat-capacity-mass and the mass the calorimeter recorded may differ by this factor at most.
inline constexpr double kMassOverrideRatio = 2.0;

// Points closer than this in temperature are one point.
inline constexpr double kMergeDistance = 0.01;  // K

struct HeatCapacityRequest {
  std::string temperature_column;        // --hc-temperature-column
  std::string value_column;              // --hc-column
  std::optional<HeatCapacityUnit> unit;  // --hc-unit
  std::optional<double> molar_mass;      // --molar-mass, g/mol
  std::optional<double> mass_grams;      // --heat-capacity-mass, else the run's mass
  bool mass_is_the_runs = false;         // mass_grams came from the run, not the option
};

struct HeatCapacityImport {
  std::string name;
  std::vector<companion::HeatCapacityPoint> points;
  std::int64_t rows = 0;
  std::int64_t other_fields = 0;  // rows skipped for their field
  std::int64_t no_value = 0;      // rows without a usable temperature or heat capacity
  std::int64_t merged = 0;        // points merged into a neighbour
  std::string conversion;         // how the values became J kg^-1 K^-1, for the summary
};

HeatCapacityImport read_heat_capacity(std::istream& input, const std::string& name,
                                      const HeatCapacityRequest& request);

}  // namespace quelvar::importer
