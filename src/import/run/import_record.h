// How a run was imported, "import.json" beside its control file: the files read (where they are
// from the run folder and absolutely, their size and digest), every option that shaped the run,
// what came of them (grid, divisor and where it came from, the bin rule, each curve's file), and
// the digest of the control file written with it. With it the import can be repeated exactly
// (import_replay.h): quelvar-report does so to draw the raw readings again for its error bars.
//
// The file is not listed by the control file: like transitions.dat it takes its name right after
// the run's commit (folder_commit.h), so that until then the folder holds the old run with its own
// record, and the digest tells a record from another run (an import stopped between the two
// renames) from the run's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "companion/run_binding.h"
#include "import/options.h"

namespace quelvar::importer {

using companion::kImportRecordFileName;
inline constexpr std::string_view kImportRecordFormat = "quelvar-import run record 1";

// A file the import read.
struct RecordedFile {
  std::string name;           // as given to the import (the curve files' first lines quote it)
  std::string path;           // from the run folder
  std::string absolute_path;  // as it was when the run was imported
  std::uint64_t size = 0;
  std::string checksum;  // companion::content_digest of its bytes
};

struct ImportRecord {
  std::vector<RecordedFile> exports;
  std::optional<RecordedFile> heat_capacity;
  // The options as the command line gave them (files, output and force aside).
  ImportOptions options;
  // What came of them.
  GridRequest grid;
  double divisor = 1.0;
  std::string divisor_origin;
  BinRule bin_rule = BinRule::arc_length;
  std::vector<std::string> curve_files;
  bool other_direction_left_out = false;  // ImportResult's, written only when true
  std::string run_digest;                 // companion::run_digest of the run written with it
};

// The bytes of a file, whole; nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The facts of one file read: its size and digest, and its path from `run_folder` (relative when
// one exists, else absolute) and absolutely.
RecordedFile describe_file(const std::string& name, const std::filesystem::path& run_folder);

// import.json's text; `run_digest` is that of the run written with it (companion/run_binding.h).
std::string import_record_text(const ImportOptions& options, const ImportResult& result,
                               const std::vector<RecordedFile>& exports,
                               const std::optional<RecordedFile>& heat_capacity,
                               std::string_view run_digest);

// Reads import.json's text back; false, with the reason in `why`, when it is not JSON or not
// such a record.
bool parse_import_record(std::string_view text, ImportRecord* record, std::string* why);

}  // namespace quelvar::importer
