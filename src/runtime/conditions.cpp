/*
 * Turns run-time conditions into user-facing text and failed system calls into conditions.
 * io_condition_description looks up an input/output condition number in a fixed table; any
 * unlisted number, including none, gets a generic text. float_condition_description names each
 * arithmetic condition through a switch. open_failure_condition and write_failure_condition map
 * errno values to input/output conditions. Opens map every errno to some condition, falling back
 * to open_refused. Writes map only a few errno values, returning none for the rest so the caller
 * decides.
 */
#include "runtime/conditions.h"

#include <cerrno>

// The errno values as the platform layer gives them (with EDQUOT where the C library lacks it).
#include "runtime/platform.h"

namespace quelvar {
namespace {

// One row of the lookup table: a condition and its text.
struct Description {
  IoCondition condition;
  std::string_view text;
};

// Descriptions are shown to users: each says what went wrong and, where it helps, what to check.
constexpr Description kIoDescriptions[] = {
    {IoCondition::repeat_count_too_large, "repeat count in a value list is larger than 2147483647"},
    {IoCondition::repeat_count_not_whole,
     "repeat count in a value list is not a whole number (the text before * must be digits)"},
    {IoCondition::beyond_double_range, "number is beyond the range of double precision"},
    {IoCondition::not_real_form,
     "malformed number: expected a value such as 300.5, -2 or 1.5E-3; check this record"},
    {IoCondition::beyond_single_range,
     "number is too large for single precision (magnitude above 3.4028235E38)"},
    {IoCondition::second_radix_mark, "repeat count in a value list has a second #"},
    {IoCondition::radix_out_of_range, "repeat count in a value list has a base outside 2 to 36"},
    {IoCondition::read_after_end_of_file,
     "read after end of file: this file has already been read to its end"},
    {IoCondition::open_refused,
     "file cannot be opened: the system refused it for an unlisted reason"},
    {IoCondition::name_not_acceptable,
     "file name is not acceptable on this system (too long, a character it does not allow, or a "
     "device name)"},
    {IoCondition::already_connected,
     "file is already connected to another unit (the same file under two names?)"},
    {IoCondition::access_denied,
     "access denied: check the file's permissions, or whether the name is a directory"},
    {IoCondition::created_meanwhile, "file appeared while it was being created; run again"},
    {IoCondition::missing_directory, "a directory in the file name does not exist; check the path"},
    {IoCondition::too_many_open_files, "too many files are open"},
    {IoCondition::too_many_units, "too many units connected at once (at most 61)"},
    {IoCondition::write_failed,
     "the system failed to write the file (a disk or network error); it may be incomplete"},
    {IoCondition::write_refused, "write refused: the file is read-only or locked"},
    {IoCondition::no_space, "no space left on the device"},
    {IoCondition::read_failed, "the system failed to read the file"},
    {IoCondition::end_of_file,
     "end of file: a record is missing; check that the file holds every record it should"},
    {IoCondition::zero_repeat_count, "repeat count of zero (or a bare *) in a value list"},
    {IoCondition::second_asterisk, "a value list has a second * in one value"},
    {IoCondition::text_for_real, "quoted or parenthesised text where a number is expected"},
    {IoCondition::no_memory, "out of memory: the system could not provide the memory a unit needs"},
};

}  // namespace

// A linear scan of the table. none (0) has no entry, so it and any unlisted number get
// "input/output error".
std::string_view io_condition_description(int number) {
  for (const Description& entry : kIoDescriptions) {
    if (number_of(entry.condition) == number) return entry.text;
  }
  return "input/output error";
}

// Every enumerator has a case. The final return is reached only for a value outside the enum, such
// as one cast from an unlisted number.
std::string_view float_condition_description(FloatCondition condition) {
  switch (condition) {
    case FloatCondition::invalid:
      return "floating-point error: invalid";
    case FloatCondition::denormal:
      return "floating-point error: denormal";
    case FloatCondition::divide_by_zero:
      return "floating-point error: divide by zero";
    case FloatCondition::overflow:
      return "floating-point error: overflow";
    case FloatCondition::underflow:
      return "floating-point error: underflow";
    case FloatCondition::inexact:
      return "floating-point error: inexact";
    case FloatCondition::square_root:
      return "floating-point error: square root";
    case FloatCondition::stack_overflow:
      return "floating-point error: stack overflow";
    case FloatCondition::stack_underflow:
      return "floating-point error: stack underflow";
  }
  return "floating-point error: invalid";
}

// Several errno values share a condition. For example, ENOENT and ENOTDIR both mean a path
// component is missing and give missing_directory (6416).
IoCondition open_failure_condition(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return IoCondition::missing_directory;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    // A would-block open is grouped with the access refusals.
    case EWOULDBLOCK:
      return IoCondition::access_denied;
    case EEXIST:
      // The file came into existence between the check and the create.
      return IoCondition::created_meanwhile;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
    case ENXIO:
    case ENODEV:
      return IoCondition::name_not_acceptable;
    case EMFILE:
    case ENFILE:
      return IoCondition::too_many_open_files;
    // Creating a file needs room for it: the description of a full device says what to do.
    case ENOSPC:
    // EDQUOT comes from the platform header where the C library lacks it. An exhausted quota is
    // reported as a full device.
    case EDQUOT:
      return IoCondition::no_space;
    case ENOMEM:
      return IoCondition::no_memory;
    default:
      // Any errno not listed above gives open_refused.
      return IoCondition::open_refused;
  }
}

// Only a full device, a refusal, or EAGAIN on a blocking handle give a condition.
IoCondition write_failure_condition(int error, bool blocking_handle) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return IoCondition::no_space;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return IoCondition::write_refused;
    case EAGAIN:
      // On a blocking handle, EAGAIN counts as a refused write. On a possibly non-blocking one it
      // gives none, an ordinary shortfall.
      return blocking_handle ? IoCondition::write_refused : IoCondition::none;
    default:
      // The caller decides whether a shortfall with any other errno matters.
      return IoCondition::none;
  }
}

}  // namespace quelvar
