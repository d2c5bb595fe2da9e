/*
 * Builds import-test inputs from fixture files or in-memory strings, runs plan_import while
 * keeping the texts it would write, and lists a folder's files for before/after comparisons.
 */
#include "import/import_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quelvar::importer::testing {

std::string fixture_path(const std::string& name) {
  return source_path("tests/import/fixtures/" + name);
}

ImportInput text_input(const std::string& name, const std::string& text) {
  // The text is captured by value, so each call of the opener returns a new stream that reads from
  // the start.
  return {name, [text]() -> std::unique_ptr<std::istream> {
            return std::make_unique<std::istringstream>(text);
          }};
}

ImportInput file_input(const std::string& path) {
  return {path, [path]() -> std::unique_ptr<std::istream> {
            auto stream = std::make_unique<std::ifstream>(path, std::ios::binary);
            // A file that cannot be opened gives a null stream instead of an empty one.
            if (!stream->is_open()) return nullptr;
            return stream;
          }};
}

const std::string& Plan::text(const std::string& name) const {
  for (const auto& [file, text] : texts) {
    if (file == name) return text;
  }
  // Records a non-fatal test failure and keeps going, returning an empty string that stays valid
  // after the call.
  ADD_FAILURE() << "no file " << name << " in the plan";
  static const std::string none;
  return none;
}

Plan plan(const std::vector<ImportInput>& inputs, const ImportOptions& options) {
  Plan result;
  result.result = plan_import(options, inputs, result.texts);
  return result;
}

std::vector<std::pair<std::string, std::string>> folder_contents(
    const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.emplace_back(entry.path().filename().string(),
                       entry.is_regular_file() ? read_file(entry.path()) : std::string("(folder)"));
  }
  // Directory iteration order is unspecified, so sorting makes two listings comparable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace quelvar::importer::testing
