/*
 * Formats run-time error reports, keeps a stack of end-of-run actions and ends the process through
 * a replaceable ender. A report goes to standard error and then enters end_of_run, which pops and
 * runs the actions, most recent first, before calling the ender. A report raised from inside an
 * action ends the process at once with the status already chosen. The state lives in file-level
 * variables, so reset_end_of_run must be called between in-process runs; it leaves the installed
 * ender in place.
 */
#include "runtime/termination.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/platform.h"

namespace quelvar {
namespace {

EndAction end_actions[kMaxEndActions];
int end_action_count = 0;
bool end_of_run_under_way = false;
int end_of_run_status = 0;

[[noreturn]] void exit_process(int status) { std::exit(status); }
ProcessEnder process_ender = &exit_process;

[[noreturn]] void end_process(int status) {
  process_ender(status);
  std::abort();  // an ender must not return
}

char digit_char(int digit) { return static_cast<char>('0' + digit); }

}  // namespace

void report_run_error(char letter, int number, std::string_view description, ErrorLabel label,
                      std::string_view unit_name) {
  // The longest report: 2 + 15 + 5 + 8 + unit name (at most 259) + 5 + description + 2 bytes.
  char report[1024];
  size_t length = 0;
  auto append = [&](std::string_view text) {
    for (char c : text) {
      // Text beyond the 1024-byte buffer is dropped rather than written past its end.
      if (length < sizeof report) report[length++] = c;
    }
  };
  append("\r\nrun-time error ");
  // The number is written as four digits, most significant first: number 42 with letter F gives
  // F0042.
  const char number_text[] = {letter, digit_char(number / 1000 % 10), digit_char(number / 100 % 10),
                              digit_char(number / 10 % 10), digit_char(number % 10)};
  append(std::string_view(number_text, sizeof number_text));
  switch (label) {
    case ErrorLabel::READ:
      append(": READ(");
      break;
    case ErrorLabel::WRITE:
      append(": WRITE(");
      break;
    case ErrorLabel::OPEN:
      append(": OPEN(");
      break;
    case ErrorLabel::CLOSE:
      append(": CLOSE(");
      break;
    case ErrorLabel::MATH:
      append(": MATH");
      break;
    case ErrorLabel::NONE:
      break;
  }
  // MATH and NONE name no unit, so neither the unit name nor the closing parenthesis follows them.
  if (label != ErrorLabel::MATH && label != ErrorLabel::NONE) {
    append(unit_name);
    append(")");
  }
  append("\r\n- ");
  append(description);
  append("\r\n");
  write_fully(standard_streams().error, report, length);  // a failed report is ignored

  // A report raised by an end-of-run action must not start end-of-run again; the process ends with
  // the status that processing was given.
  if (end_of_run_under_way) end_process(end_of_run_status);
  end_of_run(1);
}

void report_io_condition(IoCondition condition, ErrorLabel label, std::string_view unit_name) {
  report_run_error('F', number_of(condition), io_condition_description(condition), label,
                   unit_name);
}

ReadOutcome raise_io_condition(IoCondition condition, ErrorLabel label, std::string_view unit_name,
                               ConditionHandling handling) {
  const bool end_of_file =
      condition == IoCondition::end_of_file || condition == IoCondition::read_after_end_of_file;
  const ReadOutcome outcome = end_of_file ? kReadEndOfFile : number_of(condition);
  if (handling == ConditionHandling::hand_back_all) return outcome;
  // With hand_back_end only the two end-of-file conditions return; an error falls through to the
  // report.
  if (end_of_file && handling == ConditionHandling::hand_back_end) return outcome;
  report_io_condition(condition, label, unit_name);
}

void register_end_action(EndAction action) {
  if (end_action_count == kMaxEndActions) {
    // The report ends the run, so the store below is never reached on a full table.
    report_io_condition(IoCondition::no_memory, ErrorLabel::NONE, {});
  }
  end_actions[end_action_count++] = action;
}

void end_of_run(int status) {
  if (end_of_run_under_way) end_process(end_of_run_status);
  end_of_run_under_way = true;
  end_of_run_status = status;
  // Each action is removed before it runs, so none runs twice even if it reports.
  while (end_action_count > 0) {
    EndAction action = end_actions[--end_action_count];
    action();
  }
  end_process(status);
}

void set_process_ender(ProcessEnder ender) { process_ender = ender; }

void throw_run_ended(int status) { throw RunEnded{status}; }

void reset_end_of_run() {
  end_action_count = 0;
  end_of_run_under_way = false;
  end_of_run_status = 0;
}

}  // namespace quelvar
