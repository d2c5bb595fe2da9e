// The run folder's jumps of the moment, "transitions.dat": what quelvar-import found in each M(T)
// curve before binning and quelvar-report reads to judge the order of the transition and to give
// the Clausius-Clapeyron entropy change. A header line, then one line per curve of the run:
//
//   field (T)  found (yes|no)  T_t (K)  sigma (K)  dM (A m^2 kg^-1)  sigma (A m^2 kg^-1)  curve
//   file
//
// dM is the moment below T_t minus the moment above it, per mass (positive where the moment drops
// on warming through the transition); the four numbers of a curve without a jump are "-". Numbers
// are written as the shortest text that reads back as the same double. The import binds the text
// to its run ("# run KEY", companion/run_binding.h); lines starting with '#' are comments here.
//
// An import of sweeps made both ways at every field (quelvar-import --direction both) writes the
// run's curves of one direction and searches the other direction's curves too, which the run
// does not hold: each line then ends with a ninth word, the direction its curve was swept in
// ("warming" or "cooling"), and the other direction's lines follow with "-" for the curve file.
// Lines of eight words are the run's curves, of a direction the file does not state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvar::companion {

inline constexpr std::string_view kTransitionsFileName = "transitions.dat";

struct MomentJump {
  double temperature = 0.0;        // T_t, K: the middle of the steepest part of the step
  double temperature_sigma = 0.0;  // K
  double dm = 0.0;                 // A m^2 kg^-1, below minus above
  double dm_sigma = 0.0;           // A m^2 kg^-1
  double interval = 0.0;           // K, between the curve file's points around T_t
};

enum class SweepDirection { unstated, warming, cooling };

inline constexpr std::string_view kNoCurveFile = "-";  // an other-direction line's curve file

struct CurveTransition {
  double field = 0.0;              // T
  std::optional<MomentJump> jump;  // empty where no jump was found
  std::string curve;               // the curve file's name in the run folder
  SweepDirection direction = SweepDirection::unstated;
};

// `origin` ends the header line: how the jumps were found. `other_direction` (direction stated,
// curve files kNoCurveFile) follows the run's curves.
std::string format_transitions_file(const std::vector<CurveTransition>& curves,
                                    std::string_view origin,
                                    const std::vector<CurveTransition>& other_direction = {});

// Reads the run's curves back, and the other direction's lines into `other_direction` when it is
// given (they are passed over otherwise). Refused, with the line in `err`: a line that is not
// eight or nine words, a field that is negative, a found word other than yes or no, numbers that
// are not finite (or not "-" without a jump), a temperature not above 0 K, a negative sigma or
// interval, a ninth word other than warming or cooling, an other-direction line ("-" for its
// curve file) without a direction or of the run's own, a run's curve after them, no curve at all.
bool parse_transitions_file(std::string_view text, std::vector<CurveTransition>* curves,
                            std::string* err,
                            std::vector<CurveTransition>* other_direction = nullptr);

std::string_view sweep_direction_name(SweepDirection direction);  // "" when unstated

}  // namespace quelvar::companion
