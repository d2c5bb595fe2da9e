// The buffered file side of a unit: one connection's handle and 1024-byte record buffer, refilled
// for reading and written out for writing, with the cut that starts writing where reading stopped.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "recordio/file_names.h"
#include "runtime/platform.h"
#include "runtime/termination.h"

namespace quelvar {

inline constexpr size_t kRecordBufferSize = 1024;

enum class UnitKind { file, device };
// How the handle was opened: read-write when the platform allows it, else read-only, else
// write-only. A read-only handle is what makes the first write statement fail with F6421.
enum class UnitAccess { read_write, read_only, write_only };

struct UnitConnection {
  int number = 0;
  char name[kMaxFileNameLength + 1] = {};
  size_t name_length = 0;
  int handle = -1;
  UnitKind kind = UnitKind::file;
  DeviceKind device = DeviceKind::none;
  UnitAccess access = UnitAccess::read_write;
  FileFacts file_facts;  // the file's identity, to recognise it under another name
  unsigned char record_buffer[kRecordBufferSize] = {};
  size_t position = 0;        // index of the next byte of the buffer (read or write)
  size_t filled = 0;          // reading: number of valid bytes in the buffer
  size_t line_feed_end = 0;   // reading: index after the last LF of the valid bytes, 0 if none
  off_t buffer_origin = 0;    // file offset of the buffer's first byte
  bool dirty = false;         // the buffer holds output not yet written to the file
  bool write_mode = false;    // the file ends at the current position; output is appended there
  bool end_reached = false;   // a read met the end of the file
  bool regular_file = false;  // a disk file: a failed write or cut there loses data

  std::string_view name_text() const { return std::string_view(name, name_length); }
};

// Reading (through a RecordCursor, record_cursor.h). At the end of the buffer the cursor calls
// `fetch_input`, which leaves write mode (writing buffered output first) and reads up to 1024
// bytes at the next file offset into the buffer (position 0; the console device stops after a
// line's LF, standard error reads nothing), and notes where its last line feed is
// (line_feed_end). No bytes: the unit's end_reached flag is set. A failed read leaves nothing in
// the buffer.
enum class FetchStatus { bytes_available, end_of_file, read_failed };
// Every reading statement begins here (the cursor's construction): output still in the buffer
// goes to the file, and the buffer is left empty, so that the statement reads from where the
// output ended (the file was cut there: its end) and never the output's bytes themselves.
void begin_file_read(UnitConnection& unit);
FetchStatus fetch_input(UnitConnection& unit);

// Writing. `begin_file_write` brings the unit into write mode: the file ends where reading
// stopped, so it is cut there (a device is never cut). `append_to_file_record` buffers bytes,
// writing the buffer out when it is full; `end_file_record` appends CR LF, and on standard error
// and the null device writes the record out at once. Failures are judged by `judge_write_failure`
// (label WRITE).
void begin_file_write(UnitConnection& unit);
void append_to_file_record(UnitConnection& unit, const char* characters, size_t count);
// The next `count` bytes of the buffer for the caller to fill, as if appended; nullptr when they
// would cross the end of the buffer (the buffer goes out in whole 1024-byte writes).
char* extend_file_record(UnitConnection& unit, size_t count);
void end_file_record(UnitConnection& unit);

// Writes the buffered output bytes, if any, and empties the buffer. The buffer is emptied before
// a failure is judged, so that the end of the run does not write the same bytes again.
void write_buffered(UnitConnection& unit, ErrorLabel label);

// A failed write, cut or close after writing, with `error` (an errno value): a full device and a
// refused write stop the run (write_failure_condition), and so does any other failure on a disk
// file (F6420, it would leave a short table behind a run reported as complete); on other files (a
// pipe or a character device opened by name) any other shortfall is ignored.
void judge_write_failure(const UnitConnection& unit, int error, ErrorLabel label);

}  // namespace quelvar
