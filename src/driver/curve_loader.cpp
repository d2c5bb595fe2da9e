/*
 * Loads the curves that the control file lists into RunState. read_curve_list reads each field
 * record and name record from the control unit that read_grid left open, and calls load_curve,
 * which fills that curve's temperature and magnetisation columns from its file. order_curves then
 * reverses the falling curves. scale_factor and curve_name are single shared fields that each
 * record overwrites, so every curve must be loaded before the next pair of records is read.
 */
#include "driver/curve_loader.h"

#include <string_view>

#include "output/console_log.h"
#include "recordio/free_format_reader.h"
#include "recordio/text_field_reader.h"
#include "recordio/units.h"
#include "runtime/float_environment.h"
#include "runtime/termination.h"

namespace quelvar {
void read_curve_list(RunState& state) {
  int loaded = kMaxCurves;
  for (int curve = 1; curve <= kMaxCurves; ++curve) {
    // The field goes into the curve's own slot, and the scale goes into the shared scale_factor,
    // which load_curve uses at once.
    float* const field_record[] = {&state.field_value(curve), &state.scale_factor};
    const ReadOutcome outcome =
        read_free_format(kControlUnit, field_record, ConditionHandling::hand_back_end);
    // Only end of file is handed back here. For example, end of file at the third field record
    // gives two curves, and running all 50 records without it leaves the count at 50.
    if (outcome == kReadEndOfFile) {
      loaded = curve - 1;
      break;
    }
    read_text_field(kControlUnit, state.curve_name);
    load_curve(state, curve);
  }
  close_unit(kControlUnit);
  state.curve_count = loaded;
}

void load_curve(RunState& state, int curve) {
  open_unit(kCurveUnit, std::string_view(state.curve_name, kNameLength));
  read_text_field(kCurveUnit, state.curve_header);
  log_curve_field(state.field_value(curve));

  int points = kMaxPointsLoaded;
  for (int point = 1; point <= kMaxPointsLoaded; ++point) {
    // The five skip_value slots take values 1, 2, 4, 5 and 6 of each record, so only the third and
    // seventh values are kept.
    float* const data_record[] = {
        &state.skip_value, &state.skip_value, &state.curve_temp(point, curve), &state.skip_value,
        &state.skip_value, &state.skip_value, &state.curve_mag(point, curve)};
    // Every error outcome except a failed platform read consumes the failing value, so the
    // retries end at the latest when the file does.
    ReadOutcome outcome;
    do {
      outcome = read_free_format(kCurveUnit, data_record, ConditionHandling::hand_back_all);
    } while (outcome > 0 && outcome != number_of(IoCondition::read_failed));
    if (outcome == number_of(IoCondition::read_failed)) {
      const UnitConnection* unit = connected_unit(kCurveUnit);
      report_io_condition(IoCondition::read_failed, ErrorLabel::READ,
                          unit != nullptr ? unit->name_text() : std::string_view());
    }
    if (outcome == kReadEndOfFile) {
      points = point - 1;
      break;
    }
    log_point_read(point, state.curve_temp(point, curve), state.curve_mag(point, curve));
    // The point is logged before scaling, so the log shows the value as read. The product is
    // computed in double and rounded once to single.
    state.curve_mag(point, curve) =
        store_single(as_double(state.curve_mag(point, curve)) * as_double(state.scale_factor));
  }
  state.curve_points(curve) = points;
  log_points_in_file(points);
  close_unit(kCurveUnit);
}

void order_curves(RunState& state) {
  for (int curve = 1; curve <= state.curve_count; ++curve) {
    const int points = state.curve_points(curve);
    // Only the two ends are compared. Temperatures 300, 310, 290 reverse to 290, 310, 300 and stay
    // unsorted. Because the test is negated, a NaN at either end also causes a reversal.
    if (points > 0 && !(state.curve_temp(points, curve) >= state.curve_temp(1, curve))) {
      for (int i = 1; i <= points; ++i) {
        // The points are copied out first, because reading and writing the same columns in place
        // would overwrite values that have not yet been moved.
        state.rev_temp(i) = state.curve_temp(i, curve);
        state.rev_mag(i) = state.curve_mag(i, curve);
      }
      for (int i = 1; i <= points; ++i) {
        state.curve_temp(i, curve) = state.rev_temp(points - i + 1);
        state.curve_mag(i, curve) = state.rev_mag(points - i + 1);
      }
    }
    log_empty_line();
    log_ordered_heading();
    for (int i = 1; i <= points; ++i)
      log_ordered_point(state.curve_temp(i, curve), state.curve_mag(i, curve));
  }
}

}  // namespace quelvar
