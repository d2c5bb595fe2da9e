// Where the report's outputs go, checked before any work, by one rule for a report and for a
// comparison of several: a path that cannot be written is the data's or the system's failure, two
// outputs on one descriptor the command line's.
#pragma once

#include <string>
#include <vector>

#include "companion/output_file.h"
#include "report/options.h"

namespace quelvar::report {

struct CheckedOutput {
  std::string option;  // the option that asked for it, as "--json"
  companion::OutputTarget target;
};

// Appends where `option`'s `path` goes to `outputs`. False, with `err`, when it cannot be
// written, or when it is a descriptor that an earlier output of `outputs` writes to already
// (--json - --csv -: one stream cannot hold both; a usage error), or a file that an earlier output
// names too, by the same path or through a link (--json x --csv x: a usage error).
bool check_planned_output(const std::string& option, const std::string& path,
                          std::vector<CheckedOutput>* outputs, ReportError* err);

// Whether `target` is standard output (`-`, /dev/stdout, /dev/fd/1): such an output takes the
// summary's place there. Files, devices and plots leave the summary on the screen, so that a run
// that writes its JSON to a file still shows its figures.
bool writes_standard_output(const companion::OutputTarget& target);

}  // namespace quelvar::report
