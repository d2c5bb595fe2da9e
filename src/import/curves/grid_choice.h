// The temperature grid of a run: chosen so that every curve brackets every grid temperature, or
// given by the user and checked. Grid temperatures are computed as the program that reads the run
// computes them: single-precision sums, each the previous temperature plus the step.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/curves/curve.h"

namespace quelvar::importer {

inline constexpr std::size_t kMostGridTemperatures = 100;
// A shared range that holds at most this many more temperatures than the capacity at a step keeps
// that step, its ends trimmed inside the curves: 5 % less range costs the figures less than a
// step twice as coarse (T_peak to +-step, the half-maximum crossings from rows twice as far apart).
inline constexpr std::size_t kMostTrimmedGridTemperatures = 5;

// The default steps, all exact in binary, so that sums of a step land on round temperatures.
inline constexpr double kGridSteps[] = {0.25, 0.5, 1.0, 2.0, 2.5, 5.0, 10.0};

// Where --grid focus put the run's temperatures: the data's spacing, the steepest temperature of
// the top field's curve, the half-maximum crossings of the estimated -dS at the top field (NaN
// where none lies in the range the curves share), and that range.
struct GridFocus {
  double data_spacing = 0.0;
  double top_field = 0.0;  // Oe
  double steepest = 0.0, crossing_low = 0.0, crossing_high = 0.0;
  float shared_low = 0.0f, shared_high = 0.0f;
};

// How much lower a coarse grid may put a -dS peak than the data's own spacing would: the largest
// relative loss over the fields and the field (Oe) it is at, and the top field's.
struct CoarseGridLoss {
  double share = 0.0;
  double field = 0.0;
  double top_share = 0.0;
  double top_field = 0.0;
  // Every field's (Oe) loss, in increasing field.
  std::vector<std::pair<double, double>> by_field;
};

struct Grid {
  float start = 0.0f, step = 0.0f, end = 0.0f;
  std::vector<float> temperatures;
  bool from_user = false;
  // How the default grid met the capacity: grid temperatures of the curves' shared range left out
  // at its two ends, and, when a finer step would have needed more than the capacity allows even
  // with trimming, that step and the number of temperatures it would have needed.
  std::size_t trimmed = 0;
  float finer_step = 0.0f;
  std::size_t finer_step_count = 0;
  // The median spacing of the curves' temperatures that the default grid was chosen for (0 when
  // not known): a grid step well above it is named in the summary.
  double data_spacing = 0.0;
  // A grid of --grid focus (focus_grid): how it was placed, for the summary.
  std::optional<GridFocus> focus;
  // A default grid coarser than the data: how low its -dS peaks come out (coarse_grid_loss).
  std::optional<CoarseGridLoss> coarse_loss;
  // Not estimated because the import found jumps of the moment: across a jump the direct sum on
  // the points read is a spike of the step's height over the data's spacing, no peak to compare.
  bool loss_not_estimated_for_jumps = false;
};

// `START:STEP:END` in kelvin; nothing when the text is not three numbers.
struct GridRequest {
  double start = 0.0, step = 0.0, end = 0.0;
};
std::optional<GridRequest> parse_grid(std::string_view text);

// The grid temperatures the reading program builds from start, step and end: start, then each
// previous value plus the step rounded to single precision, while not above end; at most
// `limit` of them (one more than the program's capacity shows an overflowing grid).
std::vector<float> grid_temperatures(float start, float step, float end,
                                     std::size_t limit = kMostGridTemperatures + 1);

// Which points of a curve the grid must lie within: those written (when the bins are chosen
// first), or those read (when the grid is chosen first and the bins are placed around it).
enum class GridBasis { points_written, points_read };

// A curve brackets a temperature t when its first temperature is below t and its last is at or
// above t (the interpolation's rule), both as single-precision values.
bool brackets(const Curve& curve, float temperature, GridBasis basis = GridBasis::points_written);

// The default grid: from the highest curve start to the lowest curve end, rounded inwards to the
// smallest step of kGridSteps that gives at most kMostGridTemperatures temperatures, or at most
// kMostTrimmedGridTemperatures more, the surplus then left out at the ends (half at each, the odd
// one at the top). Refuses
// (ImportFailure) curves that share no temperature range.
Grid choose_grid(const std::vector<Curve>& curves, GridBasis basis = GridBasis::points_written);

inline constexpr double kCoarseGridFactor = 1.5;

// How low the peaks of a grid coarser than the data (its step more than kCoarseGridFactor times
// grid.data_spacing) come out against the data's own spacing, once the curves' points are written:
// per field, -dS by the reading program's field rule (a rectangle from zero field to the first
// field, trapezoids after) two ways. A direct Maxwell sum on the points read, joined by straight
// lines: central differences across twice the data's spacing, at every multiple of it in the range
// the curves share. And the table's, at the grid temperatures, from the points written with the
// reading program's slope rule (the quadratic through the two points around a temperature and
// the nearer neighbour). The loss is 1 - table peak / direct peak; the largest over the fields is
// returned with its field, and the top field's. Noise or steps in the points read (a smeared
// first-order magnet's grains) raise the direct sum, and the loss with it: it errs high there.
// Nothing when the grid is not that coarse (the resolution more than kCoarseGridFactor times the
// data spacing), or a grid temperature lies outside a curve's points.
// `data_spacing` and `resolution` (0: the grid's data_spacing and step) serve --bins uniform,
// whose grid is chosen on the points written: the points read's spacing, and the coarser of the
// grid step and the widest bin.
std::optional<CoarseGridLoss> coarse_grid_loss(const std::vector<Curve>& curves, const Grid& grid,
                                               double data_spacing = 0.0, double resolution = 0.0);

// The median spacing of the curves' distinct (single-precision) temperatures.
double data_spacing(const std::vector<Curve>& curves, GridBasis basis);

// The summary's words on a loss: "the peaks may be up to about X % low (at B T; ...)" and what
// it is measured against.
std::string peak_loss_text(const CoarseGridLoss& loss);

// The steps --grid focus chooses among (the smallest at or above the data's spacing): never finer
// than 0.1 K, and exact in binary like kGridSteps, so that the sums land on round temperatures.
inline constexpr double kFocusSteps[] = {0.125, 0.25, 0.5, 1.0, 2.0, 2.5, 5.0, 10.0};

// --grid focus: the run's temperatures at the data's own spacing (the median spacing of the
// curves' distinct temperatures, rounded up to a step of kFocusSteps: 0.125 K for data 0.1 K
// apart), at most
// kMostGridTemperatures of them, centred on the steepest temperature of the top field's curve
// (smoothed_slopes of bin_placement.h) and moved, then widened step by step, to hold the
// half-maximum crossings of the -dS that the curves' smoothed slopes give at the top field (the
// same field rule as the reading program) where they lie in the range the curves share; within
// that range, like choose_grid. Where that step is not finer than choose_grid's, choose_grid's
// grid (with the focus found, for the summary).
Grid focus_grid(const std::vector<Curve>& curves, GridBasis basis = GridBasis::points_written);

// The summary's words on a focused grid: its spacing, centre and crossings, and the parts of the
// shared range left out.
std::string grid_focus_text(const Grid& grid);

// A grid given with --grid: a positive step, end not below start, at most kMostGridTemperatures
// temperatures, and every one bracketed by every curve; refusals name the curve.
Grid check_grid(const std::vector<Curve>& curves, const GridRequest& request,
                GridBasis basis = GridBasis::points_written);

// The summary's words on how the default grid met the capacity: "" when the finest step fitted
// whole, else the temperatures trimmed at the ends and the finer step that did not fit; and, when
// the step is more than kCoarseGridFactor times the data's spacing, how low the peaks may come out
// (coarse_loss) and --grid focus.
std::string grid_capacity_text(const Grid& grid);

// Refuses (data) a grid temperature that a curve's written points do not bracket: the check after
// the bins, when the grid was chosen on the points read.
void check_bracketing(const std::vector<Curve>& curves, const Grid& grid);

}  // namespace quelvar::importer
