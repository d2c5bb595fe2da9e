#include "recordio/file_names.h"

#include <cerrno>
#include <cstring>

#include "recordio/console_unit.h"
#include "runtime/platform.h"
#include "runtime/termination.h"

namespace quelvar {
namespace {

const char* const* command_arguments = nullptr;
int command_argument_count = 0;
int next_argument = 1;

bool is_blank(char c) { return c == ' '; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The printer and serial-port names (PRN, LPTn, COMn, AUX, LINE) denote devices this platform does
// not provide under those names: opening them fails with F6412 rather than guessing at a device
// file that may be missing, may block, or may reach hardware the user did not mean.
constexpr DeviceName kDeviceNames[] = {
    {"CON", DeviceKind::console, "CON"},     {"ERR", DeviceKind::standard_error, "ERR"},
    {"NUL", DeviceKind::null_device, "NUL"}, {"PRN", DeviceKind::none, "PRN"},
    {"COM2", DeviceKind::none, "COM2"},      {"COM3", DeviceKind::none, "COM3"},
    {"COM4", DeviceKind::none, "COM4"},      {"LPT1", DeviceKind::none, "LPT1"},
    {"LPT2", DeviceKind::none, "LPT2"},      {"LPT3", DeviceKind::none, "LPT3"},
    {"LPT4", DeviceKind::none, "LPT4"},      {"AUX", DeviceKind::none, "COM1"},
    {"COM1", DeviceKind::none, "COM1"},      {"LINE", DeviceKind::none, "COM1"},
};

// Reads one line from standard input (the characters before the CR LF or LF that ends it), keeps
// at most 259 of them and trims blanks. Returns false at end of input with nothing read.
bool read_answer_line(FileName& answer) {
  char line[kMaxFileNameLength];
  size_t length = 0;
  bool any_byte = false;
  for (;;) {
    char byte;
    ssize_t got = platform_calls().read(standard_streams().input, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (!any_byte) return false;
      break;
    }
    any_byte = true;
    if (byte == '\n') break;
    if (length < sizeof line) line[length++] = byte;
  }
  if (length > 0 && line[length - 1] == '\r') --length;
  answer = trimmed_name(std::string_view(line, length));
  return true;
}

void write_to_console(std::string_view text) {
  write_fully(standard_streams().output, text.data(), text.size());  // a shortfall is ignored
}

}  // namespace

FileName trimmed_name(std::string_view text) {
  if (text.size() > kMaxFileNameLength) text = text.substr(0, kMaxFileNameLength);
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  FileName name;
  std::memcpy(name.text, text.data(), text.size());
  name.length = text.size();
  name.text[name.length] = '\0';
  return name;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

const DeviceName* device_named(std::string_view name) {
  const size_t point = name.rfind('.');
  const std::string_view stem = point == std::string_view::npos ? name : name.substr(0, point);
  if (stem.size() != 3 && stem.size() != 4) return nullptr;
  if (point != std::string_view::npos) {
    const char first = upper(stem.front());
    if (first == 'E' || first == 'L' || first == 'U') return nullptr;
  }
  for (const DeviceName& device : kDeviceNames) {
    if (equals_ignoring_case(stem, device.name)) return &device;
  }
  return nullptr;
}

FileNamePrompt file_name_prompt(int unit) {
  constexpr std::string_view kQuestion =
      "File name missing or blank - please enter file name\r\nUNIT ";
  FileNamePrompt prompt;
  static_assert(kQuestion.size() + 1 + 10 + 2 == sizeof prompt.text);
  std::memcpy(prompt.text, kQuestion.data(), kQuestion.size());
  size_t length = kQuestion.size();
  char digits[10];  // the magnitude of an int has at most 10 digits
  size_t digit_count = 0;
  unsigned magnitude = unit < 0 ? 0u - static_cast<unsigned>(unit) : static_cast<unsigned>(unit);
  do {
    digits[digit_count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (unit < 0) prompt.text[length++] = '-';
  while (digit_count > 0) prompt.text[length++] = digits[--digit_count];
  prompt.text[length++] = '?';
  prompt.text[length++] = ' ';
  prompt.length = length;
  return prompt;
}

void set_name_arguments(int argc, const char* const* argv) {
  command_arguments = argv;
  command_argument_count = argc;
  next_argument = 1;
}

FileName ask_file_name(int unit) {
  bool argument_was_blank = false;
  if (next_argument < command_argument_count) {
    FileName name = trimmed_name(command_arguments[next_argument]);
    ++next_argument;
    if (name.length > 0) return name;
    argument_was_blank = true;
  }
  if (!argument_was_blank && console_unit().line_end_pending()) write_to_console("\r\n");

  const FileNamePrompt prompt = file_name_prompt(unit);
  for (;;) {
    write_to_console(prompt.view());
    FileName answer;
    if (!read_answer_line(answer))
      report_io_condition(IoCondition::end_of_file, ErrorLabel::OPEN, {});
    if (answer.length > 0) return answer;
  }
}

}  // namespace quelvar
