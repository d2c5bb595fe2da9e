#include "recordio/unit_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/platform.h"

namespace quelvar {
namespace {

// The console hands out one line per fetch, as a terminal does, so that the bytes after that
// line stay in standard input for a later file-name prompt.
FetchStatus fetch_console_line(UnitConnection& unit) {
  while (unit.filled < kRecordBufferSize) {
    const ssize_t got = platform_calls().read(unit.handle, unit.record_buffer + unit.filled, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && unit.filled == 0) return FetchStatus::read_failed;
    if (got <= 0) break;
    if (unit.record_buffer[unit.filled++] == '\n') break;
  }
  if (unit.filled == 0) {
    unit.end_reached = true;
    return FetchStatus::end_of_file;
  }
  return FetchStatus::bytes_available;
}

// The bytes of the next fetch: fetch_input without noting the last line feed.
FetchStatus fetch_bytes(UnitConnection& unit) {
  begin_file_read(unit);
  unit.buffer_origin += static_cast<off_t>(unit.filled);
  unit.position = 0;
  unit.filled = 0;
  if (unit.device == DeviceKind::standard_error) {
    unit.end_reached = true;
    return FetchStatus::end_of_file;
  }
  if (unit.device == DeviceKind::console) return fetch_console_line(unit);
  for (;;) {
    ssize_t got = platform_calls().read(unit.handle, unit.record_buffer, kRecordBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FetchStatus::read_failed;
    }
    if (got == 0) {
      unit.end_reached = true;
      return FetchStatus::end_of_file;
    }
    unit.filled = static_cast<size_t>(got);
    return FetchStatus::bytes_available;
  }
}

// The index after the last LF of the buffered bytes, 0 if there is none.
size_t end_of_last_line_feed(const UnitConnection& unit) {
  for (size_t end = unit.filled; end > 0; --end) {
    if (unit.record_buffer[end - 1] == '\n') return end;
  }
  return 0;
}

}  // namespace

void begin_file_read(UnitConnection& unit) {
  if (!unit.write_mode) return;
  write_buffered(unit, ErrorLabel::READ);
  unit.write_mode = false;
  // Nothing buffered for reading: the first peek fetches from where the output ended.
  unit.position = 0;
  unit.filled = 0;
}

FetchStatus fetch_input(UnitConnection& unit) {
  const FetchStatus status = fetch_bytes(unit);
  unit.line_feed_end = end_of_last_line_feed(unit);
  return status;
}

void judge_write_failure(const UnitConnection& unit, int error, ErrorLabel label) {
  // The platform refuses writes on a handle opened for reading only with EBADF (write) or EINVAL
  // (cut): for a file that opened only for reading, that is the access denial of a read-only file.
  if (unit.access == UnitAccess::read_only && (error == EBADF || error == EINVAL)) error = EACCES;
  // File handles are blocking; a device's may not be (standard error may be a non-blocking pipe).
  const bool blocking_handle = unit.kind == UnitKind::file;
  const IoCondition condition = write_failure_condition(error, blocking_handle);
  if (condition != IoCondition::none) report_io_condition(condition, label, unit.name_text());
  if (unit.regular_file && error != EINTR) {
    report_io_condition(IoCondition::write_failed, label, unit.name_text());
  }
}

void write_buffered(UnitConnection& unit, ErrorLabel label) {
  if (!unit.dirty) return;
  const size_t count = unit.position;
  unit.dirty = false;
  unit.position = 0;
  unit.filled = 0;
  unit.buffer_origin += static_cast<off_t>(count);
  if (write_fully(unit.handle, unit.record_buffer, count) < count) {
    judge_write_failure(unit, errno, label);
  }
}

void begin_file_write(UnitConnection& unit) {
  if (unit.write_mode) return;
  const off_t cut_at = unit.buffer_origin + static_cast<off_t>(unit.position);
  unit.buffer_origin = cut_at;
  unit.position = 0;
  unit.filled = 0;
  unit.dirty = false;
  unit.write_mode = true;
  if (unit.kind == UnitKind::device) return;
  if (platform_calls().ftruncate(unit.handle, cut_at) != 0) {
    judge_write_failure(unit, errno, ErrorLabel::WRITE);
  }
  // Fails only where there is nothing to skip (a pipe).
  platform_calls().lseek(unit.handle, cut_at, SEEK_SET);
}

void append_to_file_record(UnitConnection& unit, const char* characters, size_t count) {
  begin_file_write(unit);
  while (count > 0) {
    if (unit.position == kRecordBufferSize) write_buffered(unit, ErrorLabel::WRITE);
    const size_t room = kRecordBufferSize - unit.position;
    const size_t take = count < room ? count : room;
    std::memcpy(unit.record_buffer + unit.position, characters, take);
    unit.position += take;
    unit.dirty = true;
    characters += take;
    count -= take;
  }
}

char* extend_file_record(UnitConnection& unit, size_t count) {
  begin_file_write(unit);
  if (count > kRecordBufferSize - unit.position) return nullptr;
  char* place = reinterpret_cast<char*>(unit.record_buffer) + unit.position;
  unit.position += count;
  unit.dirty = true;
  return place;
}

void end_file_record(UnitConnection& unit) {
  append_to_file_record(unit, "\r\n", 2);
  // Standard error and the null device are not files: a record goes out when it ends.
  if (unit.kind == UnitKind::device) write_buffered(unit, ErrorLabel::WRITE);
}

}  // namespace quelvar
