// Fuzz target for the report's readers of a run's isotherms.dat (the readings an import kept with
// --isotherms): the text parser, and the reading of the file beside a run with its binding to the
// run's content. The input's first byte: bit 1 binds the rest to the run before it is read as the
// run's file, as an import does.
//
// Invariants checked:
// - an accepted text holds one isotherm or more, each of two readings or more at a finite
//   temperature above 0 K, every field and moment finite, the applied field strictly rising
//   within an isotherm, the three lists of one length;
// - a refusal says why;
// - the run's file read beside the run: a refusal names the file; an accepted one was bound to
//   the run and reads as the text parser reads it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "companion/run_binding.h"
#include "fuzz/run_folder_fixture.h"
#include "import/run/isotherms_file.h"
#include "report/inputs/isotherms_file.h"
#include "report/inputs/run_extra_files.h"

namespace {

using fuzzing::check;
using quelvar::report::MeasuredIsotherm;

void check_isotherms(const std::vector<MeasuredIsotherm>& isotherms) {
  check(!isotherms.empty(), "one isotherm or more");
  for (const MeasuredIsotherm& isotherm : isotherms) {
    check(std::isfinite(isotherm.temperature) && isotherm.temperature > 0.0,
          "temperature above 0 K");
    const std::size_t n = isotherm.applied_field.size();
    check(n >= 2, "two readings or more");
    check(isotherm.internal_field.size() == n && isotherm.moment.size() == n,
          "one length of the lists");
    for (std::size_t i = 0; i < n; ++i) {
      check(std::isfinite(isotherm.applied_field[i]) && std::isfinite(isotherm.internal_field[i]) &&
                std::isfinite(isotherm.moment[i]),
            "readings finite");
      check(i == 0 || isotherm.applied_field[i] > isotherm.applied_field[i - 1],
            "applied field rising");
    }
  }
}

bool same(const std::vector<MeasuredIsotherm>& a, const std::vector<MeasuredIsotherm>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].temperature != b[i].temperature || a[i].applied_field != b[i].applied_field ||
        a[i].internal_field != b[i].internal_field || a[i].moment != b[i].moment) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace companion = quelvar::companion;
  namespace report = quelvar::report;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<MeasuredIsotherm> isotherms;
  std::string err;
  if (!report::parse_isotherms_file(text, &isotherms, &err)) {
    check(!err.empty(), "a refusal says why");
  } else {
    check_isotherms(isotherms);
  }

  const auto& run = fuzzing::run_folder();
  const std::string file =
      (data[0] & 1) ? companion::bind_to_run(text, run.digest) : std::string(text);
  const std::string_view name = quelvar::importer::kIsothermsFileName;
  fuzzing::write_run_file(name, file);
  std::vector<MeasuredIsotherm> beside;
  bool present = false;
  err.clear();
  if (!report::read_run_isotherms(run.folder, name, &beside, &present, &err)) {
    if (err.empty() || err.find(name) == std::string::npos) {
      std::fprintf(stderr, "refusal: %s\n", err.c_str());
      check(false, "a refusal names the file");
    }
    return 0;
  }
  check(present, "the file is there");
  std::string why;
  check(companion::bound_to_run(file, run.digest, &why), "accepted only when bound to the run");
  std::vector<MeasuredIsotherm> plain;
  check(report::parse_isotherms_file(file, &plain, &why) && same(plain, beside),
        "read as the parser reads it");
  check_isotherms(beside);
  return 0;
}
