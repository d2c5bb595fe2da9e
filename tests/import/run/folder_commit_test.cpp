// Replacing a run all or nothing: a failure at any step, or the process killed between any two
// system calls, leaves the folder holding the old run or the new run, each complete; the next
// import leaves no temporary and no orphan behind; folders made for a failed import go again.
#include "import/run/folder_commit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "companion/heat_capacity_file.h"
#include "companion/run_binding.h"
#include "companion/system.h"
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "companion/heat_capacity_file.h"
#include "import/import_testing.h"
#include "import/run/run_texts.h"

namespace quelvar::importer {
namespace {

namespace fs = std::filesystem;
using testing::fixture_path;
using testing::folder_contents;
using testing::read_file;
using testing::refusal_of;
using testing::run_program;
using testing::TemporaryFolder;
using testing::write_file;

using Contents = std::vector<std::pair<std::string, std::string>>;

TEST(RunFolder, ListedNamesAsQuelvarReadsThem) {
  const ListedNames names = listed_names(
      "0.0039\r\n280 0.25 302\r\n0.1 1\r\n  M_vs_T_1000Oe_w.dat  \r\n0.5 1\r"
      "sub/M_vs_T_5000Oe_W.DAT.\n1 1\nM_vs_T_10000Oe_w.dat            a comment past 30\n");
  EXPECT_TRUE(names.count("m_vs_t_1000oe_w.dat"));
  EXPECT_TRUE(names.count("m_vs_t_5000oe_w.dat"));   // its last part, any case, no trailing point
  EXPECT_TRUE(names.count("m_vs_t_10000oe_w.dat"));  // the first 30 characters, trimmed
  EXPECT_EQ(names.size(), 8u);  // the numbers are names too, for all it matters
}

TEST(RunFolder, NewCurveFilesAvoidTheNamesTheOldRunLists) {
  Curve curve;
  curve.field = 10000;
  std::set<std::string> taken = listed_names("1\r\n1 1 2\r\n1 1\r\nM_vs_T_10000Oe_w.dat\r\n");
  EXPECT_EQ(curve_file_name(curve, taken), "M_vs_T_10000Oe_w_2.dat");
  taken = listed_names("1\r\n1 1 2\r\n1 1\r\nM_vs_T_10000Oe_w_2.dat\r\n");
  EXPECT_EQ(curve_file_name(curve, taken), "M_vs_T_10000Oe_w.dat");
  curve.field = -99999999999.0;  // the longest field a name takes, with its alternative suffix
  taken = {listed_form("M_vs_T_-99999999999Oe_w.dat")};
  const std::string longest = curve_file_name(curve, taken);
  EXPECT_EQ(longest, "M_vs_T_-99999999999Oe_w_2.dat");
  EXPECT_LE(longest.size(), kLongestFileName);
  curve.field = 3e38;  // a field no name can hold (and llround cannot take)
  EXPECT_EQ(refusal_of([&] { curve_file_name(curve, taken); }).status, 1);
}

// A run folder made by importing `export_name` (a copy of the VSM fixture with sample mass
// `mass_mg`) into `folder`/run.
struct Scene {
  TemporaryFolder folder;
  fs::path run() const { return folder.path() / "run"; }
  fs::path in(const std::string& name) const { return folder.path() / name; }
  void write_export(const std::string& name, const std::string& mass_mg) const {
    std::string text = read_file(fixture_path("newer_vsm.dat"));
    const size_t at = text.find("INFO,3.9,SAMPLE_MASS");
    text.replace(at, 20, "INFO," + mass_mg + ",SAMPLE_MASS");
    write_file(in(name), text);
  }
  ImportResult import(const std::string& export_name, const fs::path& output, bool force) const {
    ImportOptions options;
    options.files = {in(export_name).string()};
    options.output = output;
    options.force = force;
    return run_import(options);
  }
};

void copy_folder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// The curve names a control file's text lists (lines 4, 6, ...), as the import writes them.
std::vector<std::string> listed_curves(const std::string& control) {
  std::vector<std::string> names;
  size_t start = 0;
  for (int line = 1; start < control.size(); ++line) {
    const size_t stop = control.find("\r\n", start);
    if (line >= 4 && line % 2 == 0) names.push_back(control.substr(start, stop - start));
    start = stop + 2;
  }
  return names;
}

std::string file_of(const Contents& contents, const std::string& name) {
  for (const auto& [file, text] : contents) {
    if (file == name) return text;
  }
  return "(missing)";
}

// A run as it reads whatever names its curve files took: "_2" taken out of every name.
std::string without_alternative(std::string text) {
  for (size_t at; (at = text.find("_2.dat")) != std::string::npos;) text.erase(at, 2);
  return text;
}

// The digest of the run the folder's files make (companion/run_binding.h).
std::string contents_run_digest(const Contents& contents) {
  std::string control, digest, why;
  for (const auto& [name, bytes] : contents) {
    if (name == "Quelvar.inp") control = bytes;
  }
  companion::run_digest(
      control,
      [&](const std::string& wanted, std::string* bytes, std::string* err) {
        for (const auto& [name, text] : contents) {
          if (name == wanted) {
            *bytes = text;
            return true;
          }
        }
        *err = "missing";
        return false;
      },
      &digest, &why);
  return digest;
}

// import.json and transitions.dat tie themselves to their run by the digest of its content, whose
// curve names alternate: the binding is checked against the folder's own run, and left out of the
// comparison with another run.
std::string without_run_digest(const Contents& contents, std::string text) {
  const std::string run = contents_run_digest(contents);
  const std::string key = "\"run_digest\": \"";
  if (const size_t at = text.find(key); at != std::string::npos) {
    const size_t end = text.find('"', at + key.size());
    const std::string digest = text.substr(at + key.size(), end - at - key.size());
    return text.replace(at + key.size(), end - at - key.size(),
                        digest == run ? "(its run's)" : "(another run's)");
  }
  const size_t line = text.find("\n# run ");
  if (line == std::string::npos) return text;
  std::string why;
  const bool bound = companion::bound_to_run(text, run, &why);
  const size_t end = text.find('\n', line + 1);
  return text.replace(line + 1, end - line - 1, bound ? "(its run's)" : "(another run's)");
}

Contents normalised(const Contents& contents) {
  Contents out;
  for (const auto& [name, text] : contents) {
    out.emplace_back(without_alternative(name),
                     without_alternative(name == "import.json" || name == "transitions.dat"
                                             ? without_run_digest(contents, text)
                                             : text));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The names of the files, for messages.
std::string names_of(const Contents& contents) {
  std::string names;
  for (const auto& [name, text] : contents) names += name + " ";
  return names;
}

// Whether the folder holds the run `run` and nothing else, whichever names its curve files took.
bool holds_only(const fs::path& folder, const Contents& run) {
  return normalised(folder_contents(folder)) == normalised(run);
}

// Which run the folder holds, checked whole: "old" or "new" when its Quelvar.inp is that run's
// and every file it lists is there with that run's bytes; otherwise what is wrong.
std::string run_held(const fs::path& folder, const Contents& old_run, const Contents& new_run) {
  const Contents now = folder_contents(folder);
  const std::string control = file_of(now, "Quelvar.inp");
  for (const auto& [label, run] : {std::pair{"old", &old_run}, std::pair{"new", &new_run}}) {
    if (without_alternative(control) != without_alternative(file_of(*run, "Quelvar.inp"))) {
      continue;
    }
    for (const std::string& name : listed_curves(control)) {
      if (file_of(now, name) != file_of(*run, without_alternative(name)) &&
          file_of(now, name) != file_of(*run, name)) {
        return fmt::format("{} control file with {} not the {} run's", label, name, label);
      }
    }
    return label;
  }
  return control == "(missing)" ? "no control file" : "a control file of neither run";
}

bool holds_temporaries(const fs::path& folder) {
  for (const auto& [name, text] : folder_contents(folder)) {
    if (name.find(".quelvar-import-") != std::string::npos) return true;
  }
  return false;
}

class StepFailure {
 public:
  // Fails step `n` only, or (`onwards`) every step from `n` on.
  StepFailure(int n, bool onwards) {
    set_step_hook([n, onwards, this](int step, std::string_view what) {
      steps = step;
      if (step == n || (onwards && step > n)) {
        failed = failed.empty() ? std::string(what) : failed;
        return false;
      }
      return true;
    });
  }
  ~StepFailure() { set_step_hook(nullptr); }
  StepFailure(const StepFailure&) = delete;
  StepFailure& operator=(const StepFailure&) = delete;
  int steps = 0;
  std::string failed;
};

TEST(RunFolder, AFailureAtEveryStepLeavesOneCompleteRun) {
  Scene scene;
  scene.write_export("a.dat", "3.9");
  scene.write_export("b.dat", "4.2");
  scene.import("a.dat", scene.run(), false);
  const Contents old_run = folder_contents(scene.run());
  const fs::path reference = scene.in("reference");
  copy_folder(scene.run(), reference);
  scene.import("b.dat", reference, true);
  const Contents new_run = folder_contents(reference);
  ASSERT_EQ(new_run.size(), 5u);  // two curves, Quelvar.inp, transitions.dat and import.json
  // The new curve files take the names the old control file does not list.
  EXPECT_EQ(new_run[0].first, "M_vs_T_1000Oe_w_2.dat");
  EXPECT_EQ(run_held(reference, old_run, new_run), "new");

  std::set<std::string> engine_ran;
  for (const bool onwards : {false, true}) {
    int n = 1;
    for (;; ++n) {
      SCOPED_TRACE(fmt::format("step {}{}", n, onwards ? " onwards" : ""));
      fs::remove_all(scene.run());
      fs::create_directory(scene.run());
      for (const auto& [name, text] : old_run) write_file(scene.run() / name, text);
      std::string message;
      std::string failed;
      {
        StepFailure failure(n, onwards);
        const auto refusal = refusal_of([&] { scene.import("b.dat", scene.run(), true); });
        message = refusal.message;
        failed = failure.failed;
        if (refusal.status == 0) break;  // every step went ahead: no step n
        EXPECT_EQ(refusal.status, 1);
      }
      const std::string held = run_held(scene.run(), old_run, new_run);
      EXPECT_TRUE(held == "old" || held == "new") << held << "\n" << message;
      // The message says which.
      if (held == "old") {
        EXPECT_NE(message.find("holds its old run, intact"), std::string::npos) << message;
      } else {
        EXPECT_NE(message.find("the new run is complete in"), std::string::npos) << message;
      }
      // A single failure is undone at once; failures from then on may leave temporaries, which
      // the message names.
      if (!onwards && held == "old") {
        EXPECT_EQ(folder_contents(scene.run()), old_run) << failed << ": " << message;
      }
      if (holds_temporaries(scene.run())) {
        EXPECT_NE(message.find("the next import"), std::string::npos) << message;
      }
      // The engine reads the run in the folder, whichever it is (once for each: the files are
      // compared byte for byte above).
      if (engine_ran.insert(held).second) {
        const auto engine = run_program(QUELVAR_BINARY, {}, scene.run());
        EXPECT_EQ(engine.exit_status, 0) << engine.error;
        fs::remove(scene.run() / "Quelvar.dat");
      }
      // The next import leaves the new run alone: no temporary, no orphan of either run.
      const auto next = refusal_of([&] { scene.import("b.dat", scene.run(), true); });
      EXPECT_EQ(next.status, 0) << next.message;
      EXPECT_TRUE(holds_only(scene.run(), new_run)) << failed << ": " << message << "\n"
                                                    << names_of(folder_contents(scene.run()));
    }
    EXPECT_GT(n, 20) << "the steps of a replacement were not all seen";
  }
}

TEST(RunFolder, FoldersMadeForAFailedImportAreRemovedAgain) {
  Scene scene;
  scene.write_export("a.dat", "3.9");
  fs::create_directories(scene.in("deep/a"));
  write_file(scene.in("deep/a/keep.txt"), "mine");
  for (const std::string& steps :
       {std::string("make folder"), std::string("write"), std::string("rename")}) {
    SCOPED_TRACE(steps);
    // The first step of this kind fails; of the folders, the third (deep/a/b/c/d: b and c are
    // made, then d is not).
    const int nth = steps == "make folder" ? 3 : 1;
    int seen = 0;
    set_step_hook([&](int, std::string_view what) { return what != steps || ++seen != nth; });
    const auto refusal =
        refusal_of([&] { scene.import("a.dat", scene.in("deep/a/b/c/d"), false); });
    set_step_hook(nullptr);
    EXPECT_EQ(refusal.status, 1);
    const std::string& message = refusal.message;
    EXPECT_NE(message.find("nothing was written, and the folders made for"), std::string::npos)
        << message;
    EXPECT_FALSE(fs::exists(scene.in("deep/a/b"))) << message;
    EXPECT_EQ(folder_contents(scene.in("deep/a")), (Contents{{"keep.txt", "mine"}}));
  }
  // Without a failure the folders stay, with the run.
  scene.import("a.dat", scene.in("deep/a/b/c/d"), false);
  EXPECT_EQ(folder_contents(scene.in("deep/a/b/c/d")).size(), 5u);
}

TEST(RunFolder, AFolderStandingAtANameIsAFailureBeforeTheCommit) {
  Scene scene;
  scene.write_export("a.dat", "3.9");
  scene.write_export("b.dat", "4.2");
  scene.import("a.dat", scene.run(), false);
  fs::create_directory(scene.run() / "M_vs_T_5000Oe_w_2.dat");
  const Contents before = folder_contents(scene.run());
  const auto refusal = refusal_of([&] { scene.import("b.dat", scene.run(), true); });
  EXPECT_EQ(refusal.status, 1);
  EXPECT_NE(refusal.message.find("cannot rename it to "), std::string::npos) << refusal.message;
  EXPECT_NE(refusal.message.find("; " + scene.run().string() + " holds its old run, intact"),
            std::string::npos)
      << refusal.message;
  EXPECT_EQ(folder_contents(scene.run()), before);
}

TEST(RunFolder, OnlyTheOldRunsImportedCurveFilesAreRemoved) {
  Scene scene;
  scene.write_export("a.dat", "3.9");
  scene.import("a.dat", scene.run(), false);
  // A hand-made curve file that the control file lists too, and a file of the user's.
  std::string control = read_file(scene.run() / "Quelvar.inp");
  control += "2 1\r\nmine.dat\r\n";
  write_file(scene.run() / "Quelvar.inp", control);
  write_file(scene.run() / "mine.dat", "header\r\n1 2 300 0 1 0 1\r\n");
  write_file(scene.run() / "notes.txt", "notes");
  scene.import("a.dat", scene.run(), true);
  const Contents now = folder_contents(scene.run());
  std::vector<std::string> names;
  for (const auto& [name, text] : now) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"M_vs_T_1000Oe_w_2.dat", "M_vs_T_5000Oe_w_2.dat",
                                             "Quelvar.inp", "import.json", "mine.dat", "notes.txt",
                                             "transitions.dat"}));
}

TEST(RunFolder, TheNextImportFinishesWhatAnInterruptedOneLeft) {
  Scene scene;
  scene.write_export("a.dat", "3.9");
  scene.import("a.dat", scene.run(), false);
  const Contents old_run = folder_contents(scene.run());
  // An import whose process is gone left its temporaries, a new curve file under its name that
  // its control file's temporary lists, and its list of old files after its commit... of a run
  // that is not there: nothing the folder's Quelvar.inp lists goes.
  const std::string dead = ".quelvar-import-2147483646.tmp";
  write_file(scene.run() / ("." + std::string("M_vs_T_7000Oe_w.dat") + dead), "half");
  write_file(scene.run() / "M_vs_T_7000Oe_w.dat", "orphan");
  write_file(scene.run() / (".Quelvar.inp" + dead),
             "1\r\n1 1 2\r\n0.7 1\r\nM_vs_T_7000Oe_w.dat\r\n0.1 1\r\nM_vs_T_1000Oe_w.dat\r\n");
  write_file(scene.run() / (".replaced" + dead), "M_vs_T_5000Oe_w.dat\r\n");
  // A temporary of a process that still runs stays.
#if !defined(_WIN32)
  const std::string live = fmt::format(".x.quelvar-import-{}.tmp", ::getppid());
#else
  const std::string live;
#endif
  if (!live.empty()) write_file(scene.run() / live, "busy");
  scene.import("a.dat", scene.run(), true);
  Contents expected;
  for (const auto& [name, text] : folder_contents(scene.run())) {
    EXPECT_EQ(name.find(dead), std::string::npos) << name;
    EXPECT_NE(name, "M_vs_T_7000Oe_w.dat");
    if (name != live) expected.emplace_back(name, text);
  }
  EXPECT_EQ(expected.size(), 5u);
  if (!live.empty()) {
    EXPECT_TRUE(fs::exists(scene.run() / live));
  }
}

// Imports started at once into one folder, each of its own sample: each waits for the folder's
// lock, and the folder ends holding one of their runs, complete (its Quelvar.inp naming exactly its
// own curves, every extra file the same import's), and nothing else.
TEST(RunFolder, ImportsAtOnceIntoOneFolderEndWithOneCompleteRun) {
  Scene scene;
  constexpr int kImports = 8;
  const auto program_import = [&](int sample, const std::string& output) {
    quelvar::testing::ProcessOptions options;
    options.arguments = {fmt::format("e{}.dat", sample), "-o", output, "--force"};
    options.folder = scene.folder.path();
    return std::make_unique<quelvar::testing::Process>(QUELVAR_IMPORT_BINARY, options);
  };
  std::vector<Contents> runs;
  for (int sample = 0; sample < kImports; ++sample) {
    scene.write_export(fmt::format("e{}.dat", sample), fmt::format("3.{}", sample + 1));
    const std::string reference = fmt::format("reference{}", sample);
    const auto made = program_import(sample, reference)->wait();
    ASSERT_EQ(made.exit_status, 0) << made.error;
    runs.push_back(folder_contents(scene.in(reference)));
  }
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    // Each round replaces a run, so that every import picks the same names for its curve files.
    fs::remove_all(scene.run());
    ASSERT_EQ(program_import(round % kImports, "run")->wait().exit_status, 0);
    std::vector<std::unique_ptr<quelvar::testing::Process>> imports;
    for (int sample = 0; sample < kImports; ++sample)
      imports.push_back(program_import(sample, "run"));
    for (auto& import : imports) {
      const auto ended = import->wait();
      EXPECT_EQ(ended.exit_status, 0) << ended.error;
    }
    int held = -1;
    for (int sample = 0; sample < kImports; ++sample) {
      if (holds_only(scene.run(), runs[sample])) held = sample;
    }
    EXPECT_GE(held, 0) << "no one complete run, but " << names_of(folder_contents(scene.run()))
                       << "\nwith " << file_of(folder_contents(scene.run()), "Quelvar.inp");
  }
}

