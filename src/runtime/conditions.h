// The run-time conditions the program reports, F (input/output) and M (arithmetic), each number
// next to its description, and the one rule that turns a failed system call into a condition.
#pragma once

#include <cstdint>
#include <string_view>

namespace quelvar {

// Input/output conditions: the four digits of an F report. `none` is no condition.
enum class IoCondition : std::int32_t {
  none = 0,
  repeat_count_too_large = 6100,
  repeat_count_not_whole = 6101,
  beyond_double_range = 6102,
  not_real_form = 6103,
  beyond_single_range = 6104,
  second_radix_mark = 6302,
  radix_out_of_range = 6303,
  read_after_end_of_file = 6405,
  open_refused = 6410,
  name_not_acceptable = 6412,
  already_connected = 6413,
  access_denied = 6414,
  created_meanwhile = 6415,
  missing_directory = 6416,
  too_many_open_files = 6417,
  too_many_units = 6418,
  write_failed = 6420,
  write_refused = 6421,
  no_space = 6422,
  read_failed = 6500,
  end_of_file = 6501,
  zero_repeat_count = 6502,
  second_asterisk = 6503,
  text_for_real = 6504,
  no_memory = 6700,
};

constexpr std::int32_t number_of(IoCondition condition) {
  return static_cast<std::int32_t>(condition);
}

// The fixed one-line description of an F number; never empty (an unlisted number has a generic
// one).
std::string_view io_condition_description(int number);
inline std::string_view io_condition_description(IoCondition condition) {
  return io_condition_description(number_of(condition));
}

// Arithmetic conditions: the four digits of an M report. Only invalid, divide by zero and
// overflow stop the run; the others are silent or never produced by the program's operations.
enum class FloatCondition : std::int32_t {
  invalid = 6101,
  denormal = 6102,
  divide_by_zero = 6103,
  overflow = 6104,
  underflow = 6105,
  inexact = 6106,
  square_root = 6108,
  stack_overflow = 6110,
  stack_underflow = 6111,
};

constexpr std::int32_t number_of(FloatCondition condition) {
  return static_cast<std::int32_t>(condition);
}

// "floating-point error: " and the condition's name.
std::string_view float_condition_description(FloatCondition condition);

// The condition of an open that the platform refused with `error` (an errno value).
IoCondition open_failure_condition(int error);

// The condition of a write (or cut, or close after writing) that came up short with `error`, for
// files and the console alike: a full device (or an exhausted quota, the same thing to the user)
// and a refused write (permission, read-only file system, a running program's text) stop the run.
// EAGAIN on a blocking handle can only be a conflict with a mandatory lock, a refusal too; on a
// handle that may be non-blocking (the standard streams) it is an ordinary shortfall. `none`:
// the caller decides whether the shortfall matters.
IoCondition write_failure_condition(int error, bool blocking_handle);

}  // namespace quelvar
