#include "report/outputs/output_check.h"

#include <fmt/format.h>

namespace quelvar::report {

bool check_planned_output(const std::string& option, const std::string& path,
                          std::vector<CheckedOutput>* outputs, ReportError* err) {
  CheckedOutput output{option, {}};
  std::string why;
  if (!companion::check_output(path, &output.target, &why)) {
    *err = {why, false};
    return false;
  }
  for (const CheckedOutput& earlier : *outputs) {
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
  outputs->push_back(std::move(output));
  return true;
}

bool writes_standard_output(const companion::OutputTarget& target) {
  return target.kind == companion::OutputKind::descriptor && target.descriptor == 1;
}

}  // namespace quelvar::report