// A lock held elsewhere: the import waits for its release, or, held longer than its wait, is
// refused naming the lock, its holder and the way out, the old run left as it was.
TEST(RunFolder, AnImportWaitsForTheFolderLockAndIsRefusedWhenItStaysHeld) {
  Scene scene;
  scene.write_export("a.dat", "3.9");
  scene.write_export("b.dat", "4.2");
  scene.import("a.dat", scene.run(), false);
  const Contents old_run = folder_contents(scene.run());
  const fs::path lock_path = scene.run() / kFolderLockName;
  std::string holder, why;
  auto held = companion::try_lock_file(lock_path, &holder, &why);
  ASSERT_TRUE(held) << why;
  // A second hold of a held lock, in this process too, is refused, and says who holds it.
  EXPECT_FALSE(companion::try_lock_file(lock_path, &holder, &why));
  EXPECT_EQ(why, "");
  EXPECT_EQ(holder.substr(0, holder.find_first_of("\r\n")),
            std::to_string(companion::own_process_id()));

  set_folder_lock_wait(std::chrono::milliseconds(300));
  auto begun = std::chrono::steady_clock::now();
  const auto refusal = refusal_of([&] { scene.import("b.dat", scene.run(), true); });
  const auto waited = std::chrono::steady_clock::now() - begun;
  EXPECT_EQ(refusal.status, 1);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  for (const std::string& part :
       {lock_path.string() + ": another import (process " +
            std::to_string(companion::own_process_id()) + ")",
        std::string("still held its lock after 0.3 s; wait for it to end"),
        std::string("holds its old run, intact")}) {
    EXPECT_NE(refusal.message.find(part), std::string::npos) << refusal.message;
  }
  held.reset();
  EXPECT_EQ(folder_contents(scene.run()), old_run);

  // Released while the import waits: it goes ahead then.
  held = companion::try_lock_file(lock_path, &holder, &why);
  ASSERT_TRUE(held) << why;
  set_folder_lock_wait(std::chrono::seconds(20));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held.reset();
  });
  begun = std::chrono::steady_clock::now();
  const auto after_release = refusal_of([&] { scene.import("b.dat", scene.run(), true); });
  const auto waited_for_release = std::chrono::steady_clock::now() - begun;
  release.join();
  set_folder_lock_wait(kFolderLockWait);
  EXPECT_EQ(after_release.status, 0) << after_release.message;
  EXPECT_GE(waited_for_release, std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(lock_path));
}

