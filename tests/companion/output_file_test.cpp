// Outputs written where the user meant them: regular and missing files replaced atomically,
// symbolic links followed to their final target, FIFOs, character devices and descriptors written
// straight through, and every refusal before anything is written.
#include "companion/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/durable_file.h"
#include "support/test_files.h"

namespace quelvar::companion {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;

class OutputFile : public ::testing::Test {
 protected:
  std::size_t entries(const fs::path& folder) const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
  }
  // check_output then write_output; false with `err`.
  bool write(const std::string& path, const std::string& bytes, OutputTarget* target,
             std::string* err) {
    return check_output(path, target, err) && write_output(*target, bytes, err);
  }
  testing::TemporaryFolder temporary_;
  const fs::path& folder_ = temporary_.path();
};

TEST_F(OutputFile, AMissingOrRegularFileIsReplacedWholeLeavingNoTemporary) {
  const fs::path path = folder_ / "a.json";
  OutputTarget target;
  std::string err;
  ASSERT_TRUE(write(path.string(), "first", &target, &err)) << err;
  EXPECT_EQ(target.kind, OutputKind::file);
  EXPECT_EQ(read_file(path), "first");
  write_file(path, std::string(100000, 'x'));
  ASSERT_TRUE(write(path.string(), "second", &target, &err)) << err;
  EXPECT_EQ(read_file(path), "second");
  EXPECT_EQ(entries(folder_), 1u);
}

TEST_F(OutputFile, PendingFileLeavesTheDestinationUntilCommitted) {
  const fs::path path = folder_ / "Quelvar.inp";
  write_file(path, "old");
  std::string err;
  {
    PendingFile file;
    ASSERT_TRUE(file.prepare(path, "new", &err)) << err;
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(entries(folder_), 2u);
  }  // not committed: the temporary goes
  EXPECT_EQ(entries(folder_), 1u);
  EXPECT_EQ(read_file(path), "old");
  PendingFile file;
  ASSERT_TRUE(file.prepare(path, "new", &err)) << err;
  ASSERT_TRUE(file.commit(&err)) << err;
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(entries(folder_), 1u);
}

TEST_F(OutputFile, RefusalsComeBeforeAnyWrite) {
  OutputTarget target;
  std::string err;
  EXPECT_FALSE(check_output("", &target, &err));
  EXPECT_EQ(err, "an empty path names no output");
  const std::string missing = (folder_ / "no" / "such" / "x.json").string();
  EXPECT_FALSE(check_output(missing, &target, &err));
  EXPECT_EQ(err, missing + ": cannot write there: the folder " +
                     (folder_ / "no" / "such").string() + " does not exist");
  EXPECT_FALSE(check_output(folder_.string(), &target, &err));
  EXPECT_EQ(err, folder_.string() + ": is a folder, not a file");
  write_file(folder_ / "plain", "x");
  EXPECT_FALSE(check_output((folder_ / "plain" / "x.json").string(), &target, &err));
  EXPECT_EQ(entries(folder_), 1u);
}

TEST_F(OutputFile, DashIsStandardOutput) {
  OutputTarget target;
  std::string err;
  ASSERT_TRUE(check_output("-", &target, &err)) << err;
  EXPECT_EQ(target.kind, OutputKind::descriptor);
  EXPECT_EQ(target.descriptor, 1);
}

TEST_F(OutputFile, ScratchFilesAreWrittenInPlace) {
  std::string err;
  ASSERT_TRUE(write_scratch_file(folder_ / "s.dat", "abc", &err)) << err;
  ASSERT_TRUE(write_scratch_file(folder_ / "s.dat", "d", &err)) << err;
  EXPECT_EQ(read_file(folder_ / "s.dat"), "d");
  EXPECT_FALSE(write_scratch_file(folder_ / "no" / "s.dat", "d", &err));
}

