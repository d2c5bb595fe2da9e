// Fuzz target for the report's reader of a run's isotherms.dat (the readings an import kept with
// --isotherms) and the check that ties it to the run beside it.
//
// Invariants checked:
// - an accepted text holds one isotherm or more, each of two readings or more at a finite
//   temperature above 0 K, every field and moment finite, the applied field strictly rising
//   within an isotherm, the three lists of one length;
// - a refusal says why;
// - the tie to the run beside it never fails on any key: a key other than the run's belongs to
//   another run.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "companion/heat_capacity_file.h"
#include "fuzz/run_folder_fixture.h"
#include "report/inputs/isotherms_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzing::check;
  using quelvar::report::MeasuredIsotherm;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<MeasuredIsotherm> isotherms;
  std::string key, err;
  if (!quelvar::report::parse_isotherms_file(text, &isotherms, &key, &err)) {
    check(!err.empty(), "a refusal says why");
  } else {
    check(!isotherms.empty(), "one isotherm or more");
    for (const MeasuredIsotherm& isotherm : isotherms) {
      check(std::isfinite(isotherm.temperature) && isotherm.temperature > 0.0,
            "temperature above 0 K");
      const std::size_t n = isotherm.applied_field.size();
      check(n >= 2, "two readings or more");
      check(isotherm.internal_field.size() == n && isotherm.moment.size() == n,
            "one length of the lists");
      for (std::size_t i = 0; i < n; ++i) {
        check(std::isfinite(isotherm.applied_field[i]) &&
                  std::isfinite(isotherm.internal_field[i]) && std::isfinite(isotherm.moment[i]),
              "readings finite");
        check(i == 0 || isotherm.applied_field[i] > isotherm.applied_field[i - 1],
              "applied field rising");
      }
    }
  }
  const auto& run = fuzzing::run_folder();
  const std::string control = [&] {
    std::ifstream in(run.folder / "Quelvar.inp", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  const std::string own = quelvar::companion::run_key(control);
  check(quelvar::report::belongs_to_another_run(run.folder, key) == (key != own),
        "another run's key is another run's");
  return 0;
}
