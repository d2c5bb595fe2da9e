#include "runtime/float_environment.h"

#include <cfenv>
#include <cmath>

#include "runtime/termination.h"

namespace quelvar {
namespace {

// The midpoint between FLT_MAX = (2 - 2^-23) * 2^127 and 2^128, that is (2 - 2^-24) * 2^127.
// Round-to-nearest-even takes it up to infinity, because FLT_MAX has an odd significand.
constexpr double kSingleOverflowThreshold = 3.4028235677973366e38;
static_assert(kSingleOverflowThreshold == 0x1.ffffffp127);

}  // namespace

void init_float_environment() {
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);
}

void on_float_condition(FloatCondition kind) {
  report_run_error('M', number_of(kind), float_condition_description(kind), ErrorLabel::MATH, {});
}

double checked_divide(double numerator, double denominator) {
  if (denominator == 0.0) {
    if (numerator == 0.0 || std::isnan(numerator)) on_float_condition(FloatCondition::invalid);
    on_float_condition(FloatCondition::divide_by_zero);
  }
  const double quotient = numerator / denominator;
  if (std::isnan(quotient)) on_float_condition(FloatCondition::invalid);
  if (std::isinf(quotient)) on_float_condition(FloatCondition::overflow);
  return quotient;
}

float store_single(double value) {
  if (std::isnan(value)) on_float_condition(FloatCondition::invalid);
  if (std::fabs(value) >= kSingleOverflowThreshold) on_float_condition(FloatCondition::overflow);
  return static_cast<float>(value);
}

}  // namespace quelvar
