// The whole import: export files in, a run folder out (the control file and one curve file per
// field), and the facts the summary reports. The command line's options arrive here already parsed.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "import/options.h"

namespace quelvar::importer {

// `--fields`: tesla values separated by commas, each above 0, no two within 1 Oe; returned in
// increasing order. Refuses (usage) anything else.
std::vector<double> parse_field_list(std::string_view text);

// Runs the import and writes the folder. Refusals are ImportFailure; nothing is written then.
ImportResult run_import(const ImportOptions& options);

// The import up to the files' texts, without touching the file system beyond reading `inputs`:
// used by run_import and by the fuzz target. `inputs` are (name, stream opener) pairs.
struct ImportInput {
  std::string name;
  std::function<std::unique_ptr<std::istream>()> open;
};
// `names_in_use` are the names the output folder's Quelvar.inp lists (run/folder_commit.h), which
// the new curve files avoid. With `heat_capacity`, its zero-field heat capacity is read as well and
// becomes heat_capacity.dat (companion/heat_capacity_file.h) among the texts. `adjust_readings`,
// when given, sees every usable reading of the files (in the order read) before anything is made
// of them: a repeated import draws their moments there (import_replay.h).
using ReadingsAdjustment = std::function<void(std::vector<Reading>&)>;
ImportResult plan_import(const ImportOptions& options, const std::vector<ImportInput>& inputs,
                         std::vector<std::pair<std::string, std::string>>& texts,
                         const std::set<std::string>& names_in_use = {},
                         const ImportInput* heat_capacity = nullptr,
                         const ReadingsAdjustment& adjust_readings = {});

}  // namespace quelvar::importer
