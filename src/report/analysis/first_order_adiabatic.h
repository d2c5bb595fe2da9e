// The adiabatic temperature change across a first-order transition.
//
// Why: a relaxation calorimeter measures C_p by small heat pulses that a first-order transition's
// latent heat does not follow (the sample stays on one branch, or the fit drops the arrest), so
// its C_p misses the jump's entropy; and the engine's table of -dS_M is spikes and holes there.
// S(T, 0) from such a C_p is then short by the latent heat above T_t(0), and dT_ad across the
// jump comes out wrong by kelvins. When the verdict is first and the jump-counted -dS_M is known:
//   - the jump's entropy at zero field is Clausius-Clapeyron's there, dS0 = dM dB/dT_t at B = 0
//     (the fit of T_t(B) carried to zero field along its end slope, dM of the lowest field with a
//     jump, as the jump-counted curve holds it);
//   - C_p holds it when its excess over a straight baseline, as entropy (the integral of
//     (C_p - baseline) / T over T_t(0) +- the window), reaches half of dS0: the baseline is fitted
//     to the points from one to four windows away on both sides; the window is 2 K, or two of C_p's
//     point spacings where they are wider;
//   - where it does not, T_t(0) dS0 is added to S(T, 0) at T_t(0) as a step; either way -dS_M is
//     the jump-counted curve, and its cells that are not known make the dT_ad whose span meets
//     them no result.
// Where this cannot be done (no T_t(B), no jump-counted curve, a dS0 of the wrong sign, C_p not
// around T_t(0)), the dT_ad whose span from T to T + dT_ad meets the transition's window (T_t(0)
// to the highest T_t, one row wider on each side) are no result, with that reason.
#pragma once

#include "report/analysis/adiabatic.h"
#include "report/analysis/transition_order.h"
#include "report/inputs/table_file.h"

namespace quelvar::report {

inline constexpr double kLatentWindow = 2.0;     // K, at least
inline constexpr double kLatentHeldShare = 0.5;  // of dS0: C_p holds the jump

// For a first-order verdict, recomputes `adiabatic`'s dT_ad as above (its sigma over samples,
// which were of the engine's table, is dropped, with a reason); nothing otherwise.
void apply_first_order_adiabatic(const ResultTable& table, const TransitionAssessment& transition,
                                 AdiabaticReport& adiabatic);

}  // namespace quelvar::report
