#include "import_testing.h"

#include <gtest/gtest.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace quelvar::importer::testing {

std::string source_path(const std::string& relative) {
  return std::string(QUELVAR_SOURCE_DIR) + "/" + relative;
}

std::string fixture_path(const std::string& name) {
  return source_path("tests/import/fixtures/" + name);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

ImportInput text_input(const std::string& name, const std::string& text) {
  return {name, [text]() -> std::unique_ptr<std::istream> {
            return std::make_unique<std::istringstream>(text);
          }};
}

ImportInput file_input(const std::string& path) {
  return {path, [path]() -> std::unique_ptr<std::istream> {
            auto stream = std::make_unique<std::ifstream>(path, std::ios::binary);
            if (!stream->is_open()) return nullptr;
            return stream;
          }};
}

const std::string& Plan::text(const std::string& name) const {
  for (const auto& [file, text] : texts) {
    if (file == name) return text;
  }
  ADD_FAILURE() << "no file " << name << " in the plan";
  static const std::string none;
  return none;
}

Plan plan(const std::vector<ImportInput>& inputs, const ImportOptions& options) {
  Plan result;
  result.result = plan_import(options, inputs, result.texts);
  return result;
}

TemporaryFolder::TemporaryFolder() {
#if defined(_WIN32)
  // Windows has no mkdtemp: a random name, taken only if it is new.
  std::mt19937_64 generator(std::random_device{}());
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() /
                           ("quelvar-import-test-" + std::to_string(generator()));
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
#else
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quelvar-import-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

#if defined(_WIN32)
// For the command interpreter of Windows: in double quotes (no name here holds one).
std::string quoted(const std::string& text) { return "\"" + text + "\""; }
#else
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}
#endif

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder) {
  TemporaryFolder captures;
  const auto out = captures.path() / "out";
  const auto err = captures.path() / "err";
#if defined(_WIN32)
  // The whole line in one more pair of quotes, which the command interpreter takes off.
  std::string command = "\"cd /d " + quoted(folder.string()) + " && " + quoted(program);
  for (const std::string& argument : arguments) command += " " + quoted(argument);
  command += " <NUL >" + quoted(out.string()) + " 2>" + quoted(err.string()) + "\"";
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.status = status;
#else
  std::string command = "cd " + quoted(folder.string()) + " && " + quoted(program);
  for (const std::string& argument : arguments) command += " " + quoted(argument);
  command += " </dev/null >" + quoted(out.string()) + " 2>" + quoted(err.string());
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  run.output = read_text(out);
  run.error = read_text(err);
  return run;
}

std::vector<std::pair<std::string, std::string>> folder_contents(
    const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.emplace_back(entry.path().filename().string(),
                       entry.is_regular_file() ? read_text(entry.path()) : std::string("(folder)"));
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace quelvar::importer::testing
