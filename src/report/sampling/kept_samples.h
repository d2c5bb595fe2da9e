// The spread of a run's samples kept in its folder (--reuse-samples): a report made again from the
// same run and the same sampling (the batch example's comparison after each sample's own report,
// or the same report in another format) takes it from there instead of running the engine N times
// again. What the samples depend on is the key: the table, the control file and every curve file
// byte for byte, what the samples draw (the exports' readings, with the import's record, or
// the curve points), the heat capacity's bytes, the lifts, N, the seed and the mass error, and the
// program's version; a kept spread of another key is not used, and is replaced.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "companion/run_binding.h"
#include "report/analysis/adiabatic.h"
#include "report/analysis/uncertainty.h"
#include "report/inputs/run_copy.h"
#include "report/sampling/sampling.h"

namespace quelvar::report {

using companion::kKeptSamplesFileName;

// The key of the samples of `run` (its control file at `control`); with `import_record` (the
// run's import.json, when the samples repeat its import on the exports' readings) its bytes too,
// which hold the exports' sizes and checksums. False, with `err`, when a file of the run cannot
// be read.
bool kept_samples_key(const RunFolder& run, const std::filesystem::path& control,
                      const std::filesystem::path* import_record, std::string_view table_bytes,
                      const SamplingRequest& request, std::span<const double> lifts,
                      const AdiabaticReport* adiabatic, nlohmann::json* key, std::string* err);

// Whether the spread may be kept at `file`: it is missing or a regular file. A symbolic link, a
// FIFO or a device there is never read, written or followed (a FIFO would hang the report, a link
// would write outside the run's folder); false, with `err` saying so, when one stands there.
bool check_kept_samples_file(const std::filesystem::path& file, std::string* err);

// The spread kept in `file` when it is a regular file, readable, of `key` and of the shape and
// sense of `table`'s spread (sigma of every cell and figure finite and at or above 0, one row per
// temperature and one value per field and per lift): the uncertainty, and with `adiabatic` the
// sigma of its cells and peaks. False, leaving both as they were, otherwise (the samples are then
// run afresh and the file replaced).
bool load_kept_samples(const std::filesystem::path& file, const nlohmann::json& key,
                       const ResultTable& table, std::span<const double> lifts,
                       Uncertainty* uncertainty, AdiabaticReport* adiabatic);

// Writes the spread to `file` (replaced whole, or left as it was); false, with `err`, when it
// cannot be written.
bool keep_samples(const std::filesystem::path& file, const nlohmann::json& key,
                  const Uncertainty& uncertainty, const AdiabaticReport* adiabatic,
                  std::string* err);

}  // namespace quelvar::report
