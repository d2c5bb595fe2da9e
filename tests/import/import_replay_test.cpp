// The run's record (import.json) and the import made again from it: written and replaced with the
// run, the run's files again byte for byte, the refusals with their reasons, the readings' noise,
// and samples that are imports of their own draws.
#include "import/import_replay.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "companion/heat_capacity_file.h"
#include "companion/run_binding.h"
#include "import/curves/jump_search.h"
#include "import/import_testing.h"
#include "import/run/folder_commit.h"
#include "import/run/isotherms_file.h"
#include "import/run/run_texts.h"
#include "model/run_state.h"

namespace quelvar::importer {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TemporaryFolder;
using testing::write_file;

// Warming sweeps of a smooth magnet (the moment falling through 295 K, faster at low field) at
// 1, 2 and 3 T, `points` readings each from 250 K to 340 K, with Gaussian noise of `noise` emu;
// the error column holds it when `with_errors`, else it is empty.
std::string sweeps_export(double noise, bool with_errors, int points = 200, unsigned seed = 7) {
  std::mt19937_64 generator(seed);
  std::normal_distribution<double> normal(0.0, noise);
  std::string text =
      "[Header]\r\nINFO,12.5,SAMPLE_MASS\r\n[Data]\r\nComment,Temperature (K),Magnetic Field "
      "(Oe),Moment (emu),M. Std. Err. (emu)\r\n";
  for (const double tesla : {1.0, 2.0, 3.0}) {
    for (int k = 0; k < points; ++k) {
      const double kelvin = 250.0 + 90.0 * k / (points - 1);
      const double moment =
          0.01 * (1.0 + 0.2 * tesla) / (1.0 + std::exp((kelvin - 295.0) / (2.0 + 2.0 * tesla)));
      text += fmt::format(",{:.6f},{:.1f},{:.9E},{}\r\n", kelvin, tesla * 1e4,
                          moment + normal(generator),
                          with_errors ? fmt::format("{:.3E}", noise) : std::string());
    }
  }
  return text;
}

// The temperature column of a curve file.
std::vector<std::string> temperatures(const std::string& curve_text) {
  std::vector<std::string> column;
  std::istringstream lines(curve_text);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string index, field, temperature;
    words >> index >> field >> temperature;
    column.push_back(temperature);
  }
  return column;
}

// Isotherms of the same magnet every 2 K from 250 K to 340 K, the field up to 5 T and back in
// 0.25 T steps, with Gaussian noise of `noise` emu and no error column.
std::string isotherms_export(double noise) {
  std::mt19937_64 generator(5);
  std::normal_distribution<double> normal(0.0, noise);
  std::string text =
      "[Header]\r\nINFO,12.5,SAMPLE_MASS\r\n[Data]\r\nComment,Temperature (K),Magnetic Field "
      "(Oe),Moment (emu),M. Std. Err. (emu)\r\n";
  for (int kelvin = 250; kelvin <= 340; kelvin += 2) {
    for (int step = 0; step <= 40; ++step) {
      const double tesla = 0.25 * (step <= 20 ? step : 40 - step);
      const double moment =
          0.01 * tesla / (0.5 + tesla) / (1.0 + std::exp((kelvin - 295.0) / (2.0 + 2.0 * tesla)));
      text += fmt::format(",{:.6f},{:.1f},{:.9E},\r\n", kelvin + 0.01 * (step % 3), tesla * 1e4,
                          moment + normal(generator));
    }
  }
  return text;
}

class ImportRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(export_path_, sweeps_export(1e-5, true));
    options_.files = {export_path_.string()};
    options_.output = run_;
  }
  ImportRecord record() {
    ImportRecord parsed;
    std::string why;
    EXPECT_TRUE(parse_import_record(read_file(run_ / kImportRecordFileName), &parsed, &why)) << why;
    return parsed;
  }
  TemporaryFolder folder_;
  fs::path export_path_ = folder_.path() / "sweeps.dat";
  fs::path run_ = folder_.path() / "run";
  ImportOptions options_;
};

