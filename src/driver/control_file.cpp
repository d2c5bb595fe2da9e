/*
 * Reads the divisor and grid records from the control unit, then fills grid_temp from them; the
 * unit stays open, positioned at the curve list for the curve loader.
 */
#include "driver/control_file.h"

#include "recordio/free_format_reader.h"
#include "recordio/units.h"
#include "runtime/float_environment.h"

namespace quelvar {

void read_grid(RunState& state) {
  open_unit(kControlUnit, kControlFileName);
  float* const divisor_record[] = {&state.divisor};
  read_free_format(kControlUnit, divisor_record, ConditionHandling::report_all);
  float* const grid_record[] = {&state.grid_start, &state.grid_step, &state.grid_end};
  read_free_format(kControlUnit, grid_record, ConditionHandling::report_all);
  build_grid(state);
}

void build_grid(RunState& state) {
  state.grid_temp(1) = state.grid_start;
  state.grid_count = kMaxGridTemps;
  for (int i = 2; i <= kMaxGridTemps; ++i) {
    // Each sum is rounded to single before the comparison. With grid_start 10, step 5 and grid_end
    // 20, the grid is 10, 15, 20, because 25 exceeds 20.
    state.grid_temp(i) =
        store_single(as_double(state.grid_temp(i - 1)) + as_double(state.grid_step));
    if (state.grid_temp(i) > state.grid_end) {
      state.grid_count = i - 1;
      return;
    }
  }
}

}  // namespace quelvar
