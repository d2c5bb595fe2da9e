// The files a run carries beside its control and curve files (transitions.dat, heat_capacity.dat,
// import.json, samples.json) describe that run and no other. Each is bound to the run by the
// digest of the run's content, the control file and every curve file it lists, so that a file
// copied from another sample (a composition series at the same fields, whose Quelvar.inp may be
// identical), left by an import that stopped half way, or kept from before a run was changed, is
// told apart from the run's own on every read, and refused with its name and the way out (import
// again).
//
// The plain text files (transitions.dat, heat_capacity.dat) carry the binding as their second line,
// "# run KEY": KEY is the digest of the run's digest and of the file's other bytes, so that the
// file edited by hand does not match either. import.json holds the run's digest as "run_digest"
// (its own bytes are checked by making the import again); samples.json's key holds the bytes of
// the run, its table and its extra files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/input_file.h"

namespace quelvar::companion {

inline constexpr std::string_view kImportRecordFileName = "import.json";
inline constexpr std::string_view kKeptSamplesFileName = "samples.json";

// A 64-bit FNV-1a digest of `bytes`, as 16 hexadecimal digits: what ties a file beside a run to
// that run, and tells an export file changed since its import.
std::string content_digest(std::string_view bytes);

// The same digest over bytes given in pieces (a file read chunk by chunk).
class ContentDigest {
 public:
  void add(std::string_view bytes);
  std::string text() const;

 private:
  std::uint64_t state_ = 14695981039346656037u;  // FNV-1a, 64 bits: the offset basis
};

// The curve files a control file lists, as quelvar-import writes it (the divisor, the grid, then a
// field record and a name record per curve: lines 4, 6, 8, ..., read by run_files.h's
// name_record_name), each once, in order. On a control
// file edited otherwise the list may miss a file the engine reads, but the edit itself changes the
// run's digest.
std::vector<std::string> listed_curve_files(std::string_view control_text);

// The digest of a run's content: the control file's bytes, then each listed curve file's bytes
// (each preceded by its length, so that no two runs' files run together alike). `curve_bytes`
// gives a curve file's bytes by its name, or false with the reason.
using CurveBytes =
    std::function<bool(const std::string& name, std::string* bytes, std::string* err)>;
bool run_digest(std::string_view control_text, const CurveBytes& curve_bytes, std::string* digest,
                std::string* err);

// The digest of the run in `folder`, its control file `control_name`, each file read within
// `limits`; false with `err` naming the file that cannot be read.
bool read_run_digest(const std::filesystem::path& folder, std::string_view control_name,
                     const TextLimits& limits, std::string* digest, std::string* err);

// A plain text file bound to the run of digest `run`: "# run KEY" after its first line.
std::string bind_to_run(std::string_view text, std::string_view run);

// Whether `text` is bound to the run of digest `run`. False, with `err` saying why ("has no
// \"# run\" line", "belongs to another run, or was edited since the import"), otherwise.
bool bound_to_run(std::string_view text, std::string_view run, std::string* err);

// The advice that ends a refusal of such a file: how to make the run's own again.
inline constexpr std::string_view kImportAgain =
    "import the run again (quelvar-import --force) to renew it";

}  // namespace quelvar::companion
