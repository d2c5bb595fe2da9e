// The rules of the engine's run files that both companions follow when they write a run (the
// import) or a copy of one (the report's samples), stated once against the engine's own code.
#pragma once

#include <string>
#include <string_view>

namespace quelvar::companion {

// The shortest decimal text that the engine reads back as exactly `value`: fmt's shortest form,
// lengthened in the rare case where the engine's reading, which rounds the text to a double first
// and that to single precision, would land on a neighbour.
std::string engine_number(float value);

// Whether the engine opens `name`, a name record's text, as a device rather than a file: "USER"
// (the console) or a device name by the engine's own rule (recordio/file_names.h).
bool names_a_device(std::string_view name);

}  // namespace quelvar::companion
