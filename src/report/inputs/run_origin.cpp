/*
 * Finds the import record beside a run's table for the report's page, and never fails. Each
 * refusal leaves the record null and says why in the note. The record's text must first parse as
 * an import record. Then the control file's run key must equal the record's digest. Only then is
 * the same text parsed as JSON and kept.
 */
#include "report/inputs/run_origin.h"

#include <fmt/format.h>

#include <system_error>

#include "companion/heat_capacity_file.h"
#include "companion/input_file.h"
#include "import/run/import_record.h"
#include "model/run_state.h"
#include "report/inputs/run_copy.h"

namespace quelvar::report {

RunOrigin read_run_origin(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  // An empty folder stands for the working folder, so the record is looked for at "./import.json".
  const fs::path base = folder.empty() ? fs::path(".") : folder;
  const fs::path path = base / importer::kImportRecordFileName;
  RunOrigin origin;
  std::error_code error;
  // An error reading the status counts as absence, and gives the same note as a record that is not
  // there.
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
  std::string control;
  const fs::path control_path = base / kControlFileName;
  // A control file that cannot be read gives the same "another run" note as a digest that differs.
  if (!companion::read_text_file(control_path.string(), kRunFileLimits, &control, &why) ||
      companion::run_key(control) != record.run_digest) {
    origin.note = fmt::format(
        "{} belongs to another run than the one beside it (its digest is not that of {})",
        path.string(), control_path.string());
    return origin;
  }
  origin.record = nlohmann::json::parse(text);
  return origin;
}

}  // namespace quelvar::report
