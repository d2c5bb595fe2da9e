// The thermal hysteresis of a first-order transition measured both ways (quelvar-import
// --direction both: the run's curves warming, the cooling sweeps' jumps beside them in
// transitions.dat), and what can be said of the equilibrium transition from the two directions.
//
// Why: a sweep keeps the phase it starts in past the equilibrium T_t, up to where that phase stops
// being metastable, so the warming T_t(B) lies above the equilibrium line and the cooling one
// below it. Clausius-Clapeyron holds on the equilibrium line only: along one direction's T_t(B)
// it gives a bound, not the entropy change of the jump. The equilibrium T_t lies between the two
// directions' (at their midpoint only where the two metastable ranges are alike), and the two
// directions' Clausius-Clapeyron values bracket the jump's entropy where the hysteresis narrows
// steadily with field; near the critical field, where T_t(B) bends, they can both err the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "companion/transitions_file.h"
#include "report/analysis/transition_line.h"

namespace quelvar::report {

// One field with a jump in both directions. Temperatures in K, entropies in J kg^-1 K^-1.
struct FieldHysteresis {
  std::size_t column = 0;  // of the table
  double field = 0.0;      // T
  companion::MomentJump warming, cooling;
  double width = 0.0;  // warming T_t minus cooling T_t
  // The equilibrium T_t estimated between the two: their midpoint, and a sigma that holds half the
  // width (the equilibrium line may lie anywhere between them) and the two T_t's noise.
  double midpoint = 0.0, midpoint_sigma = 0.0;
  // Clausius-Clapeyron along each direction's own T_t(B): bounds of the equilibrium value, not it.
  std::optional<ClausiusClapeyron> warming_clausius_clapeyron, cooling_clausius_clapeyron;
  // The equilibrium entropy of the jump estimated between the two bounds: their mean, with a sigma
  // that holds half their span and the larger of their own sigmas (the two come from the same
  // kind of fit and err alike, so their noise does not average down). Empty unless both bounds
  // are known.
  std::optional<double> entropy_estimate, entropy_sigma;
};

struct ThermalHysteresis {
  std::vector<FieldHysteresis> fields;  // in increasing field
  std::string reason;                   // why there are none, or empty
};

// Pairs the run's warming jumps (`run`, at the table's columns, in increasing field) with the
// cooling jumps of transitions.dat (`cooling`) field by field (within `field_match`, T, or 1 % of
// the field). Each direction's Clausius-Clapeyron values stand on its own T_t(B) through all its
// jumps (two fields or more), as the run's own values do.
ThermalHysteresis thermal_hysteresis(const std::vector<FieldJump>& run,
                                     const std::vector<companion::CurveTransition>& cooling,
                                     double field_match);

}  // namespace quelvar::report
