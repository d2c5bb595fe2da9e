#include "support/quelvar_run.h"

#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>

#include "support/test_files.h"

namespace quelvar::testing {

ProcessResult run_quelvar(const ProcessSetup& setup) {
  TemporaryFolder folder;
  for (const auto& [name, bytes] : setup.files) {
    const std::filesystem::path path = folder.file(name);
    std::filesystem::create_directories(path.parent_path());
    write_file(path, bytes);
  }
  for (const std::string& name : setup.read_only) {
    std::filesystem::permissions(folder.file(name),
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
  }
  ProcessOptions options;
  options.arguments = setup.arguments;
  options.folder = folder.path();
  options.standard_input = setup.standard_input;
  options.standard_output_path = setup.standard_output_path;
  std::string program = QUELVAR_BINARY;
#if !defined(_WIN32)
  // In a coverage build the unprivileged binary may not update the build's profile data; its
  // complaints would land on the standard error under test. It writes it here instead, unused.
  std::optional<TemporaryFolder> profile_data;
  // The build folder may sit where "nobody" cannot reach it (a checkout in a mode-700 home): that
  // user runs a copy of the binary from a folder it can enter.
  std::optional<TemporaryFolder> program_copy;
  if (!setup.read_only.empty() && ::geteuid() == 0) {
    options.unprivileged = true;
    profile_data.emplace();
    ::chmod(profile_data->path().c_str(), 0777);
    options.environment.push_back("GCOV_PREFIX=" + profile_data->path().string());
    program_copy.emplace();
    ::chmod(program_copy->path().c_str(), 0755);
    program = program_copy->file("quelvar");
    std::filesystem::copy_file(QUELVAR_BINARY, program);
    ::chmod(program.c_str(), 0755);
    ::chmod(folder.path().c_str(), 0777);
    for (const auto& [name, bytes] : setup.files) {
      if (std::find(setup.read_only.begin(), setup.read_only.end(), name) ==
          setup.read_only.end()) {
        ::chmod(folder.file(name).c_str(), 0666);
      }
    }
  }
#endif
  ProcessResult run = run_program(program, options);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
    if (!entry.is_regular_file()) continue;
    run.files[std::filesystem::relative(entry.path(), folder.path()).generic_string()] =
        read_file(entry.path());
  }
  return run;
}

}  // namespace quelvar::testing