// A lock left by an import that is gone is taken over at once: the file an import killed while
// holding it leaves, and (POSIX) a hold whose process was killed.
TEST(RunFolder, ALockLeftByAProcessThatIsGoneIsTakenOver) {
  Scene scene;
  scene.write_export("a.dat", "3.9");
  scene.import("a.dat", scene.run(), false);
  const Contents run = folder_contents(scene.run());
  set_folder_lock_wait(std::chrono::seconds(5));
  write_file(scene.run() / kFolderLockName, "2147483646\n");
  const auto over_file = refusal_of([&] { scene.import("a.dat", scene.run(), true); });
  EXPECT_EQ(over_file.status, 0) << over_file.message;
  EXPECT_TRUE(holds_only(scene.run(), run)) << names_of(folder_contents(scene.run()));
#if !defined(_WIN32)
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string holder, why;
    const auto held = companion::try_lock_file(scene.run() / kFolderLockName, &holder, &why);
    ::raise(held ? SIGKILL : SIGTERM);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child held no lock";
  ASSERT_TRUE(fs::exists(scene.run() / kFolderLockName));
  const auto begun = std::chrono::steady_clock::now();
  const auto over_hold = refusal_of([&] { scene.import("a.dat", scene.run(), true); });
  EXPECT_EQ(over_hold.status, 0) << over_hold.message;
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
  EXPECT_TRUE(holds_only(scene.run(), run)) << names_of(folder_contents(scene.run()));
#endif
  set_folder_lock_wait(kFolderLockWait);
}

