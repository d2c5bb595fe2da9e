// Reading the run's isotherms (isotherms.dat, written by quelvar-import --isotherms; its layout is
// import/run/isotherms_file.h's) back into isotherms. Whether the file is the run's own is checked
// where it is read from the run's folder (run_extra_files.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "companion/input_file.h"

namespace quelvar::report {

// One isotherm: its temperature and its readings, the field rising.
struct MeasuredIsotherm {
  double temperature = 0.0;            // K
  std::vector<double> applied_field;   // T
  std::vector<double> internal_field;  // T
  std::vector<double> moment;          // A m^2 kg^-1
};

// An import keeps every reading of its isotherms: a few hundred thousand lines at most.
inline constexpr companion::TextLimits kIsothermsLimits = {
    std::size_t{1} << 26, std::size_t{1} << 12,
    "isotherms.dat holds one short line per reading: the report reads up to 64 MiB with lines "
    "up to 4 KiB"};

// The isotherms (the "# run" line is a header line like the others). Consecutive rows of one
// temperature form one isotherm. Refused, with the line in `err`: a row that is not four
// finite numbers, a temperature not above 0 K, an applied field not above the one before within
// an isotherm, no isotherm of at least two readings (shorter ones are passed over).
bool parse_isotherms_file(std::string_view text, std::vector<MeasuredIsotherm>* isotherms,
                          std::string* err);

}  // namespace quelvar::report
