/*
 * Prepares the floating-point environment at start-up and turns a detected condition into an M
 * report, labelled MATH, that ends the run.
 */
#include "runtime/float_environment.h"

#include <cfenv>
#include <cmath>

#include "runtime/termination.h"

namespace quelvar {

void init_float_environment() {
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);
}

void on_float_condition(FloatCondition kind) {
  report_run_error('M', number_of(kind), float_condition_description(kind), ErrorLabel::MATH, {});
}

}  // namespace quelvar
