/*
 * Writes the result file. A header record holds "T/B" and every curve's field value; then one
 * record per grid temperature holds that temperature and each curve's negated entropy, with curves
 * and rows counted from 1. Each value is its own write whose layout ends in "$", which leaves the
 * record open until end_row.
 */
#include "output/result_table.h"

#include "output/program_layouts.h"
#include "recordio/layout_writer.h"
#include "recordio/units.h"

namespace quelvar {
namespace {

void write_one(CheckedLayout layout, LayoutValue value) {
  write_with_layout(kResultUnit, layout, std::span<const LayoutValue>(&value, 1));
}

void end_row() { write_with_layout(kResultUnit, kRecordEndLayout, {}); }

}  // namespace

void write_result_table(const RunState& state) {
  open_unit(kResultUnit, kResultFileName);
  write_one(kHeadingLabelLayout, LayoutValue::of(std::string_view("T/B")));
  for (int c = 1; c <= state.curve_count; ++c)
    write_one(kFieldValueLayout, LayoutValue::of(state.field_value(c)));
  end_row();
  for (int row = 1; row <= state.grid_count; ++row) {
    write_one(kGridTemperatureLayout, LayoutValue::of(state.grid_temp(row)));
    // The sign is inverted on the stored value: a stored 0.0 becomes -0.0, written like zero.
    for (int c = 1; c <= state.curve_count; ++c)
      write_one(kEntropyLayout, LayoutValue::of(-state.entropy(row, c)));
    end_row();
  }
  close_unit(kResultUnit);
}

}  // namespace quelvar
