// Where a run came from, for the report's page: the import's record beside the table
// (import.json: each export's name, size and checksum, the options, the grid and the divisor with
// its origin), or why there is none that can be shown.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace quelvar::report {

struct RunOrigin {
  // The record as import.json holds it, when it is there, is such a record and belongs to the
  // run beside it (its run digest is that of the control file); null otherwise.
  nlohmann::json record;
  std::string note;  // why `record` is null
};

// The origin of the run in `folder` (the table's folder; empty: the working folder). Never fails:
// a missing, unreadable or foreign record is a note.
RunOrigin read_run_origin(const std::filesystem::path& folder);

}  // namespace quelvar::report
