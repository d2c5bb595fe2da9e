// Writing an output where the user meant it, for the companion programs (quelvar-import,
// quelvar-report). A path names one of three kinds of destination, decided before any work:
// - a descriptor: "-" is standard output, and /dev/stdout, /dev/stderr, /dev/fd/N and
//   /proc/self/fd/N name the program's open descriptor N: the bytes are written to it as they are;
// - a stream: an existing FIFO or character device (/dev/null, a terminal), opened and written
//   straight through, never replaced, never cut;
// - a file: a regular file or a missing one, replaced atomically: the bytes go to a temporary file
//   in the same folder, are forced to the disk, and the temporary is renamed over the file, so a
//   reader sees the old file or the new one, never a part. A symbolic link is followed to its
//   final target, which is replaced (the link stays a link); a dangling link creates its target.
//   A replaced file keeps its permissions (and, where allowed, its owner and group).
// Every function says what went wrong in `err` (the path and the reason) and returns false.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quelvar::companion {

enum class OutputKind { descriptor, stream, file };

struct OutputTarget {
  std::string path;  // as given, for messages
  OutputKind kind = OutputKind::file;
  int descriptor = -1;                // kind descriptor: the descriptor written to
  std::filesystem::path destination;  // kind stream: the path opened; kind file: the final target
};

// Decides where `path` goes and checks that it can be written there, without writing: an empty
// path, a folder, a socket or block device, a link loop, a missing folder, a folder or an existing
// file that cannot be written are refused.
bool check_output(const std::string& path, OutputTarget* target, std::string* err);

// Writes `bytes` to a target that check_output accepted.
bool write_output(const OutputTarget& target, std::string_view bytes, std::string* err);

// One file written atomically, in two steps for writers of several files that must appear
// together: prepare() writes the temporary beside `destination` (which must not be a link) and
// forces it to the disk, commit() renames it over `destination` and forces the folder. Until
// commit(), the destination is untouched; a pending file that is not committed is removed.
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // `shown` names the file in messages (default: the destination).
  bool prepare(const std::filesystem::path& destination, std::string_view bytes, std::string* err,
               const std::string& shown = {});
  bool commit(std::string* err);
  void discard();

 private:
  std::filesystem::path destination_, temporary_;
  std::string shown_;
};

// Writes `bytes` to `path`, created or cut, without a temporary or a forced write: for files of the
// program's own scratch folders, which nobody else reads.
bool write_scratch_file(const std::filesystem::path& path, std::string_view bytes,
                        std::string* err);

}  // namespace quelvar::companion