#if defined(_WIN32)
TEST_F(OutputFile, TheNullDeviceIsWrittenThrough) {
  OutputTarget target;
  std::string err;
  ASSERT_TRUE(write("NUL", "bytes", &target, &err)) << err;
  EXPECT_EQ(target.kind, OutputKind::stream);
}
#else
// As root, replacing /dev/null by a regular file was possible: a character device is written
// through instead. The devices here are the test's own (made where the system allows it), so that
// a fault cannot replace the system's.
TEST_F(OutputFile, ACharacterDeviceIsWrittenThroughNeverReplaced) {
  const fs::path null = folder_ / "null", full = folder_ / "full";
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no device can be made here: " << std::strerror(errno);
  }
  OutputTarget target;
  std::string err;
  ASSERT_TRUE(write(null.string(), "bytes", &target, &err)) << err;
  EXPECT_EQ(target.kind, OutputKind::stream);
  EXPECT_TRUE(fs::is_character_file(null));
  // A full device: the failure is reported, the device stays.
  ASSERT_TRUE(check_output(full.string(), &target, &err)) << err;
  EXPECT_FALSE(write_output(target, "bytes", &err));
  EXPECT_EQ(err.rfind(full.string() + ": cannot write: ", 0), 0u) << err;
  EXPECT_TRUE(fs::is_character_file(full));
  EXPECT_EQ(entries(folder_), 2u);
}

TEST_F(OutputFile, AFifoIsWrittenThroughToItsReader) {
  const fs::path fifo = folder_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_file(fifo); });
  OutputTarget target;
  std::string err;
  const std::string bytes(200000, 'y');  // more than a pipe holds
  EXPECT_TRUE(write(fifo.string(), bytes, &target, &err)) << err;
  reader.join();
  EXPECT_EQ(target.kind, OutputKind::stream);
  EXPECT_EQ(received, bytes);
  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(entries(folder_), 1u);
}

// results/latest.json -> run42.json: run42.json gets the output, latest.json stays the link.
TEST_F(OutputFile, ALinkIsFollowedToItsFinalTargetAndStaysALink) {
  fs::create_directories(folder_ / "results");
  fs::create_directories(folder_ / "store");
  write_file(folder_ / "store" / "run42.json", "old");
  fs::create_symlink("../store/run42.json", folder_ / "results" / "latest.json");
  fs::create_symlink("results/latest.json", folder_ / "current.json");  // a link to the link
  OutputTarget target;
  std::string err;
  ASSERT_TRUE(write((folder_ / "current.json").string(), "new", &target, &err)) << err;
  EXPECT_EQ(target.kind, OutputKind::file);
  EXPECT_TRUE(fs::is_symlink(folder_ / "current.json"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "results" / "latest.json"));
  EXPECT_EQ(fs::read_symlink(folder_ / "results" / "latest.json"), "../store/run42.json");
  EXPECT_EQ(read_file(folder_ / "store" / "run42.json"), "new");
  EXPECT_EQ(entries(folder_ / "store"), 1u);
  EXPECT_EQ(entries(folder_ / "results"), 1u);

  // A dangling link makes its target.
  fs::create_symlink("store/run43.json", folder_ / "next.json");
  ASSERT_TRUE(write((folder_ / "next.json").string(), "made", &target, &err)) << err;
  EXPECT_TRUE(fs::is_symlink(folder_ / "next.json"));
  EXPECT_EQ(read_file(folder_ / "store" / "run43.json"), "made");

  // A loop is refused.
  fs::create_symlink("loop-b", folder_ / "loop-a");
  fs::create_symlink("loop-a", folder_ / "loop-b");
  EXPECT_FALSE(check_output((folder_ / "loop-a").string(), &target, &err));
  EXPECT_NE(err.find("symbolic links"), std::string::npos) << err;
}

