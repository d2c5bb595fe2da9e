// Fuzz target for the report's reader of a run's samples.json (--reuse-samples): the spread kept
// for the table beside it. The table is the bundled export's run (kept_samples_table.dat, lifts 3
// and 10 K) and the key that of its kept spread, so that the seed, a spread the report kept for
// that run, is taken whole. The input's first byte: bit 1 asks for the adiabatic change's sigma
// too; the rest is the file.
//
// Invariants checked:
// - a spread taken is of the table's shape and sense: its temperatures and fields the table's, a
//   finite sigma at or above 0 in every cell and figure, one per row and field, one TEC sigma per
//   lift; with the adiabatic change, a sigma per field's peak and cells of the table's shape;
// - a spread not taken leaves what it was given as it was;
// - a spread taken, kept again (keep_samples), is taken again the same;
// - the report's outputs render with the spread taken.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/run_folder_fixture.h"
#include "report/analysis/report.h"
#include "report/inputs/table_file.h"
#include "report/outputs/json_output.h"
#include "report/outputs/summary_text.h"
#include "report/sampling/kept_samples.h"

namespace {

using fuzzing::check;
using namespace quelvar::report;

const double kLifts[] = {3.0, 10.0};

const ResultTable& table() {
  static const ResultTable read = [] {
    std::ifstream in(std::string(QUELVAR_SOURCE_DIR) + "/fuzz/kept_samples_table.dat",
                     std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ResultTable t;
    TableError error;
    check(read_result_table(text, &t, &error), "the table");
    return t;
  }();
  return read;
}

const nlohmann::json& key() {
  static const nlohmann::json k = nlohmann::json::parse(
      R"({"digest": "2d8b29f64c556e92", "drawn": "import", "heat_capacity": true,)"
      R"( "lifts": [3.0, 10.0], "mass_error": null, "samples": 4, "seed": 1, "version": "1.0.0"})");
  return k;
}

bool sound(const std::optional<double>& sigma) {
  return !sigma || (std::isfinite(*sigma) && *sigma >= 0.0);
}

template <typename Cell>
bool grid_of_table(const std::vector<std::vector<Cell>>& cells) {
  if (cells.size() != table().temperatures.size()) return false;
  for (const auto& row : cells) {
    if (row.size() != table().fields.size()) return false;
    for (const auto& cell : row) {
      if (!sound(std::optional<double>(cell))) return false;
    }
  }
  return true;
}

bool same(const Uncertainty& a, const Uncertainty& b) {
  return nlohmann::json(a.sigma) == nlohmann::json(b.sigma) && a.samples == b.samples &&
         a.seed == b.seed && a.temperatures == b.temperatures && a.fields == b.fields &&
         a.exponent_sigma == b.exponent_sigma && a.scope == b.scope && a.noise == b.noise &&
         a.field_sigmas.size() == b.field_sigmas.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool with_adiabatic = (data[0] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::filesystem::path file = fuzzing::write_run_file(kKeptSamplesFileName, bytes);
  Uncertainty uncertainty;
  uncertainty.scope = "untouched";
  AdiabaticReport adiabatic;
  adiabatic.cp_source = "untouched";
  if (!load_kept_samples(file, key(), table(), kLifts, &uncertainty,
                         with_adiabatic ? &adiabatic : nullptr)) {
    check(uncertainty.scope == "untouched" && uncertainty.sigma.empty() &&
              adiabatic.peak_sigma.empty() && !adiabatic.sigma,
          "a spread not taken leaves what it was given");
    return 0;
  }
  check(uncertainty.temperatures == table().temperatures && uncertainty.fields == table().fields,
        "the table's temperatures and fields");
  check(grid_of_table(uncertainty.sigma) && grid_of_table(uncertainty.exponent_sigma),
        "a sound sigma per row and field");
  check(uncertainty.field_sigmas.size() == table().fields.size(), "a figure's sigma per field");
  for (const FieldSigma& s : uncertainty.field_sigmas) {
    check(sound(s.peak) && sound(s.t_peak) && sound(s.fwhm) && sound(s.rcp) && sound(s.rc),
          "sound figures' sigmas");
    check(s.tec.size() == std::size(kLifts), "a TEC sigma per lift");
    for (const auto& tec : s.tec) check(sound(tec), "sound TEC sigmas");
  }
  if (with_adiabatic) {
    check(adiabatic.peak_sigma.size() == table().fields.size(), "a peak sigma per field");
    for (const auto& peak : adiabatic.peak_sigma) check(sound(peak), "sound peak sigmas");
    check(!adiabatic.sigma || grid_of_table(*adiabatic.sigma), "dT_ad cells of the table");
  }

  std::string why;
  check(keep_samples(file, key(), uncertainty, with_adiabatic ? &adiabatic : nullptr, &why),
        "kept again");
  Uncertainty again;
  AdiabaticReport adiabatic_again;
  check(load_kept_samples(file, key(), table(), kLifts, &again,
                          with_adiabatic ? &adiabatic_again : nullptr),
        "kept again, taken again");
  check(same(uncertainty, again), "kept again, the same");

  Report report = compute_report(table(), kLifts);
  report.uncertainty = uncertainty;
  check(!report_to_json(report, "Quelvar.dat").is_null() &&
            !format_summary(report, "Quelvar.dat").empty(),
        "the outputs render");
  return 0;
}
