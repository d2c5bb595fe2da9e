// Fuzz target for the readers of a run's import.json: the import's own (parse_import_record, which
// the report's error bars repeat the import from) and the report's (read_run_origin, for the HTML
// page), the record beside the run of the fuzz targets' run folder. Every "RUN_DIGEST" in the input
// becomes that run's digest, so that the fuzzer reaches what lies past the check of the binding.
//
// Invariants checked:
// - nothing is thrown: a record that is not one is refused with the reason;
// - an accepted record names one export or more;
// - the report takes the record (a JSON object) only when the import's reader accepts it and its
//   run digest is the run's; otherwise it says why in a note naming the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "companion/run_binding.h"
#include "fuzz/run_folder_fixture.h"
#include "import/run/import_record.h"
#include "report/inputs/run_origin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzing::check;
  const auto& run = fuzzing::run_folder();
  std::string text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kPlaceholder = "RUN_DIGEST";
  for (std::size_t at = 0; (at = text.find(kPlaceholder, at)) != std::string::npos;) {
    text.replace(at, kPlaceholder.size(), run.digest);
    at += run.digest.size();
  }
  quelvar::importer::ImportRecord record;
  std::string why;
  const bool parsed = quelvar::importer::parse_import_record(text, &record, &why);
  if (parsed) {
    check(!record.exports.empty(), "one export or more");
  } else {
    check(!why.empty(), "a refusal says why");
  }
  fuzzing::write_run_file(quelvar::companion::kImportRecordFileName, text);
  const quelvar::report::RunOrigin origin = quelvar::report::read_run_origin(run.folder);
  if (origin.record.is_null()) {
    check(origin.note.find("import.json") != std::string::npos, "the note names the file");
  } else {
    check(parsed && record.run_digest == run.digest, "taken only when the run's");
    check(origin.record.is_object(), "the record is an object");
  }
  return 0;
}