#if !defined(_WIN32)

// The tables quelvar writes for a run.
std::string table_of(const Contents& run, const fs::path& scratch) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  for (const auto& [name, text] : run) write_file(scratch / name, text);
  const auto engine = run_program(QUELVAR_BINARY, {}, scratch);
  EXPECT_EQ(engine.exit_status, 0) << engine.error;
  return read_file(scratch / "Quelvar.dat");
}

// The import killed (SIGKILL) just before each of its system steps, in a child process.
TEST(RunFolder, KilledBeforeEveryStepLeavesOneCompleteRun) {
  Scene scene;
  scene.write_export("a.dat", "3.9");
  scene.write_export("b.dat", "4.2");
  for (const bool had_run : {true, false}) {
    SCOPED_TRACE(had_run ? "replacing a run" : "into a new folder");
    fs::remove_all(scene.run());
    Contents old_run;
    if (had_run) {
      scene.import("a.dat", scene.run(), false);
      old_run = folder_contents(scene.run());
    }
    const fs::path reference = scene.in("reference");
    fs::remove_all(reference);
    if (had_run) copy_folder(scene.run(), reference);
    scene.import("b.dat", reference, true);
    const Contents new_run = folder_contents(reference);
    const std::string old_table = had_run ? table_of(old_run, scene.in("scratch")) : "";
    const std::string new_table = table_of(new_run, scene.in("scratch"));
    int n = 1;
    for (;; ++n) {
      SCOPED_TRACE(fmt::format("killed before step {}", n));
      fs::remove_all(scene.run());
      if (had_run) {
        fs::create_directory(scene.run());
        for (const auto& [name, text] : old_run) write_file(scene.run() / name, text);
      }
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        set_step_hook([n](int step, std::string_view) {
          if (step == n) ::raise(SIGKILL);
          return true;
        });
        try {
          scene.import("b.dat", scene.run(), true);
        } catch (...) {
          ::_exit(1);
        }
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        break;  // it ran to its end: no step n
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      const std::string held =
          fs::exists(scene.run() / "Quelvar.inp") ? run_held(scene.run(), old_run, new_run) : "";
      if (had_run) {
        EXPECT_TRUE(held == "old" || held == "new") << held;
      } else {
        EXPECT_TRUE(held.empty() || held == "new") << held;
      }
      if (!held.empty()) {
        const auto engine = run_program(QUELVAR_BINARY, {}, scene.run());
        EXPECT_EQ(engine.exit_status, 0) << engine.error;
        EXPECT_EQ(read_file(scene.run() / "Quelvar.dat"), held == "old" ? old_table : new_table);
        fs::remove(scene.run() / "Quelvar.dat");
      }
      // The next import finishes the job: the new run, nothing else.
      scene.import("b.dat", scene.run(), true);
      EXPECT_TRUE(holds_only(scene.run(), new_run)) << names_of(folder_contents(scene.run()));
    }
    EXPECT_GT(n, had_run ? 20 : 12) << "the steps were not all seen";
  }
}

