// Helpers of the import tests: fixtures, in-memory files, whole imports without a folder, and
// runs of the built programs in a temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "import/failure.h"
#include "import/importer.h"

namespace quelvar::importer::testing {

std::string fixture_path(const std::string& name);
std::string source_path(const std::string& relative);
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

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

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ProgramRun {
  int status = -1;
  std::string output, error;
};
// Runs `program` with `arguments` in `folder`, standard input empty.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder);

// The folder's files (names and bytes), for before/after comparisons.
std::vector<std::pair<std::string, std::string>> folder_contents(
    const std::filesystem::path& folder);

}  // namespace quelvar::importer::testing