// The digest of the run in `folder` (companion/run_binding.h).
std::string folder_run_digest(const fs::path& folder) {
  std::string digest, why;
  const companion::TextLimits limits = {std::size_t{1} << 22, std::size_t{1} << 22, ""};
  EXPECT_TRUE(companion::read_run_digest(folder, kControlFileName, limits, &digest, &why)) << why;
  return digest;
}

TEST_F(ImportRecordTest, IsWrittenWithTheRunAndReplacedWithIt) {
  options_.smooth = true;
  options_.bins = BinRule::uniform;
  options_.fields_tesla = {1.0, 3.0};
  run_import(options_);
  ImportRecord first = record();
  EXPECT_EQ(first.run_digest, folder_run_digest(run_));
  ASSERT_EQ(first.exports.size(), 1u);
  const std::string bytes = read_file(export_path_);
  EXPECT_EQ(first.exports[0].size, bytes.size());
  EXPECT_EQ(first.exports[0].checksum, companion::content_digest(bytes));
  EXPECT_EQ(first.exports[0].path, "../sweeps.dat");
  EXPECT_EQ(fs::path(first.exports[0].absolute_path), fs::absolute(export_path_));
  EXPECT_TRUE(first.options.smooth);
  EXPECT_EQ(first.options.bins, BinRule::uniform);
  EXPECT_EQ(first.options.fields_tesla, (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ(first.bin_rule, BinRule::uniform);
  EXPECT_EQ(first.divisor, 0.0125);
  EXPECT_EQ(first.curve_files.size(), 2u);

  // Replaced by another import: the record is the new run's, its options and its grid.
  options_.smooth = false;
  options_.bins.reset();
  options_.fields_tesla.clear();
  options_.grid = GridRequest{260, 2, 330};
  options_.force = true;
  run_import(options_);
  const ImportRecord second = record();
  EXPECT_EQ(second.run_digest, folder_run_digest(run_));
  EXPECT_NE(second.run_digest, first.run_digest);
  EXPECT_FALSE(second.options.smooth);
  EXPECT_EQ(second.bin_rule, BinRule::arc_length);
  EXPECT_EQ(second.grid.start, 260);
  EXPECT_EQ(second.grid.end, 330);
  // The new curve files avoided the old run's names, and the record names them.
  ASSERT_EQ(second.curve_files.size(), 3u);
  EXPECT_EQ(second.curve_files[0], "M_vs_T_10000Oe_w_2.dat");
  EXPECT_EQ(second.curve_files[1], "M_vs_T_20000Oe_w.dat");
}

// An import that fails before its commit leaves the old run with its own record; one that
// fails after it (import.json not placed) leaves no record of the old run that could pass for
// the new one's.
// --direction that keeps one direction of an export measured both ways is recorded, so that the
// report can say its Clausius-Clapeyron values are bounds; an export of one direction keeps the
// record it had.
TEST_F(ImportRecordTest, RecordsADirectionKeptOfTwo) {
  options_.direction = Direction::warming;
  run_import(options_);
  EXPECT_FALSE(record().other_direction_left_out);
  EXPECT_EQ(read_file(run_ / kImportRecordFileName).find("other_direction_left_out"),
            std::string::npos);
  std::string both = sweeps_export(1e-5, true);
  for (int k = 199; k >= 0; --k) {
    const double kelvin = 250.0 + 90.0 * k / 199;
    both += fmt::format(",{:.6f},30000.0,{:.9E},1E-5\r\n", kelvin,
                        0.016 / (1.0 + std::exp((kelvin - 294.0) / 8.0)));
  }
  write_file(export_path_, both);
  options_.force = true;
  run_import(options_);
  EXPECT_TRUE(record().other_direction_left_out);
  // --direction both at the field swept both ways: recorded as such, nothing left out, the run's
  // direction named.
  options_.both_directions = true;
  options_.fields_tesla = {3.0};
  run_import(options_);
  const ImportRecord both_ways = record();
  EXPECT_TRUE(both_ways.options.both_directions);
  EXPECT_EQ(both_ways.options.direction, Direction::warming);
  EXPECT_FALSE(both_ways.other_direction_left_out);
  const auto json = nlohmann::json::parse(read_file(run_ / kImportRecordFileName));
  EXPECT_EQ(json["options"]["direction"], "both");
  EXPECT_EQ(json["result"]["run_direction"], "warming");
}

TEST_F(ImportRecordTest, AFailedReplacementLeavesNoRecordThatPassesForTheRun) {
  run_import(options_);
  options_.force = true;
  options_.smooth = true;
  bool failed_after_commit = false;
  for (int nth = 1; nth < 60; ++nth) {
    set_step_hook([nth](int step, std::string_view) { return step != nth; });
    bool failed = false;
    try {
      run_import(options_);
    } catch (const ImportFailure&) {
      failed = true;
    }
    set_step_hook(nullptr);
    if (!failed) break;
    // Whatever the step that failed: a record whose digest is the run's makes that run again.
    ImportRecord parsed;
    std::string why;
    ASSERT_TRUE(parse_import_record(read_file(run_ / kImportRecordFileName), &parsed, &why));
    ImportReplay replay;
    if (parsed.run_digest == folder_run_digest(run_)) {
      EXPECT_TRUE(replay.load(run_, &why)) << "step " << nth << ": " << why;
    } else {
      failed_after_commit = true;
      EXPECT_FALSE(replay.load(run_, &why));
      EXPECT_NE(why.find("belongs to another run"), std::string::npos) << why;
    }
  }
  // Some step fails after the commit, before import.json takes its name.
  EXPECT_TRUE(failed_after_commit);
}

// The import made again gives the run's files byte for byte: every option that shapes them is in
// the record.
TEST_F(ImportRecordTest, RepeatedGivesTheRunsFilesByteForByte) {
  const fs::path hc = folder_.path() / "hc.dat";
  std::string hc_text = "T (K),C (J/kg/K)\n";
  for (int k = 0; k < 20; ++k) hc_text += fmt::format("{},{}\n", 240 + 6 * k, 300 + k);
  write_file(hc, hc_text);
  const fs::path plain = folder_.path() / "plain.txt";
  {
    // The same sweeps as a plain text file in A m2 and tesla, without a mass.
    std::string text = "T,B,m\n";
    std::istringstream lines(sweeps_export(1e-5, true));
    std::string line;
    for (int skip = 0; skip < 4; ++skip) std::getline(lines, line);
    while (std::getline(lines, line)) {
      double t = 0, oe = 0, emu = 0;
      if (std::sscanf(line.c_str(), ",%lf,%lf,%lf", &t, &oe, &emu) == 3) {
        text += fmt::format("{},{},{}\n", t, oe * 1e-4, emu * 1e-3);
      }
    }
    write_file(plain, text);
  }
  struct Case {
    const char* name;
    std::function<void(ImportOptions&)> set;
  };
  const std::vector<Case> cases = {
      {"defaults", [](ImportOptions&) {}},
      {"smoothed", [](ImportOptions& o) { o.smooth = true; }},
      {"equal bins and a grid",
       [](ImportOptions& o) {
         o.bins = BinRule::uniform;
         o.grid = GridRequest{262, 1.5, 328};
       }},
      {"some fields, a mass",
       [](ImportOptions& o) {
         o.fields_tesla = {2.0, 3.0};
         o.mass_grams = 0.02;
       }},
      {"with a heat capacity",
       [&](ImportOptions& o) {
         o.heat_capacity_file = hc.string();
         o.heat_capacity.temperature_column = "T (K)";
         o.heat_capacity.value_column = "C (J/kg/K)";
         o.heat_capacity.unit = HeatCapacityUnit::joule_per_kilogram_kelvin;
       }},
      {"isotherms",
       [&](ImportOptions& o) {
         write_file(folder_.path() / "isotherms.dat", isotherms_export(1e-5));
         o.files = {(folder_.path() / "isotherms.dat").string()};
         o.isotherms = true;
         o.fields_tesla = {1.0, 2.0, 4.0};
       }},
      {"isotherms of a demagnetised sample",
       [&](ImportOptions& o) {
         write_file(folder_.path() / "isotherms.dat", isotherms_export(1e-5));
         o.files = {(folder_.path() / "isotherms.dat").string()};
         o.isotherms = true;
         o.fields_tesla = {1.0, 2.0};
         o.demagnetising = DemagnetisingRequest{std::nullopt, "box:1,2,3", 7900};
       }},
      {"plain text, columns and units by option",
       [&](ImportOptions& o) {
         o.files = {plain.string()};
         o.columns = {"T", "B", "m", FieldUnit::tesla, MomentUnit::ampere_square_metre};
         o.mass_grams = 0.0125;
         o.direction = Direction::warming;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportOptions options = options_;
    options.force = true;  // the second import into the folder takes the other names
    c.set(options);
    for (int round = 0; round < 2; ++round) {
      run_import(options);
      ImportReplay replay;
      std::string why;
      ASSERT_TRUE(replay.load(run_, &why)) << why;
      std::size_t compared = 0;
      for (const auto& [name, text] : replay.nominal_texts()) {
        EXPECT_EQ(text, read_file(run_ / name)) << name;
        ++compared;
      }
      // The control file, transitions.dat, the curve files, the heat capacity where there is
      // one and the isotherms' readings from isotherms, both branches: the export goes back down.
      EXPECT_EQ(compared, 2 + record().curve_files.size() +
                              (options.heat_capacity_file.empty() ? 0 : 1) +
                              (options.isotherms ? 2 : 0));
      if (options.isotherms) {
        EXPECT_TRUE(fs::exists(run_ / kIsothermsFileName));
        EXPECT_TRUE(fs::exists(run_ / kIsothermsFallingFileName));
      }
      // The correction is recorded, so that the repeat makes it again; none is recorded without.
      const nlohmann::json recorded =
          nlohmann::json::parse(read_file(run_ / kImportRecordFileName));
      EXPECT_EQ(recorded["result"].contains("demagnetising"), options.demagnetising.has_value());
      if (options.demagnetising) {
        EXPECT_EQ(record().options.demagnetising->shape, "box:1,2,3");
        EXPECT_DOUBLE_EQ(recorded["result"]["demagnetising"]["factor"].get<double>(),
                         shape_factor("box:1,2,3"));
        EXPECT_GT(recorded["result"]["demagnetising"]["largest_correction_tesla"].get<double>(), 0);
      }
      // A draw: the run's grid, fields and names, other moments.
      std::mt19937_64 generator(2);
      std::normal_distribution<double> normal;
      const RunTexts drawn = replay.drawn_texts([&] { return normal(generator); }, std::nullopt);
      for (const auto& [name, text] : drawn) {
        if (name == kControlFileName) {
          EXPECT_EQ(text, read_file(run_ / name));
        } else if (name.rfind("M_vs_T_", 0) == 0) {
          EXPECT_NE(text, read_file(run_ / name)) << name;
        }
      }
    }
    if (options.isotherms) {
      // isotherms.dat is one of the run's files: edited, the run is not the import's any more.
      const std::string kept = read_file(run_ / kIsothermsFileName);
      write_file(run_ / kIsothermsFileName, kept + "341 5 5 0.5\n");
      ImportReplay replay;
      std::string why;
      EXPECT_FALSE(replay.load(run_, &why));
      EXPECT_NE(why.find("does not give the run's"), std::string::npos) << why;
    }
  }
}

// Each cause of a run that cannot be made again, with its reason.
TEST_F(ImportRecordTest, RefusesARunItCannotMakeAgainAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string reason;
  };
  const fs::path record_path = run_ / kImportRecordFileName;
  const std::vector<Case> cases = {
      {"no record", [&] { fs::remove(record_path); }, "no import.json in the run's folder"},
      {"not JSON", [&] { write_file(record_path, "{\"format\": "); },
       "not a readable record of an import"},
      {"another run's record",
       [&] {
         std::string control = read_file(run_ / kControlFileName);
         write_file(run_ / kControlFileName, control + "\r\n");
       },
       "belongs to another run: its digest is not that of"},
      {"the export gone", [&] { fs::remove(export_path_); }, "is gone (neither"},
      {"the export longer",
       [&] { write_file(export_path_, read_file(export_path_) + ",300,10000,1E-3,\r\n"); },
       fmt::format(" bytes, {} when imported", sweeps_export(1e-5, true).size())},
      {"the export's bytes changed",
       [&] {
         std::string bytes = read_file(export_path_);
         bytes[bytes.size() - 10] = bytes[bytes.size() - 10] == '1' ? '2' : '1';
         write_file(export_path_, bytes);
       },
       "the same size, but other bytes"},
      // The run's digest covers its curve files.
      {"a curve file edited",
       [&] {
         const std::string name = record().curve_files.front();
         write_file(run_ / name, read_file(run_ / name) + " ");
       },
       "belongs to another run: its digest is not that of"},
      {"transitions.dat edited",
       [&] { write_file(run_ / "transitions.dat", read_file(run_ / "transitions.dat") + " "); },
       "does not give the run's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(export_path_, sweeps_export(1e-5, true));
    ImportOptions options = options_;
    options.force = true;
    run_import(options);
    ImportReplay replay;
    std::string why;
    ASSERT_TRUE(replay.load(run_, &why)) << why;
    c.spoil();
    EXPECT_FALSE(replay.load(run_, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

// The export moved with its run folder: found by its path from the run.
TEST_F(ImportRecordTest, FindsTheExportsBesideAMovedRun) {
  run_import(options_);
  const fs::path moved = folder_.path() / "moved";
  fs::create_directories(moved);
  fs::rename(run_, moved / "run");
  fs::rename(export_path_, moved / "sweeps.dat");
  ImportReplay replay;
  std::string why;
  EXPECT_TRUE(replay.load(moved / "run", &why)) << why;
}

TEST(ReadingNoise, TheMeasuredErrorElseEachSweepsScatterAboutItsNeighbours) {
  std::vector<Reading> readings;
  std::mt19937_64 generator(3);
  std::normal_distribution<double> normal;
  // Two sweeps of one file: 1 T with noise 2e-4 and no errors, 2 T with noise 5e-4 and a step
  // of 0.05 at 300 K in the middle, whose second half gives its errors (1e-3).
  for (int k = 0; k < 400; ++k) {
    const double t = 250 + 0.25 * k;
    readings.push_back({t, 1e4, 0.1 - 1e-4 * t + 2e-4 * normal(generator), NAN, 0, k + 10});
  }
  for (int k = 0; k < 400; ++k) {
    const double t = 250 + 0.25 * k;
    readings.push_back({t, 2e4, (t < 300 ? 0.15 : 0.1) - 2e-4 * t + 5e-4 * normal(generator),
                        k < 200 ? std::nan("") : 1e-3, 0, k + 500});
  }
  const std::vector<double> noise = reading_noise(readings, false);
  ASSERT_EQ(noise.size(), readings.size());
  // The median's standard error over 400 points: about 1.25 / sqrt(400) = 6 %.
  EXPECT_NEAR(noise[0], 2e-4, 2e-4 * 0.2);
  EXPECT_EQ(noise[0], noise[399]);
  EXPECT_NEAR(noise[400], 5e-4, 5e-4 * 0.2);  // the step does not count
  EXPECT_EQ(noise[650], 1e-3);
}

// A sample's import searches the drawn readings for jumps as the run's import searched the
// readings: a jump found is an edge of its curve's bins, so without the search the samples' curves
// would be binned across the step where the run's are not, and their -dS at the jump, the spike
// of a first-order peak, would lie far from the run's whatever the noise (a Bean-Rodbell magnet
// at 1e-3 of its moment: 124 times the spread of that peak over measurements). Warming sweeps at
// 1, 2 and 3 T whose moment drops by 70 % at 290 K + 1 K/T, with a gentle slope either side.
TEST_F(ImportRecordTest, ASampleFindsTheJumpsItsRunFound) {
  std::string text =
      "[Header]\r\nINFO,12.5,SAMPLE_MASS\r\n[Data]\r\nComment,Temperature (K),Magnetic Field "
      "(Oe),Moment (emu),M. Std. Err. (emu)\r\n";
  for (const double tesla : {1.0, 2.0, 3.0}) {
    for (int k = 0; k < 200; ++k) {
      const double kelvin = 250.0 + 90.0 * k / 199;
      const double high = kelvin < 290.0 + tesla ? 1.0 : 0.3;
      const double moment = 0.01 * (1.0 + 0.2 * tesla) * high - 1e-5 * (kelvin - 250.0);
      text += fmt::format(",{:.6f},{:.1f},{:.9E},1.000E-06\r\n", kelvin, tesla * 1e4, moment);
    }
  }
  write_file(export_path_, text);
  run_import(options_);
  const std::string transitions = read_file(run_ / std::string(companion::kTransitionsFileName));
  for (const char* found : {"\n1 yes 29", "\n2 yes 29", "\n3 yes 29"}) {
    EXPECT_NE(transitions.find(found), std::string::npos) << found;
  }
  ImportReplay replay;
  std::string why;
  ASSERT_TRUE(replay.load(run_, &why)) << why;
  // No draw: the run's files, its bins' edges at the jumps among them.
  const RunTexts same = replay.drawn_texts([] { return 0.0; }, std::nullopt);
  ASSERT_FALSE(same.empty());
  for (const auto& [name, drawn] : same) EXPECT_EQ(drawn, read_file(run_ / name)) << name;
}

// A sample is the import of its own draw: its bins go where its drawn readings put them, its
// smoothing is fitted to them, and the run's grid and files' names stay.
TEST_F(ImportRecordTest, ASampleIsTheImportOfItsDraw) {
  for (const bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "smoothed" : "not smoothed");
    write_file(export_path_, sweeps_export(1e-4, false, 300));
    ImportOptions options = options_;
    options.force = true;
    options.smooth = smooth;
    run_import(options);
    ImportReplay replay;
    std::string why;
    ASSERT_TRUE(replay.load(run_, &why)) << why;
    EXPECT_EQ(replay.noise_origin(), "estimated");
    ASSERT_EQ(replay.readings(), 900u);

    // No draw: the run itself, without its heat capacity; a smoothed run's draws are taken
    // around its readings smoothed.
    EXPECT_EQ(replay.centre().empty(), !smooth);
    if (!smooth) {
      const auto zero = [] { return 0.0; };
      const RunTexts same = replay.drawn_texts(zero, std::nullopt);
      for (const auto& [name, text] : same) EXPECT_EQ(text, read_file(run_ / name)) << name;
    }

    // A draw: the same as importing an export whose moments are the drawn ones.
    std::mt19937_64 generator(11);
    std::normal_distribution<double> normal;
    std::vector<double> normals(900);
    for (double& z : normals) z = normal(generator);
    std::size_t next = 0;
    const RunTexts drawn = replay.drawn_texts([&] { return normals[next++]; }, 0.02);
    EXPECT_EQ(next, 900u);
    std::string drawn_export =
        "[Header]\r\nINFO,12.5,SAMPLE_MASS\r\n[Data]\r\nComment,Temperature (K),Magnetic Field "
        "(Oe),Moment (emu),M. Std. Err. (emu)\r\n";
    {
      std::istringstream lines(read_file(export_path_));
      std::string line;
      for (int skip = 0; skip < 4; ++skip) std::getline(lines, line);
      std::size_t i = 0;
      while (std::getline(lines, line)) {
        double t = 0, oe = 0, emu = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), ",%lf,%lf,%lf", &t, &oe, &emu), 3);
        drawn_export += fmt::format(
            ",{:.6f},{:.1f},{},\r\n", t, oe,
            (replay.centre().empty() ? emu : replay.centre()[i]) + replay.noise()[i] * normals[i]);
        ++i;
      }
    }
    std::vector<std::pair<std::string, std::string>> texts;
    ImportOptions same_grid = options;
    ImportRecord recorded = record();
    same_grid.grid = recorded.grid;
    same_grid.curve_file_names = recorded.curve_files;
    // Lambda searched near the run's.
    for (const Curve& curve :
         testing::plan({testing::file_input(export_path_.string())}, same_grid).result.curves) {
      if (curve.smoothing) same_grid.smoothing_near_lambdas.push_back(curve.smoothing->fit_lambda);
    }
    EXPECT_EQ(same_grid.smoothing_near_lambdas.size(), smooth ? 3u : 0u);
    const ImportResult result =
        plan_import(same_grid, {testing::text_input(export_path_.string(), drawn_export)}, texts);
    ASSERT_EQ(texts.size(), drawn.size());
    for (std::size_t f = 0; f < texts.size(); ++f) {
      EXPECT_EQ(drawn[f].first, texts[f].first);
      if (drawn[f].first == kControlFileName) {
        // The drawn divisor, and the run's grid and curves.
        EXPECT_EQ(drawn[f].second, control_file_text(0.02, result.grid, result.curves));
        EXPECT_EQ(drawn[f].second.substr(drawn[f].second.find('\n')),
                  read_file(run_ / kControlFileName)
                      .substr(read_file(run_ / kControlFileName).find('\n')));
      } else {
        EXPECT_EQ(drawn[f].second, texts[f].second) << drawn[f].first;
        if (drawn[f].first.rfind("M_vs_T_", 0) == 0) {
          // The bins by arc length moved with the drawn slopes.
          EXPECT_NE(temperatures(drawn[f].second), temperatures(read_file(run_ / drawn[f].first)))
              << drawn[f].first;
        }
      }
    }
  }
}

// A smoothed isotherm run's samples draw around what the run's smoothing made of its readings: at a
// field every isotherm was measured at, the run's M(T) curve is those readings smoothed along T,
// and each reading's centre is its point of that curve. Smoothed along the field only, the
// centres kept the noise the curves smooth away, and the samples' smoothing along T landed near
// the noise-free curve instead of near the run's.
TEST_F(ImportRecordTest, ASmoothedIsothermRunsDrawsAreCentredOnItsSmoothedCurves) {
  const fs::path isotherms = folder_.path() / "isotherms.dat";
  const double noise = 2e-4;
  write_file(isotherms, isotherms_export(noise));
  ImportOptions options = options_;
  options.files = {isotherms.string()};
  options.isotherms = true;
  options.smooth = true;
  options.fields_tesla = {0.5, 1.0, 2.25, 5.0};
  run_import(options);
  ImportReplay replay;
  std::string why;
  ASSERT_TRUE(replay.load(run_, &why)) << why;
  const std::vector<Curve> curves =
      testing::plan({testing::file_input(isotherms.string())}, options).result.curves;
  ASSERT_EQ(curves.size(), 4u);
  // isotherms_export: 46 isotherms rising from 250 K, each 41 readings, 0 to 5 T and back in
  // 0.25 T steps.
  constexpr std::size_t kIsotherms = 46, kPerIsotherm = 41;
  ASSERT_EQ(replay.centre().size(), kIsotherms * kPerIsotherm);
  for (const Curve& curve : curves) {
    SCOPED_TRACE(curve.field);
    ASSERT_EQ(curve.points.size(), kIsotherms);
    const auto step = static_cast<std::size_t>(std::lround(curve.field / 2500.0));
    double largest_smoothed_away = 0.0;
    for (std::size_t j = 0; j < kIsotherms; ++j) {
      EXPECT_NEAR(replay.centre()[j * kPerIsotherm + step], curve.points[j].moment, 1e-6 * noise)
          << j;
      largest_smoothed_away =
          std::max(largest_smoothed_away, std::fabs(curve.points[j].smoothed_away));
    }
    // The curve was smoothed: its centres are not its readings.
    EXPECT_GT(largest_smoothed_away, 0.25 * noise);
  }
}

}  // namespace
}  // namespace quelvar::importer