// The program itself, killed at random instants while it replaces a run.
TEST(RunFolder, KilledAtRandomInstantsLeavesOneCompleteRun) {
  Scene scene;
  scene.write_export("a.dat", "3.9");
  scene.write_export("b.dat", "4.2");
  scene.import("a.dat", scene.run(), false);
  const Contents old_run = folder_contents(scene.run());
  // The program names the export as it is given, relative to the folder it runs in.
  const auto program_import = [&](const std::string& output) {
    const auto run =
        run_program(QUELVAR_IMPORT_BINARY, {"b.dat", "-o", output, "--force"}, scene.folder.path());
    EXPECT_EQ(run.exit_status, 0) << run.error;
  };
  copy_folder(scene.run(), scene.in("reference"));
  program_import("reference");
  const Contents new_run = folder_contents(scene.in("reference"));

  const auto start = [&]() {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(scene.folder.path().c_str()) != 0) ::_exit(127);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(QUELVAR_IMPORT_BINARY, "quelvar-import", "b.dat", "-o", "run", "--force",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return child;
  };
  const auto restore = [&]() {
    fs::remove_all(scene.run());
    fs::create_directory(scene.run());
    for (const auto& [name, text] : old_run) write_file(scene.run() / name, text);
  };
  // How long a whole import takes here.
  restore();
  const auto begun = std::chrono::steady_clock::now();
  int status = 0;
  ::waitpid(start(), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - begun)
                         .count();
  std::mt19937 random(20261213);
  std::uniform_int_distribution<long long> instant(0, whole + whole / 4);
  int old_seen = 0, new_seen = 0;
  for (int trial = 0; trial < 60; ++trial) {
    restore();
    const pid_t child = start();
    std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    const std::string held = run_held(scene.run(), old_run, new_run);
    ASSERT_TRUE(held == "old" || held == "new") << held << " at trial " << trial;
    (held == "old" ? old_seen : new_seen) += 1;
    program_import("run");
    ASSERT_TRUE(holds_only(scene.run(), new_run))
        << "at trial " << trial << ": " << names_of(folder_contents(scene.run()));
  }
  // Not a condition of the test (the instants fall where they fall), but it should see both.
  std::printf("killed at random: old run held %d times, new run %d times\n", old_seen, new_seen);
}

#endif

}  // namespace
}  // namespace quelvar::importer
