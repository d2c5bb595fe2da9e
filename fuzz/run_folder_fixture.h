// What the fuzz targets of a run's extra files share: a run folder of their own (the bundled
// export imported once into a temporary folder, as quelvar-import makes it), the digest of its
// content, and the writing of an input as one of its files. A target binds an input to this run ("#
// run KEY", or RUN_DIGEST replaced in import.json) where the input's first byte says, so that the
// fuzzer reaches both what lies past the binding's check and the check itself.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "import/failure.h"
#include "import/importer.h"
#include "report/inputs/run_extra_files.h"

namespace fuzzing {

inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

struct RunFolder {
  std::filesystem::path folder;
  std::string digest;
};

// The run folder, made at the first call.
inline const RunFolder& run_folder() {
  static const RunFolder run = [] {
    namespace fs = std::filesystem;
    RunFolder made;
    char pattern[] = "/tmp/quelvar-fuzz-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    check(folder != nullptr, "a temporary folder");
    made.folder = fs::path(folder) / "run";
    quelvar::importer::ImportOptions options;
    options.files = {std::string(QUELVAR_SOURCE_DIR) + "/examples/export/ferromagnet_sweeps.dat"};
    options.output = made.folder;
    try {
      quelvar::importer::run_import(options);
    } catch (const quelvar::importer::ImportFailure& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      check(false, "the bundled export imported");
    }
    std::string why;
    check(quelvar::report::read_run_digest(made.folder, &made.digest, &why), "the run's digest");
    // Gone when the fuzzer ends its run (a crash leaves it, with the input that made it).
    static const struct Removal {
      std::filesystem::path folder;
      ~Removal() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
      }
    } removal{fs::path(folder)};
    return made;
  }();
  return run;
}

// Writes `bytes` as the run folder's file `name`, replacing what was there.
inline std::filesystem::path write_run_file(std::string_view name, std::string_view bytes) {
  const std::filesystem::path path = run_folder().folder / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  check(static_cast<bool>(out), "the input written");
  return path;
}

}  // namespace fuzzing
