// Fuzz target for the readers of a run's heat_capacity.dat: the text parser of companion/ and the
// report's reading of the file beside a run (bound to it) or named by --heat-capacity (unbound).
// The input's first byte: bit 1 binds the rest to the run before it is read as the run's file.
//
// Invariants checked:
// - an accepted text holds three points or more, temperatures finite, above 0 K and increasing,
//   C_p finite and above 0, sigma finite and not negative;
// - an accepted text written again (format_heat_capacity_file) reads back as the same points;
// - the file beside the run is accepted only when bound to the run, and then as the parser reads
//   it; the same file named by the user is read as the parser reads it, binding or not; a refusal
//   names the file.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/heat_capacity_file.h"
#include "companion/run_binding.h"
#include "fuzz/run_folder_fixture.h"
#include "report/inputs/run_extra_files.h"

namespace {

using fuzzing::check;
using quelvar::companion::HeatCapacityPoint;

bool same(const std::vector<HeatCapacityPoint>& a, const std::vector<HeatCapacityPoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].temperature != b[i].temperature || a[i].value != b[i].value ||
        a[i].sigma != b[i].sigma) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace companion = quelvar::companion;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<HeatCapacityPoint> points;
  std::string err;
  const bool parsed = companion::parse_heat_capacity_file(text, &points, &err);
  if (!parsed) {
    check(!err.empty(), "a refusal says why");
  } else {
    check(points.size() >= 3, "three points or more");
    for (std::size_t i = 0; i < points.size(); ++i) {
      const HeatCapacityPoint& p = points[i];
      check(std::isfinite(p.temperature) && p.temperature > 0.0, "temperature above 0 K");
      check(i == 0 || p.temperature > points[i - 1].temperature, "temperatures increasing");
      check(std::isfinite(p.value) && p.value > 0.0, "C_p above 0");
      check(std::isfinite(p.sigma) && p.sigma >= 0.0, "sigma not negative");
    }
    std::vector<HeatCapacityPoint> again;
    std::string why;
    check(companion::parse_heat_capacity_file(companion::format_heat_capacity_file(points, "fuzz"),
                                              &again, &why),
          "written, read back");
    check(same(points, again), "written, the same points");
  }

  const auto& run = fuzzing::run_folder();
  const std::string file =
      (data[0] & 1) ? companion::bind_to_run(text, run.digest) : std::string(text);
  const std::filesystem::path path =
      fuzzing::write_run_file(companion::kHeatCapacityFileName, file);
  std::vector<HeatCapacityPoint> plain;
  std::string why;
  const bool file_parses = companion::parse_heat_capacity_file(file, &plain, &why);
  for (const bool beside : {true, false}) {
    std::vector<HeatCapacityPoint> read;
    err.clear();
    if (!quelvar::report::read_heat_capacity(path, beside ? &run.folder : nullptr, &read, &err)) {
      check(!err.empty() && err.find("heat_capacity.dat") != std::string::npos,
            "a refusal names the file");
      continue;
    }
    check(file_parses && same(plain, read), "read as the parser reads it");
    if (beside) check(companion::bound_to_run(file, run.digest, &why), "bound to the run");
  }
  return 0;
}
