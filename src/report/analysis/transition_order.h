// The order of the transition and what follows from it: the verdict ("first", "second",
// "undecided") from the jumps of the moment that quelvar-import found (transitions.dat) and from
// the exponent n(T, H); the Clausius-Clapeyron entropy change at each field with a jump; and, for a
// first-order transition, the cells of the table that the field integral cannot get right.
//
// Why: at a first-order transition the moment jumps at T_t(H). At a fixed temperature the
// field integral of dM/dT meets that jump at the one field where T_t(H) = T; sampled at a few
// fields it either misses it or multiplies it by a whole field step, so the table shows spikes
// and holes there. The Clausius-Clapeyron relation, -dS = dM dB/dT_t, gives the entropy change of
// the jump from the jump itself and from how T_t moves with field.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "companion/transitions_file.h"
#include "report/analysis/jump_counted_entropy.h"
#include "report/analysis/thermal_hysteresis.h"
#include "report/analysis/transition_line.h"
#include "report/inputs/table_file.h"

namespace quelvar::report {

struct Report;  // report.h, which holds a TransitionAssessment

// n(T, H) above this is beyond what a second-order transition gives (it tends to 2 from below far
// above it); a first-order transition's jump makes it overshoot.
inline constexpr double kSecondOrderExponentBound = 2.0;
// With --samples an overshoot counts only beyond this many sigma of n.
inline constexpr double kOvershootSigmas = 2.0;
// A field matches a table column within this (T): the table prints fields to 4 decimals.
inline constexpr double kFieldMatch = 1e-4;

struct TransitionAssessment {
  std::string verdict = "undecided";  // "first", "second" or "undecided"
  // The largest n(T, H) between the lowest t_left and the highest t_right of the columns, where
  // it was found, and its sigma over the samples (empty without --samples).
  std::optional<double> n_max, t_n_max, field_n_max, sigma;
  std::size_t jumps = 0;  // fields of the table with a jump of the moment
  std::size_t fields_with_record = 0;
  std::vector<std::string> reasons;
  // Per field of the table.
  std::vector<std::optional<ClausiusClapeyron>> clausius_clapeyron;
  // Set when T_t(B) moves against Clausius-Clapeyron's sense at some field with a jump: those
  // fields have no value (it would be a negative -dS), and this says why (among `reasons` too).
  std::string clausius_clapeyron_reason;
  std::vector<std::vector<bool>> unreliable;  // [field][row]: a Maxwell cell that is no result
  std::vector<std::string> field_reasons;     // per field: why its cells are marked, or empty
  std::vector<bool> peak_unreliable;          // per field: its peak row is marked
  // Per field: why its peak alone is marked, where the mark is not a first-order transition's
  // cells' (a first field step steep in field, find_steep_first_steps), or empty.
  std::vector<std::string> peak_reasons;
  std::string peak_fit_reason;         // when a peak used by the fit is marked
  std::vector<FieldJump> field_jumps;  // the jumps at the table's fields, by field
  // Per field, -dS with the jump counted once, for a first-order verdict whose run's curves could
  // be read (set by add_jump_counted_entropy); else empty, and `jump_counted_reason` says why.
  std::vector<std::optional<JumpCountedEntropy>> jump_counted;
  std::string jump_counted_reason;
  // Set when the run's curves are one direction ("warming" or "cooling") of an export measured
  // both ways (label_one_direction): the Clausius-Clapeyron values are then bounds.
  std::string one_direction;
  // Set when transitions.dat holds the cooling sweeps' jumps beside the run's warming curves
  // (label_both_directions): per field with both, the hysteresis and the equilibrium estimates.
  std::optional<ThermalHysteresis> hysteresis;
};

// The verdict, the Clausius-Clapeyron values and the marks, from the report of the table (its
// figures, exponent and, when sampled, uncertainty). Whatever the verdict, a peak the rectangle
// from zero field cannot hold (find_steep_first_steps) is marked with its reason, the power law
// through it withdrawn, and a "second" verdict beside it becomes "undecided". `transitions` is
// empty when the run's jumps are not known (no transitions.dat); `transitions_note` then says why,
// as a reason.
TransitionAssessment assess_transition(
    const ResultTable& table, const Report& report,
    const std::optional<std::vector<companion::CurveTransition>>& transitions,
    const std::string& transitions_note);

// For a first-order verdict with jumps at two fields or more: -dS with the jump counted once at
// every field of `table`, from the run's curves (`run`, read as the engine reads them; empty when
// they could not be read, `run_note` then saying why), into `transition`.
void add_jump_counted_entropy(TransitionAssessment& transition, const ResultTable& table,
                              const std::optional<RunFolder>& run, const std::string& run_note,
                              std::span<const double> lifts);

// The run's curves are the `direction` sweeps of an export that holds both directions: where the
// magnet is hysteretic, T_t(B) along one direction lies off the equilibrium line on which
// Clausius-Clapeyron holds, so each value with a jump is a bound (JSON "hysteresis": true), and
// the verdict's reasons say so.
void label_one_direction(TransitionAssessment& transition, const std::string& direction);
// The run's curves are the warming sweeps and `cooling` the cooling sweeps' jumps of the same
// export (quelvar-import --direction both): the thermal hysteresis at each field with a jump in
// both, the run's Clausius-Clapeyron values labelled as bounds, and the verdict's reasons saying
// where the equilibrium estimates are.
void label_both_directions(TransitionAssessment& transition,
                           const std::vector<companion::CurveTransition>& cooling);
inline constexpr const char* kBothDirectionsNote =
    "the run's curves are the warming sweeps, and the cooling sweeps' jumps were found beside them "
    "(quelvar-import --direction both): each direction's T_t(B) lies off the equilibrium line, on "
    "which Clausius-Clapeyron holds, so each direction's Clausius-Clapeyron values (and -dS with "
    "the jump counted once) are bounds of the equilibrium entropy change, not its value; the "
    "thermal hysteresis gives the equilibrium estimates between the two directions";
inline constexpr const char* kOneDirectionNote =
    "where the magnet is hysteretic, T_t(B) of one direction lies off the equilibrium line, on "
    "which Clausius-Clapeyron holds: the Clausius-Clapeyron values (and -dS with the jump counted "
    "once) are bounds of the equilibrium entropy change, not its value";

}  // namespace quelvar::report
