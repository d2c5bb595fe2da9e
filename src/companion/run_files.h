// The rules of the engine's run files that both companions follow when they write a run (the
// import) or a copy of one (the report's samples), stated once against the engine's own code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelvar::companion {

// Every record of a run file the companions write ends so; the engine reads LF alone too.
inline constexpr std::string_view kRecordEnd = "\r\n";

// The shortest decimal text that the engine reads back as exactly `value`: fmt's shortest form,
// lengthened in the rare case where the engine's reading, which rounds the text to a double first
// and that to single precision, would land on a neighbour.
std::string engine_number(float value);

// Whether the engine opens `name`, a name record's text, as a device rather than a file: "USER"
// (the console) or a device name by the engine's own rule (recordio/file_names.h).
bool names_a_device(std::string_view name);

// The file name a name record of the control file gives: its first 30 characters (the engine's
// name length), without the blanks around them (blanks only: a tab stays part of the name, as the
// engine's open keeps it).
std::string_view name_record_name(std::string_view record);

// The control file: the divisor, the grid, then per curve its field record (field and scale) and
// its name record; records end in kRecordEnd and every number is in engine_number's form.
struct ControlCurve {
  float field = 0;  // T
  float scale = 1;
  std::string name;
};
struct ControlFile {
  float divisor = 1;
  float grid_start = 0, grid_step = 0, grid_end = 0;
  std::vector<ControlCurve> curves;
};
std::string control_file_text(const ControlFile& control);

}  // namespace quelvar::companion
