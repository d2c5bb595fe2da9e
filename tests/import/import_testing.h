// Helpers of the import tests: fixtures, in-memory files and whole imports without a folder.
// Temporary folders, files and runs of the built programs come from the tests' shared support.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "import/failure.h"
#include "import/importer.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace quelvar::importer::testing {

using quelvar::testing::ProcessResult;
using quelvar::testing::read_file;
using quelvar::testing::run_program;
using quelvar::testing::source_path;
using quelvar::testing::TemporaryFolder;
using quelvar::testing::write_file;

std::string fixture_path(const std::string& name);

// A file whose bytes are `text`, named `name` in messages.
ImportInput text_input(const std::string& name, const std::string& text);
ImportInput file_input(const std::string& path);

// plan_import with the texts it would write.
struct Plan {
  ImportResult result;
  std::vector<std::pair<std::string, std::string>> texts;
  const std::string& text(const std::string& name) const;
};
Plan plan(const std::vector<ImportInput>& inputs, const ImportOptions& options = {});

// The message of the ImportFailure that `body` throws, with its exit status; fails the test when
// nothing is thrown.
struct Refusal {
  int status = 0;
  std::string message;
};
template <typename Body>
Refusal refusal_of(Body body) {
  try {
    body();
  } catch (const ImportFailure& failure) {
    return {failure.exit_status(), failure.what()};
  }
  return {0, "(no refusal)"};
}

// The folder's files (names and bytes), for before/after comparisons.
std::vector<std::pair<std::string, std::string>> folder_contents(
    const std::filesystem::path& folder);

}  // namespace quelvar::importer::testing
