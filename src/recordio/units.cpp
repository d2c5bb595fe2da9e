#include "recordio/units.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "recordio/console_unit.h"
#include "runtime/platform.h"
#include "runtime/termination.h"

namespace quelvar {
namespace {

struct UnitSlot {
  bool in_use = false;
  UnitConnection connection;
};

UnitSlot unit_table[kMaxConnectedUnits];

[[noreturn]] void report_open(IoCondition condition, const FileName& name) {
  report_io_condition(condition, ErrorLabel::OPEN, name.view());
}

// Memory exhaustion is not tied to the statement: it is reported without a label or name.
[[noreturn]] void report_open_failure(int error, const FileName& name) {
  const IoCondition condition = open_failure_condition(error);
  if (condition == IoCondition::no_memory) report_io_condition(condition, ErrorLabel::NONE, {});
  report_open(condition, name);
}

bool is_standard_handle(const UnitConnection& unit) {
  return unit.kind == UnitKind::device &&
         (unit.device == DeviceKind::console || unit.device == DeviceKind::standard_error);
}

UnitSlot* slot_of(int unit) {
  for (UnitSlot& slot : unit_table) {
    if (slot.in_use && slot.connection.number == unit) return &slot;
  }
  return nullptr;
}

UnitSlot* free_slot() {
  for (UnitSlot& slot : unit_table) {
    if (!slot.in_use) return &slot;
  }
  return nullptr;
}

void connect(UnitSlot& slot, int unit, const FileName& name, int handle, UnitKind kind,
             DeviceKind device) {
  slot.in_use = true;
  UnitConnection& connection = slot.connection;
  connection = UnitConnection{};
  connection.number = unit;
  std::memcpy(connection.name, name.text, name.length);
  connection.name_length = name.length;
  connection.handle = handle;
  connection.kind = kind;
  connection.device = device;
}

void open_device(int unit, const DeviceName& device) {
  const FileName name = trimmed_name(device.opened_as);
  if (device.kind == DeviceKind::none) report_open(IoCondition::name_not_acceptable, name);
  // The console and standard error are one stream each, and like a file go to one unit at a
  // time; only the null device may be connected to several units.
  if (device.kind != DeviceKind::null_device) {
    for (const UnitSlot& slot : unit_table) {
      if (slot.in_use && slot.connection.number != unit && slot.connection.device == device.kind) {
        report_open(IoCondition::already_connected, name);
      }
    }
  }
  if (UnitSlot* existing = slot_of(unit)) {
    if (existing->connection.kind == UnitKind::device &&
        existing->connection.device == device.kind) {
      return;
    }
    close_unit(unit);
  }
  UnitSlot* slot = free_slot();
  if (slot == nullptr) report_open(IoCondition::too_many_units, name);
  int handle = -1;
  UnitAccess access = UnitAccess::read_write;
  switch (device.kind) {
    case DeviceKind::console:
      handle = standard_streams().input;
      break;
    case DeviceKind::standard_error:
      handle = standard_streams().error;
      access = UnitAccess::write_only;
      break;
    case DeviceKind::null_device:
      handle = platform_calls().open(kNullDevicePath, O_RDWR | O_CLOEXEC, 0);
      if (handle < 0) report_open_failure(errno, name);
      break;
    case DeviceKind::none:
      break;
  }
  connect(*slot, unit, name, handle, UnitKind::device, device.kind);
  slot->connection.access = access;
  slot->connection.write_mode = true;  // nothing to cut: ready for output
}

// Where a write statement's bytes go: the console unit (named by its number, or a unit connected
// to the CON device), the unit's own buffered file, or nowhere (a unit that is not connected).
struct WriteTarget {
  enum class Kind { nowhere, console, file };
  Kind kind = Kind::nowhere;
  UnitConnection* connection = nullptr;  // the unit's connection, if it has one
};

WriteTarget write_target(int unit) {
  if (unit == kConsoleUnitNumber) return {WriteTarget::Kind::console, nullptr};
  UnitConnection* connection = connected_unit(unit);
  if (connection == nullptr) return {};
  if (connection->device == DeviceKind::console) return {WriteTarget::Kind::console, connection};
  return {WriteTarget::Kind::file, connection};
}

}  // namespace

void setup_units(int argc, const char* const* argv) {
  for (UnitSlot& slot : unit_table) slot = UnitSlot{};
  set_name_arguments(argc, argv);
  register_end_action(&close_all_units);
}

UnitConnection* connected_unit(int unit) {
  UnitSlot* slot = slot_of(unit);
  return slot == nullptr ? nullptr : &slot->connection;
}

// Opening, in order:
// 1. The name: its first 259 characters without leading and trailing blanks, asked for when
//    nothing remains. A NUL byte would cut it short in the platform's calls and open another
//    file, so it is refused.
// 2. "USER" is the console's other name.
// 3. A device name connects the device instead (open_device).
// 4. The same file already on another unit is refused, recognised by its identity on disk.
// 5. The same file already on this unit is left as it is; another file on it is closed first.
// 6. A free slot, then the file: an existing one opened as it stands (read-write, else read-only,
//    else write-only), a missing one created empty by an exclusive create.
void open_unit(int unit, std::string_view file_text) {
  FileName name = trimmed_name(file_text);
  if (name.length == 0) name = ask_file_name(unit);
  if (std::memchr(name.text, '\0', name.length) != nullptr) {
    report_open(IoCondition::name_not_acceptable, name);
  }
  if (equals_ignoring_case(name.view(), "USER")) name = trimmed_name("CON");
  if (const DeviceName* device = device_named(name.view())) {
    open_device(unit, *device);
    return;
  }

  // Asked before the name is looked at, which on such a platform would already reach the device.
  if (platform_takes_as_device(name.view())) report_open(IoCondition::name_not_acceptable, name);

  FileFacts existing_file;
  const bool exists = facts_of_name(name.text, existing_file);
  if (exists) {
    for (UnitSlot& slot : unit_table) {
      const UnitConnection& other = slot.connection;
      if (!slot.in_use || other.number == unit || other.kind != UnitKind::file) continue;
      if (other.file_facts.same_file(existing_file)) {
        report_open(IoCondition::already_connected, name);
      }
    }
  }
  if (UnitSlot* current = slot_of(unit)) {
    const UnitConnection& connection = current->connection;
    if (exists && connection.kind == UnitKind::file &&
        connection.file_facts.same_file(existing_file)) {
      return;
    }
    close_unit(unit);
  }
  // Checked before anything is created, so that a refused open leaves no empty file behind.
  UnitSlot* slot = free_slot();
  if (slot == nullptr) report_open(IoCondition::too_many_units, name);

  constexpr int kCommonFlags = O_CLOEXEC | O_NOCTTY;
  int handle = -1;
  UnitAccess access = UnitAccess::read_write;
  if (!exists) {
    handle = platform_calls().open(name.text, O_RDWR | O_CREAT | O_EXCL | kCommonFlags, 0666);
  } else {
    handle = platform_calls().open(name.text, O_RDWR | kCommonFlags, 0);
    if (handle < 0) {
      access = UnitAccess::read_only;
      handle = platform_calls().open(name.text, O_RDONLY | kCommonFlags, 0);
    }
    if (handle < 0) {
      access = UnitAccess::write_only;
      handle = platform_calls().open(name.text, O_WRONLY | kCommonFlags, 0);
    }
  }
  if (handle < 0) report_open_failure(errno, name);

  FileFacts opened_file;
  if (!facts_of_handle(handle, opened_file) || opened_file.directory) {
    platform_calls().close(handle);
    report_open(IoCondition::access_denied, name);
  }
  connect(*slot, unit, name, handle, UnitKind::file, DeviceKind::none);
  slot->connection.file_facts = opened_file;
  slot->connection.access = access;
  slot->connection.regular_file = opened_file.regular;
  slot->connection.write_mode = !exists;  // a file just created is empty: nothing to cut
}

void close_unit(int unit) {
  UnitSlot* slot = slot_of(unit);
  if (slot == nullptr) return;
  UnitConnection& connection = slot->connection;
  if (connection.device == DeviceKind::console && console_unit().record_chars() > 0) {
    console_unit().end_record();
  }
  write_buffered(connection, ErrorLabel::CLOSE);
  // The slot is freed before the handle is released, so a failure reported by close does not
  // make the end of the run close it again.
  slot->in_use = false;
  if (!is_standard_handle(connection) && connection.handle >= 0) {
    // Some file systems report a failed write-back only at the close. For a unit that was only
    // read nothing can be lost, so its close failure is of no consequence.
    if (platform_calls().close(connection.handle) != 0 && connection.write_mode) {
      judge_write_failure(connection, errno == EBADF ? EIO : errno, ErrorLabel::CLOSE);
    }
  }
}

void close_all_units() {
  for (UnitSlot& slot : unit_table) {
    if (slot.in_use) close_unit(slot.connection.number);
  }
}

void begin_write_statement(int unit) {
  const WriteTarget target = write_target(unit);
  switch (target.kind) {
    case WriteTarget::Kind::nowhere:
      return;
    case WriteTarget::Kind::console:
      // A statement on the console unit always starts a record; one on a unit connected to CON
      // continues a console record left open by "$".
      if (target.connection == nullptr || console_unit().record_chars() == 0) {
        console_unit().begin_statement();
      }
      return;
    case WriteTarget::Kind::file:
      begin_file_write(*target.connection);
      return;
  }
}

void append_to_record(int unit, const char* characters, size_t count) {
  const WriteTarget target = write_target(unit);
  switch (target.kind) {
    case WriteTarget::Kind::nowhere:
      return;
    case WriteTarget::Kind::console:
      console_unit().put_bytes(characters, count);
      return;
    case WriteTarget::Kind::file:
      append_to_file_record(*target.connection, characters, count);
      return;
  }
}

void end_record(int unit) {
  const WriteTarget target = write_target(unit);
  switch (target.kind) {
    case WriteTarget::Kind::nowhere:
      return;
    case WriteTarget::Kind::console:
      console_unit().end_record();
      return;
    case WriteTarget::Kind::file:
      end_file_record(*target.connection);
      return;
  }
}

}  // namespace quelvar
