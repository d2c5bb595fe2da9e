// The files a run carries beside its curves are read only when they are the run's: another
// sample's (at the same fields, with the same control file), one whose "# run" line was deleted,
// one edited by hand, one that names another curve or places a jump beyond every temperature are
// refused, each naming the file and the way out.
#include "report/inputs/run_extra_files.h"

#include <gtest/gtest.h>

#include <optional>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif
#include <string>
#include <vector>

#include "companion/run_binding.h"
#include "support/test_files.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;
using companion::CurveTransition;
using testing::read_file;
using testing::write_file;

// A curve file as the import writes it: its header names the moment error column.
std::string curve_text(double last_moment) {
  std::string text =
      "M_vs_T_1000Oe_w.dat; columns: point, field (Oe), temperature (K), moment error (emu), "
      "points, 0, moment (emu)\r\n";
  for (int t = 285, i = 1; t <= 315; t += 5, ++i) {
    text += std::to_string(i) + " 1000 " + std::to_string(t) + " 0 1 0 " +
            (t == 315 ? std::to_string(last_moment) : std::to_string(0.01 * (330 - t))) + "\r\n";
  }
  return text;
}

// Two samples of a series at the same fields: the same control file, one curve point apart.
class RunExtraFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [run, moment] : {std::pair{run_, 0.15}, std::pair{other_, 0.16}}) {
      fs::create_directories(run);
      write_file(run / "Quelvar.inp", "1\r\n290 1 310\r\n0.1 1\r\nc1.dat\r\n0.2 1\r\nc2.dat\r\n");
      write_file(run / "c1.dat", curve_text(0.15));
      write_file(run / "c2.dat", curve_text(moment));
    }
  }
  std::string digest(const fs::path& run) {
    std::string digest, err;
    EXPECT_TRUE(read_run_digest(run, &digest, &err)) << err;
    return digest;
  }
  testing::TemporaryFolder folder_;
  fs::path run_ = folder_.path() / "run", other_ = folder_.path() / "other";
};

std::string transitions_text(double t_transition, const std::string& second_curve = "c2.dat") {
  return companion::format_transitions_file(
      {{0.1, std::nullopt, "c1.dat"},
       {0.2, companion::MomentJump{t_transition, 0.1, 5, 0.1, 0.25}, second_curve}},
      "test");
}

// The text without its second line, the "# run" line.
std::string without_run_line(std::string text) {
  const std::size_t second = text.find('\n') + 1;
  return text.erase(second, text.find('\n', second) + 1 - second);
}

TEST_F(RunExtraFiles, TransitionsOfTheRunAreReadAndAnyOtherIsRefused) {
  std::vector<CurveTransition> read;
  bool present = true;
  std::string err;
  EXPECT_TRUE(read_run_transitions(run_, &read, &present, &err)) << err;
  EXPECT_FALSE(present);
  const std::string own = companion::bind_to_run(transitions_text(300), digest(run_));
  write_file(run_ / "transitions.dat", own);
  ASSERT_TRUE(read_run_transitions(run_, &read, &present, &err)) << err;
  EXPECT_TRUE(present);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].jump->temperature, 300);

  std::string edited = own;
  edited.replace(edited.find(" 300 "), 5, " 301 ");
  const struct {
    const char* why;
    std::string text;
    const char* says;
  } cases[] = {
      {"another sample's at the same fields",
       companion::bind_to_run(transitions_text(300), digest(other_)), "belongs to another run"},
      {"its # run line deleted", without_run_line(own), "has no \"# run\" line"},
      {"edited by hand", edited, "or was changed since the import"},
      {"a T_t beyond every temperature",
       companion::bind_to_run(transitions_text(1e300), digest(run_)),
       "T_t 1e+300 K of c2.dat lies outside its temperatures (285 K to 315 K)"},
      {"a curve the run does not list",
       companion::bind_to_run(transitions_text(300, "c3.dat"), digest(run_)),
       "names c3.dat, which"},
  };
  for (const auto& c : cases) {
    write_file(run_ / "transitions.dat", c.text);
    EXPECT_FALSE(read_run_transitions(run_, &read, &present, &err)) << c.why;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.why << ": " << err;
    EXPECT_EQ(err.find((run_ / "transitions.dat").string() + ": "), 0u) << err;
    EXPECT_NE(err.find("import the run again (quelvar-import --force)"), std::string::npos) << err;
  }
  // A link to the run's own file, or a FIFO, standing there is not read (Linux: Windows makes no
  // links without a privilege, nor FIFOs).
