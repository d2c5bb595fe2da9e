/*
 * Checks each planned output before any work is done. check_planned_output asks
 * companion::check_output where a path goes, then compares the result against each output already
 * accepted. It refuses a file that resolves to the same file as an earlier one, or a second writer
 * to the same descriptor, and otherwise appends the new output. Each check sees only earlier
 * entries, so callers must pass every output through one shared vector in turn. The error's second
 * member is false for a path that cannot be written and true for the two clashes.
 */
#include "report/outputs/output_check.h"

#include <fmt/format.h>

#include <filesystem>

namespace quelvar::report {
namespace {

// Whether two outputs' final targets (links followed) are one file: the same path once links and
// dots are resolved, or one file under two names (a hard link).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  // If resolution fails for either path, the path comparison is skipped and the equivalent test
  // below decides alone.
  std::error_code error_a, error_b;
  const std::filesystem::path real_a =
      std::filesystem::weakly_canonical(std::filesystem::absolute(a, error_a), error_a);
  const std::filesystem::path real_b =
      std::filesystem::weakly_canonical(std::filesystem::absolute(b, error_b), error_b);
  if (!error_a && !error_b && real_a == real_b) return true;
  std::error_code error;
  // This catches hard links, which resolve to different paths. For files that do not exist yet it
  // cannot report a match, so those rest on the path comparison above.
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

bool check_planned_output(const std::string& option, const std::string& path,
                          std::vector<CheckedOutput>* outputs, ReportError* err) {
  // The target is left empty here for check_output to fill.
  CheckedOutput output{option, {}};
  std::string why;
  if (!companion::check_output(path, &output.target, &why)) {
    *err = {why, false};
    return false;
  }
  for (const CheckedOutput& earlier : *outputs) {
    // Only two file targets are compared as files; descriptors are compared by number below.
    if (output.target.kind == companion::OutputKind::file &&
        earlier.target.kind == companion::OutputKind::file &&
        same_file(earlier.target.destination, output.target.destination)) {
      *err = {fmt::format("{} {} and {} {} name one file{}: the second would overwrite the first; "
                          "give each output a file of its own",
                          earlier.option, earlier.target.path, option, output.target.path,
                          earlier.target.path == output.target.path ? "" : " (through a link)"),
              true};
      return false;
    }
    // Skips the pair unless both are descriptor targets with the same number.
    if (output.target.kind != companion::OutputKind::descriptor ||
        earlier.target.kind != companion::OutputKind::descriptor ||
        earlier.target.descriptor != output.target.descriptor) {
      continue;
    }
    const int descriptor = output.target.descriptor;
    *err = {fmt::format("{} and {} both write to descriptor {} ({}): one stream cannot hold both; "
                        "give one of them a file",
                        earlier.option, option, descriptor,
                        descriptor == 1 ? "standard output" : "the same stream"),
            true};
    return false;
  }
  // An output is appended only after passing against every earlier one, so a refused output is
  // never compared with later ones.
  outputs->push_back(std::move(output));
  return true;
}

bool writes_standard_output(const companion::OutputTarget& target) {
  // Only a descriptor target numbered 1 counts. Descriptor 2 or a file target does not.
  return target.kind == companion::OutputKind::descriptor && target.descriptor == 1;
}

}  // namespace quelvar::report
