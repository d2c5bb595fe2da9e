// File names as an open completes them: trimming, the device names, and the blank name that is
// taken from the command line or asked for on the console.
#pragma once

#include <cstddef>
#include <string_view>

namespace quelvar {

// Names are cut to their first 259 characters before blanks are trimmed.
inline constexpr size_t kMaxFileNameLength = 259;

enum class DeviceKind { none, console, standard_error, null_device };

// A name as the open completes it (trimmed, at most 259 characters), NUL-terminated for the
// platform's calls.
struct FileName {
  char text[kMaxFileNameLength + 1] = {};
  size_t length = 0;
  std::string_view view() const { return std::string_view(text, length); }
};

// At most the first 259 characters of `text`, without leading and trailing blanks (the blank
// character only: tabs stay, and so do blanks inside the name).
FileName trimmed_name(std::string_view text);

bool equals_ignoring_case(std::string_view a, std::string_view b);

struct DeviceName {
  std::string_view name;
  DeviceKind kind;             // none: a device this platform does not provide
  std::string_view opened_as;  // the name the device is opened under
};

// The device a name denotes, or nullptr: the part before the last point, of 3 or 4 characters,
// equal to a device name ignoring case (CON, ERR, NUL; PRN, AUX, LINE, COM1-4, LPT1-4, which this
// platform does not provide); with an extension, a first letter E, L or U makes it an ordinary
// file after all. "USER" is not a device name here: the open makes it "CON" first.
const DeviceName* device_named(std::string_view name);

// The question asked for a blank name: the prompt text, then "UNIT", the unit number and "? ".
struct FileNamePrompt {
  // The question with its CR LF and "UNIT " is 58 characters; a sign, the at most 10 digits of
  // an int and "? " make 71 at the most.
  char text[71] = {};
  size_t length = 0;
  std::string_view view() const { return std::string_view(text, length); }
};
FileNamePrompt file_name_prompt(int unit);

// Start-up: the command-line arguments that complete blank names, argv[1] first.
void set_name_arguments(int argc, const char* const* argv);

// Completes a blank name for `unit`: the next command-line argument, or, when they are used up
// (or the argument is itself blank), the answer to the prompt on the console, asked until it is
// not blank. The prompt starts on a new line if the console owes one, unless a blank argument
// was just passed over. End of standard input before a non-blank answer reports F6501 (label
// OPEN) and ends the run.
FileName ask_file_name(int unit);

}  // namespace quelvar
