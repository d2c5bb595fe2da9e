// Fuzz target for the readers of a run's transitions.dat: the text parser of companion/ and the
// report's reading of the file beside a run (its binding to the run, the curves it names, each
// T_t within its curve's temperatures). The input's first byte: bit 1 binds the rest to the run
// before it is read as the run's file, as an import does.
//
// Invariants checked:
// - an accepted text holds one curve or more, each field finite and not negative, each jump's
//   numbers finite, T_t above 0 K, its sigmas and interval not negative;
// - an accepted text written again (format_transitions_file) reads back as the same curves and
//   the same other direction's lines (each with no curve file, its direction stated and not the
//   run's), the run's curves alike when the other direction is not asked for; bound to a run it
//   is bound to that run and to no other;
// - the run's file read beside the run: a refusal says why and names the file; an accepted one
//   names only curve files the run lists, each T_t within the run's temperatures (211 to 339 K in
//   the bundled export's run), and was bound to the run; the same bytes parse as the text parser
//   reads them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "companion/run_binding.h"
#include "companion/transitions_file.h"
#include "fuzz/run_folder_fixture.h"
#include "report/inputs/run_extra_files.h"

namespace {

using fuzzing::check;
using quelvar::companion::CurveTransition;

bool same(const std::vector<CurveTransition>& a, const std::vector<CurveTransition>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].field != b[i].field || a[i].curve != b[i].curve || a[i].direction != b[i].direction ||
        a[i].jump.has_value() != b[i].jump.has_value()) {
      return false;
    }
    if (!a[i].jump) continue;
    const auto &x = *a[i].jump, &y = *b[i].jump;
    if (x.temperature != y.temperature || x.temperature_sigma != y.temperature_sigma ||
        x.dm != y.dm || x.dm_sigma != y.dm_sigma || x.interval != y.interval) {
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
  std::vector<CurveTransition> curves, other;
  std::string err;
  const bool parsed = companion::parse_transitions_file(text, &curves, &err, &other);
  if (!parsed) {
    check(!err.empty(), "a refusal says why");
  } else {
    check(!curves.empty(), "one curve or more");
    for (const CurveTransition& curve : curves) {
      check(std::isfinite(curve.field) && curve.field >= 0.0, "field finite, not negative");
      if (!curve.jump) continue;
      const companion::MomentJump& j = *curve.jump;
      check(std::isfinite(j.temperature) && j.temperature > 0.0, "T_t finite, above 0 K");
      check(std::isfinite(j.dm) && std::isfinite(j.temperature_sigma) &&
                std::isfinite(j.dm_sigma) && std::isfinite(j.interval),
            "jump finite");
      check(j.temperature_sigma >= 0.0 && j.dm_sigma >= 0.0 && j.interval >= 0.0,
            "sigmas and interval not negative");
    }
    for (const CurveTransition& curve : other) {
      check(curve.curve == companion::kNoCurveFile, "the other direction has no curve file");
      check(curve.direction != companion::SweepDirection::unstated, "its direction stated");
      for (const CurveTransition& run_curve : curves) {
        check(run_curve.direction != curve.direction, "not the run's direction");
      }
    }
    const std::string written = companion::format_transitions_file(curves, "fuzz", other);
    std::vector<CurveTransition> again, other_again;
    std::string why;
    check(companion::parse_transitions_file(written, &again, &why, &other_again),
          "written, read back");
    check(same(curves, again) && same(other, other_again), "written, the same curves");
    check(companion::parse_transitions_file(written, &again, &why) && same(curves, again),
          "the run's curves alone without the other direction");
    const std::string bound = companion::bind_to_run(written, "0123456789abcdef");
    check(companion::bound_to_run(bound, "0123456789abcdef", &why), "bound to its run");
    check(!companion::bound_to_run(bound, "0123456789abcdeF", &why), "bound to no other");
    check(companion::parse_transitions_file(bound, &again, &why) && same(curves, again),
          "the binding line is a comment");
  }

  const auto& run = fuzzing::run_folder();
  const std::string file =
      (data[0] & 1) ? companion::bind_to_run(text, run.digest) : std::string(text);
  fuzzing::write_run_file(companion::kTransitionsFileName, file);
  std::vector<CurveTransition> beside;
  bool present = false;
  err.clear();
  if (!quelvar::report::read_run_transitions(run.folder, &beside, &present, &err)) {
    if (err.empty() || err.find("transitions.dat") == std::string::npos) {
      std::fprintf(stderr, "refusal: %s\n", err.c_str());
      check(false, "a refusal names the file");
    }
    return 0;
  }
  check(present, "the file is there");
  std::string why;
  check(companion::bound_to_run(file, run.digest, &why), "accepted only when bound to the run");
  std::vector<CurveTransition> plain;
  check(companion::parse_transitions_file(file, &plain, &why) && same(plain, beside),
        "read as the parser reads it");
  for (const CurveTransition& curve : beside) {
    check(std::filesystem::is_regular_file(run.folder / curve.curve), "a curve file of the run");
    if (curve.jump) {
      check(curve.jump->temperature >= 210.0 && curve.jump->temperature <= 340.0,
            "T_t within the run's temperatures");
    }
  }
  return 0;
}
