// The run folder's heat capacity, "heat_capacity.dat": the zero-field heat capacity per mass that
// quelvar-import writes beside the run and quelvar-report reads to give the adiabatic temperature
// change. A header line, then one point per line: temperature (K), C_p and its standard error
// (J kg^-1 K^-1; 0 where unknown), separated by blanks, temperatures increasing. Values are written
// with 17 significant digits, so that they read back as the same doubles.
#pragma once

#include <cstdint>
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

// A 64-bit FNV-1a digest of `bytes`, as 16 hexadecimal digits: what ties a file beside a run to
// that run's control file, and tells an export file changed since its import.
std::string content_digest(std::string_view bytes);

// The same digest over bytes given in pieces (a file read chunk by chunk).
class ContentDigest {
 public:
  void add(std::string_view bytes);
  std::string text() const;

 private:
  std::uint64_t state_ = 14695981039346656037u;  // FNV-1a, 64 bits: the offset basis
};

// The run a heat capacity was imported with: content_digest of that run's control file. A run
// folder is replaced all or nothing, but heat_capacity.dat takes its name before the control file's
// commit: an import stopped in between leaves the old run beside the new heat capacity, and the
// digest tells the two apart.
std::string run_key(std::string_view control_text);

// The header line that carries run_key in a file beside the run: "# run KEY".
inline constexpr std::string_view kRunKeyPrefix = "# run ";

// `origin` ends the first header line: where the points came from; `key` (run_key of the run's
// control file) is the second header line, "# run KEY".
std::string format_heat_capacity_file(const std::vector<HeatCapacityPoint>& points,
                                      std::string_view origin, std::string_view key);

// Reads the points back, and the run's key into `key` (empty when the file has none). Refused,
// with the line in `err`: a line that is not three finite numbers, a temperature that is not above
// zero or not above the one before, a C_p that is not above zero, a negative sigma, fewer than
// three points.
bool parse_heat_capacity_file(std::string_view text, std::vector<HeatCapacityPoint>* points,
                              std::string* key, std::string* err);

}  // namespace quelvar::companion