TEST_F(OutputFile, AReplacedFileKeepsItsPermissions) {
  const fs::path path = folder_ / "shared.csv";
  write_file(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  OutputTarget target;
  std::string err;
  ASSERT_TRUE(write(path.string(), "new", &target, &err)) << err;
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // A new file gets the mode an ordinary new file gets.
  const mode_t mask = umask(022);
  ASSERT_TRUE(write((folder_ / "new.csv").string(), "x", &target, &err)) << err;
  umask(mask);
  ASSERT_EQ(stat((folder_ / "new.csv").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N name the open descriptor, which is written as it is
// (not reopened: a pipe or a socket cannot be, and a file would be written from its start).
TEST_F(OutputFile, DescriptorNamesWriteToTheDescriptor) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  OutputTarget target;
  std::string err;
  for (const std::string name : {"/dev/fd/", "/proc/self/fd/"}) {
    ASSERT_TRUE(write(name + std::to_string(ends[1]), "through", &target, &err)) << err;
    EXPECT_EQ(target.kind, OutputKind::descriptor);
    EXPECT_EQ(target.descriptor, ends[1]);
    char buffer[16] = {};
    ASSERT_EQ(read(ends[0], buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer), "through");
  }
  ASSERT_TRUE(check_output("/dev/stdout", &target, &err)) << err;
  EXPECT_EQ(target.descriptor, 1);
  // A link to /dev/stdout is standard output too.
  fs::create_symlink("/dev/stdout", folder_ / "out");
  ASSERT_TRUE(check_output((folder_ / "out").string(), &target, &err)) << err;
  EXPECT_EQ(target.kind, OutputKind::descriptor);
  EXPECT_EQ(target.descriptor, 1);
  // A descriptor open for reading only, or not open, is refused.
  EXPECT_FALSE(check_output("/dev/fd/" + std::to_string(ends[0]), &target, &err));
  close(ends[0]);
  close(ends[1]);
  EXPECT_FALSE(check_output("/dev/fd/" + std::to_string(ends[1]), &target, &err));
  EXPECT_NE(err.find("is not open for writing"), std::string::npos) << err;
}

TEST_F(OutputFile, ASocketIsRefused) {
  const fs::path path = folder_ / "socket";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  OutputTarget target;
  std::string err;
  EXPECT_FALSE(check_output(path.string(), &target, &err));
  EXPECT_EQ(err, path.string() + ": is neither a regular file, a FIFO nor a character device");
  close(fd);
}
#endif

// Each system step of replacing a file fails in turn (the shared seam of durable_file.h): before
// the rename the old file stays whole, after it the new one is there; never a part, and never a
// temporary left behind.
TEST_F(OutputFile, AFailureAtEveryStepLeavesTheOldFileOrTheNewOne) {
  const fs::path path = folder_ / "a.json";
  bool renamed = false;
  for (int failing = 1;; ++failing) {
    write_file(path, "old");
    std::vector<std::string> steps;
    reset_steps();
    set_step_hook([&](int n, std::string_view what) {
      steps.emplace_back(what);
      return n != failing;
    });
    OutputTarget target;
    std::string err;
    const bool written = write(path.string(), "new contents", &target, &err);
    set_step_hook(nullptr);
    if (failing > static_cast<int>(steps.size())) {
      ASSERT_TRUE(written) << err;  // no step failed: the plain case
      EXPECT_EQ(read_file(path), "new contents");
      break;
    }
    const std::string& step = steps[static_cast<std::size_t>(failing - 1)];
    if (step == "rename") renamed = true;
    // The folder's forcing after the rename cannot undo it: the new file stands, and is reported
    // written.
    const bool after_rename = step == "sync folder";
    EXPECT_EQ(written, after_rename) << step << ": " << err;
    EXPECT_EQ(read_file(path), after_rename ? "new contents" : "old") << step;
    EXPECT_EQ(entries(folder_), 1u) << "a temporary is left after failing " << step;
  }
  EXPECT_TRUE(renamed);
}

}  // namespace
}  // namespace quelvar::companion
