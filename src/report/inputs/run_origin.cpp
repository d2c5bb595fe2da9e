#include "report/inputs/run_origin.h"

#include <fmt/format.h>

#include <system_error>

#include "companion/byte_text.h"
#include "companion/heat_capacity_file.h"
#include "companion/input_file.h"
#include "import/run/import_record.h"
#include "model/run_state.h"
#include "report/inputs/run_copy.h"
#include "report/inputs/run_extra_files.h"

namespace quelvar::report {

RunOrigin read_run_origin(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path base = folder.empty() ? fs::path(".") : folder;
  const fs::path path = base / importer::kImportRecordFileName;
  RunOrigin origin;
  std::error_code error;
  if (!fs::exists(path, error)) {
    origin.note = fmt::format(
        "no {} beside the table: the run was not made by quelvar-import (or by an older one), "
        "so its exports and options are not known",
        importer::kImportRecordFileName);
    return origin;
  }
  std::string text, why;
  if (!companion::read_text_file(path.string(), kRunFileLimits, &text, &why)) {
    origin.note = fmt::format("{} cannot be read: {}", path.string(), why);
    return origin;
  }
  importer::ImportRecord record;
  if (!importer::parse_import_record(text, &record, &why)) {
    origin.note = fmt::format("{}: {}", path.string(), why);
    return origin;
  }
  std::string run;
  const fs::path control_path = base / kControlFileName;
  if (!read_run_digest(base, &run, &why) || run != record.run_digest) {
    origin.note = fmt::format(
        "{} belongs to another run than the one beside it (its digest is not that of {} and the "
        "curve files it lists)",
        path.string(), control_path.string());
    return origin;
  }
  // Bytes of names that are not UTF-8 come back as they were (companion/byte_text.h).
  if (!companion::parse_json_text(text, &origin.record, &why)) {
    origin.note = fmt::format("{}: {}", path.string(), why);
  }
  return origin;
}

}  // namespace quelvar::report
