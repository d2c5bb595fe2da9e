// The program's record layouts, listed once: each is checked when the program is compiled, and
// the layout tests walk the list.
#pragma once

#include "recordio/layout_parser.h"

namespace quelvar {

// The result table: a heading label, one field value per curve, then per grid temperature the
// temperature and one entropy value per curve; "()" ends a record left open by "$".
inline constexpr CheckedLayout kHeadingLabelLayout = "(2x,a4,x,$)";
inline constexpr CheckedLayout kFieldValueLayout = "(2x,f10.4,$)";
inline constexpr CheckedLayout kRecordEndLayout = "()";
inline constexpr CheckedLayout kGridTemperatureLayout = "(f8.3,$)";
inline constexpr CheckedLayout kEntropyLayout = "(2x,f10.5,$)";
// The console log's line 13: a temperature and the three points it is interpolated between.
inline constexpr CheckedLayout kInterpolationLayout = "(7(x,f10.4))";

inline constexpr CheckedLayout kProgramLayouts[] = {
    kHeadingLabelLayout,    kFieldValueLayout, kRecordEndLayout,
    kGridTemperatureLayout, kEntropyLayout,    kInterpolationLayout,
};

}  // namespace quelvar
