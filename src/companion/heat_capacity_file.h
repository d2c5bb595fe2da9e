// The run folder's heat capacity, "heat_capacity.dat": the zero-field heat capacity per mass that
// quelvar-import writes beside the run and quelvar-report reads to give the adiabatic temperature
// change. A header line, then one point per line: temperature (K), C_p and its standard error
// (J kg^-1 K^-1; 0 where unknown), separated by blanks, temperatures increasing. Values are written
// with 17 significant digits, so that they read back as the same doubles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelvar::companion {

inline constexpr std::string_view kHeatCapacityFileName = "heat_capacity.dat";

struct HeatCapacityPoint {
  double temperature = 0.0;  // K
  double value = 0.0;        // J kg^-1 K^-1
  double sigma = 0.0;        // J kg^-1 K^-1, 0 where unknown
};

// `origin` ends the first header line: where the points came from. The import binds the text to
// its run (companion/run_binding.h).
std::string format_heat_capacity_file(const std::vector<HeatCapacityPoint>& points,
                                      std::string_view origin);

// Reads the points back (lines starting with '#' are comments). Refused,
// with the line in `err`: a line that is not three finite numbers, a temperature that is not above
// zero or not above the one before, a C_p that is not above zero, a negative sigma, fewer than
// three points.
bool parse_heat_capacity_file(std::string_view text, std::vector<HeatCapacityPoint>* points,
                              std::string* err);

}  // namespace quelvar::companion
