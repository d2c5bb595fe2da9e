// The summary an import prints: files read, rows used and skipped by reason, the curves, the grid
// and the divisor with where it came from.
#pragma once

#include <string>

#include "import/options.h"

namespace quelvar::importer {

std::string summary_text(const ImportResult& result, const std::string& folder);

}  // namespace quelvar::importer
