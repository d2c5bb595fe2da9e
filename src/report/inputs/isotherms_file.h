// Reading the run's isotherms (isotherms.dat, written by quelvar-import --isotherms; its layout is
// import/run/isotherms_file.h's) back into isotherms, and the check that ties a file beside a run
// to that run, which the heat capacity shares.
#pragma once

#include <cstddef>
#include <filesystem>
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

// The isotherms, and the run's key into `key` (empty when the file has none). Consecutive rows of
// one temperature form one isotherm. Refused, with the line in `err`: a row that is not four
// finite numbers, a temperature not above 0 K, an applied field not above the one before within
// an isotherm, no isotherm of at least two readings (shorter ones are passed over).
bool parse_isotherms_file(std::string_view text, std::vector<MeasuredIsotherm>* isotherms,
                          std::string* key, std::string* err);

// Whether a file beside the run whose "# run KEY" line says `key` belongs to another run: the
// folder's control file is there and readable, and its run_key is not `key`. An import stopped
// between its files' renames leaves such a file.
bool belongs_to_another_run(const std::filesystem::path& folder, std::string_view key);

}  // namespace quelvar::report