#if !defined(_WIN32)
  fs::remove(run_ / "transitions.dat");
  write_file(folder_.path() / "elsewhere.dat", own);
  fs::create_symlink(folder_.path() / "elsewhere.dat", run_ / "transitions.dat");
  EXPECT_FALSE(read_run_transitions(run_, &read, &present, &err));
  EXPECT_NE(err.find("is not a regular file"), std::string::npos) << err;
  fs::remove(run_ / "transitions.dat");
  ASSERT_EQ(::mkfifo((run_ / "transitions.dat").c_str(), 0600), 0);
  EXPECT_FALSE(read_run_transitions(run_, &read, &present, &err));
  EXPECT_NE(err.find("is not a regular file"), std::string::npos) << err;
  fs::remove(run_ / "transitions.dat");
#endif
  // The run changed under its transitions.dat (a curve file of it): no longer the run's.
  write_file(run_ / "transitions.dat", own);
  write_file(run_ / "c1.dat", curve_text(0.17));
  EXPECT_FALSE(read_run_transitions(run_, &read, &present, &err));
  EXPECT_NE(err.find("belongs to another run"), std::string::npos) << err;
}

TEST_F(RunExtraFiles, AHeatCapacityBesideTheRunIsItsOwn) {
  const std::string text =
      companion::format_heat_capacity_file({{280, 400, 1}, {300, 410, 1}, {320, 420, 1}}, "cal");
  const fs::path path = run_ / "heat_capacity.dat";
  std::vector<companion::HeatCapacityPoint> points;
  std::string err;
  const std::string own = companion::bind_to_run(text, digest(run_));
  write_file(path, own);
  ASSERT_TRUE(read_heat_capacity(path, &run_, &points, &err)) << err;
  EXPECT_EQ(points.size(), 3u);
  for (const auto& [why, bytes] :
       {std::pair{"another sample's", companion::bind_to_run(text, digest(other_))},
        std::pair{"its # run line deleted", without_run_line(own)}}) {
    write_file(path, bytes);
    EXPECT_FALSE(read_heat_capacity(path, &run_, &points, &err)) << why;
    EXPECT_NE(err.find("or give --heat-capacity FILE"), std::string::npos) << why << ": " << err;
  }
  // Named by the user (--heat-capacity), any file is taken: it is their choice.
  write_file(path, text);
  EXPECT_TRUE(read_heat_capacity(path, nullptr, &points, &err)) << err;
}

// isotherms.dat is bound to the run's content as transitions.dat is: before, a file kept from an
// earlier import whose control file was the same (a series at the same fields, or only the
// curves re-made) passed for the run's.
TEST_F(RunExtraFiles, IsothermsOfTheRunAreReadAndAnyOtherIsRefused) {
  const std::string text =
      "# isotherms\n# T (K)  applied  internal  M\n300 0.5 0.5 10\n300 1 1 20\n302 0.5 0.5 8\n"
      "302 1 1 16\n";
  std::vector<MeasuredIsotherm> isotherms;
  bool present = true;
  std::string err;
  EXPECT_TRUE(read_run_isotherms(run_, "isotherms.dat", &isotherms, &present, &err)) << err;
  EXPECT_FALSE(present);
  const std::string own = companion::bind_to_run(text, digest(run_));
  write_file(run_ / "isotherms.dat", own);
  ASSERT_TRUE(read_run_isotherms(run_, "isotherms.dat", &isotherms, &present, &err)) << err;
  EXPECT_TRUE(present);
  ASSERT_EQ(isotherms.size(), 2u);
  EXPECT_EQ(isotherms[1].moment[1], 16);

  std::string edited = own;
  edited.replace(edited.find(" 16\n"), 4, " 17\n");
  const struct {
    const char* why;
    std::string text;
    const char* says;
  } cases[] = {
      {"another sample's at the same fields", companion::bind_to_run(text, digest(other_)),
       "belongs to another run"},
      {"its # run line deleted", without_run_line(own), "has no \"# run\" line"},
      {"edited by hand", edited, "or was changed since the import"},
      {"bound but not isotherms", companion::bind_to_run("# isotherms\n300 1 1\n", digest(run_)),
       "line 3: not four numbers"},
  };
  for (const auto& c : cases) {
    write_file(run_ / "isotherms.dat", c.text);
    EXPECT_FALSE(read_run_isotherms(run_, "isotherms.dat", &isotherms, &present, &err)) << c.why;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.why << ": " << err;
    EXPECT_EQ(err.find((run_ / "isotherms.dat").string() + ": "), 0u) << err;
  }
  // The refusals of the binding say how to make the run's own again.
  write_file(run_ / "isotherms.dat", own);
  write_file(run_ / "c1.dat", curve_text(0.17));
  EXPECT_FALSE(read_run_isotherms(run_, "isotherms.dat", &isotherms, &present, &err));
  EXPECT_NE(err.find("belongs to another run"), std::string::npos) << err;
  EXPECT_NE(err.find("import the run again (quelvar-import --force) to renew it with --isotherms"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace quelvar::report
