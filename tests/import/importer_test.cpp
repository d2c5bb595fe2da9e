#include "import/importer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "import/curves/binning.h"
#include "import/import_testing.h"
#include "import/run/import_summary.h"
#include "import/run/run_texts.h"

namespace quelvar::importer {
namespace {

using testing::file_input;
using testing::fixture_path;
using testing::plan;
using testing::refusal_of;
using testing::text_input;

TEST(Importer, EachFamilyBecomesARun) {
  const struct {
    const char* fixture;
    const char* control_file;
  } cases[] = {
      // 3.9 mg; 1000 Oe read from 999.67 to 999.96 Oe is one curve; both warming from 279.99 K
      // to 302.016 K, so the grid starts at 280 K.
      {"newer_vsm.dat",
       "0.0039\r\n280 0.25 302\r\n0.1 1\r\nM_vs_T_1000Oe_w.dat\r\n0.5 "
       "1\r\nM_vs_T_5000Oe_w.dat\r\n"},
      // Cooling from 300 K to 277.5 K: the points are written in increasing temperature.
      {"dc_scan.dat",
       "0.00725\r\n277.75 0.25 300\r\n0.2 1\r\nM_vs_T_2000Oe_c.dat\r\n1 "
       "1\r\nM_vs_T_10000Oe_c.dat\r\n"},
      // WEIGHT 5.2, read as milligrams. The curves start at 270 K exactly, which no grid
      // temperature may equal; 0.25 K steps from 270.25 K would be 120 temperatures.
      {"older_squid.dat",
       "0.0052\r\n270.5 0.5 300\r\n0.05 1\r\nM_vs_T_500Oe_w.dat\r\n2 "
       "1\r\nM_vs_T_20000Oe_w.dat\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto p = plan({file_input(fixture_path(c.fixture))});
    EXPECT_EQ(p.text("Quelvar.inp"), c.control_file);
    for (const Curve& curve : p.result.curves) {
      for (size_t i = 1; i < curve.written.size(); ++i) {
        EXPECT_LT(curve.written[i - 1].temperature, curve.written[i].temperature);
      }
      for (float t : p.result.grid.temperatures) EXPECT_TRUE(brackets(curve, t)) << t;
    }
  }
}

TEST(Importer, CurveFileOfTheDcScan) {
  const auto p = plan({text_input("dc_scan.dat", testing::read_file(fixture_path("dc_scan.dat")))});
  const std::string& text = p.text("M_vs_T_2000Oe_c.dat");
  // The row at 290 K (line 11) has no moment: 9 points. The first written is the coldest, line 16:
  // ",370000540.000,277.5,2000.40,,2.0870613E-02,4.174E-06,..."
  EXPECT_EQ(text.substr(0, text.find("\r\n") + 2),
            "2000 Oe (0.2 T) cooling from dc_scan.dat:7-16; 9 points read, 9 written; errors "
            "measured; columns: point, field (Oe), temperature (K), moment error (emu), points "
            "averaged, 0, moment (emu)\r\n");
  EXPECT_NE(text.find("\r\n1 2000.4 277.5 4.174e-06 1 0 0.020870613\r\n2 2000 280 "),
            std::string::npos)
      << text;
}

// 400 warming readings from 200 K to 399.5 K at 1 T, the moment falling in a step at 300 K.
std::string stepped_sweep_export() {
  std::string text =
      "[Header]\nINFO,10,SAMPLE_MASS\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment "
      "(emu)\n";
  for (int k = 0; k < 400; ++k) {
    const double t = 200.0 + 0.5 * k;
    text += fmt::format("{},10000,{}\n", t, 0.01 / (1.0 + std::exp((t - 300.0) / 1.5)));
  }
  return text;
}

TEST(Importer, BinsByArcLengthAroundTheGridOrUniform) {
  const std::vector<ImportInput> inputs = {text_input("step.dat", stepped_sweep_export())};
  {
    // The grid comes first, from the readings: 202 K to 398 K in 2 K steps; the bins follow.
    const auto p = plan(inputs);
    ASSERT_EQ(p.result.curves.size(), 1u);
    const Curve& curve = p.result.curves.front();
    EXPECT_EQ(p.result.bin_rule, BinRule::arc_length);
    EXPECT_EQ(p.result.grid.start, 202.0f);
    EXPECT_EQ(p.result.grid.temperatures.back(), 398.0f);
    EXPECT_TRUE(curve.binned);
    EXPECT_LE(curve.written.size(), kMostPoints);
    for (float t : p.result.grid.temperatures) EXPECT_TRUE(brackets(curve, t)) << t;
    // Narrow at the step, but no narrower than the grid's step of 2 K allows (the bins beside a
    // grid end, whose edge is moved onto it, may be); wide elsewhere.
    EXPECT_LE(curve.narrowest_bin, 2.0 + 1e-9);
    EXPECT_GT(curve.widest_bin, 2.0 * curve.narrowest_bin);
    const std::string summary = summary_text(p.result, "out");
    EXPECT_NE(summary.find("bins: by arc length over the grid and 1/48 of its span on each side"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find(fmt::format("M_vs_T_10000Oe_w.dat  bins {:.2g} K to {:.2g} K wide",
                                       curve.narrowest_bin, curve.widest_bin)),
              std::string::npos)
        << summary;
    EXPECT_NE(p.text("M_vs_T_10000Oe_w.dat")
                  .find(fmt::format("400 points averaged into {} bins by arc length around the "
                                    "grid;",
                                    curve.written.size())),
              std::string::npos);
  }
  {
    // Today's rule: 50 bins of 399.5 / 50 K, then the grid within the points written.
    ImportOptions uniform;
    uniform.bins = BinRule::uniform;
    const auto p = plan(inputs, uniform);
    const Curve& curve = p.result.curves.front();
    EXPECT_EQ(curve.written.size(), 50u);
    EXPECT_DOUBLE_EQ(curve.narrowest_bin, 199.5 / 50.0);
    EXPECT_DOUBLE_EQ(curve.widest_bin, 199.5 / 50.0);
    // The last bin holds 395.5 K to 399.5 K: its mean, 397.5 K, ends the grid at 396 K.
    EXPECT_EQ(p.result.grid.temperatures.back(), 396.0f);
    EXPECT_NE(
        p.text("M_vs_T_10000Oe_w.dat").find("400 points averaged into 50 bins of equal width;"),
        std::string::npos);
    EXPECT_NE(summary_text(p.result, "out").find("bins: equal widths over each curve's range"),
              std::string::npos);
  }
}

// The summary's word on what bins or a grid coarser than the data cost the peaks, on the step of
// width w = 1.5 K read every 0.5 K (dM/dT at its steepest h/(4w)). The secant between points s
// apart across it is h tanh(s/4w)/s, (4w/s) tanh(s/4w) of the steepest slope, and means over bins
// s wide lower it by about s^2/(48 w^2) more: some 7 % for the default 2 K grid (its bins no
// narrower), some 25 % for --bins uniform's bins 4 K wide.
TEST(Importer, SaysWhatCoarseBinsOrGridCostThePeaks) {
  const std::vector<ImportInput> inputs = {text_input("step.dat", stepped_sweep_export())};
  const auto arc = plan(inputs);
  ASSERT_TRUE(arc.result.grid.coarse_loss);
  EXPECT_FALSE(arc.result.uniform_bins_loss);
  EXPECT_GT(arc.result.grid.coarse_loss->share, 0.035);
  EXPECT_LT(arc.result.grid.coarse_loss->share, 0.12);
  ImportOptions uniform;
  uniform.bins = BinRule::uniform;
  const auto equal = plan(inputs, uniform);
  ASSERT_TRUE(equal.result.uniform_bins_loss);
  EXPECT_GT(equal.result.uniform_bins_loss->share, 0.15);
  EXPECT_LT(equal.result.uniform_bins_loss->share, 0.35);
  EXPECT_EQ(equal.result.uniform_bins_loss->by_field.size(), 1u);
  const std::string summary = summary_text(equal.result, "out");
  EXPECT_NE(summary.find(fmt::format("bins: equal widths over each curve's range, coarser than the "
                                     "data (0.5 K apart): the peaks may be up to about {:.2g} % "
                                     "low (at 1 T), against a direct Maxwell sum",
                                     100 * equal.result.uniform_bins_loss->share)),
            std::string::npos)
      << summary;
}

TEST(Importer, DivisorAndWhereItCameFrom) {
  const std::string vsm = fixture_path("newer_vsm.dat");
  ImportOptions with_mass;
  with_mass.mass_grams = 0.0125;
  EXPECT_EQ(plan({file_input(vsm)}, with_mass).result.divisor, 0.0125);  // --mass wins

  const auto older = plan({file_input(fixture_path("older_squid.dat"))});
  const std::string summary = summary_text(older.result, "out");
  EXPECT_NE(summary.find("divisor: 0.0052 (sample mass in grams: WEIGHT 5.2 at "),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("older_squid.dat:3, read as milligrams)"), std::string::npos) << summary;

  ImportOptions per_mass;
  per_mass.columns = {"1", "2", "3", FieldUnit::tesla, MomentUnit::emu_per_gram};
  const auto p = plan({text_input("m.txt", "T H M\n300 1 50\n302 1 49\n304 1 47\n")}, per_mass);
  EXPECT_EQ(p.result.divisor, 1.0);
  EXPECT_EQ(p.text("Quelvar.inp").substr(0, 3), "1\r\n");
}

TEST(Importer, Refusals) {
  const std::string rows =
      "[Data]\nTemperature (K),Magnetic Field (Oe),Moment "
      "(emu)\n300,1000,1\n302,1000,2\n304,1000,3\n";
  ImportOptions per_mass_with_mass;
  per_mass_with_mass.mass_grams = 0.01;
  per_mass_with_mass.columns.moment_unit = MomentUnit::emu_per_gram;
  ImportOptions isotherms_with_direction;
  isotherms_with_direction.isotherms = true;
  isotherms_with_direction.direction = Direction::warming;
  ImportOptions both_with_demag;
  both_with_demag.direction = Direction::warming;
  both_with_demag.both_directions = true;
  both_with_demag.demagnetising = DemagnetisingRequest{0.3, "", 7900.0};
  ImportOptions isotherms_with_bins;
  isotherms_with_bins.isotherms = true;
  isotherms_with_bins.bins = BinRule::uniform;
  const struct {
    std::vector<ImportInput> inputs;
    ImportOptions options;
    int status;
    const char* message;
  } cases[] = {
      {{text_input("a.dat", "[Header]\nINFO,,SAMPLE_MASS\n" + rows)},
       {},
       1,
       "a.dat:2: no sample mass (SAMPLE_MASS is \"\"); give it with --mass (for example --mass "
       "12.5mg)"},
      {{text_input("a.dat", "[Header]\nINFO, WEIGHT, 0.000\n" + rows)},
       {},
       1,
       "a.dat:2: no sample mass (WEIGHT is \"0.000\"); give it with --mass (for example --mass "
       "12.5mg)"},
      {{text_input("a.dat", "[Header]\n" + rows)},
       {},
       1,
       "a.dat: no sample mass in the header; give it with --mass (for example --mass 12.5mg)"},
      // A mass quelvar cannot divide by in single precision: 0 there, or beyond it.
      {{text_input("a.dat", "[Header]\nINFO,1e-47,SAMPLE_MASS\n" + rows)},
       {},
       1,
       "a.dat:2: SAMPLE_MASS 1e-47 mg: 1e-50 g is 0 in single precision, the precision quelvar "
       "divides by (the smallest normal divisor is 1.17549e-38 g); give the sample mass with "
       "--mass (for example --mass 12.5mg)"},
      {{text_input("a.dat", "[Header]\nINFO, WEIGHT, 1e45\n" + rows)},
       {},
       1,
       "a.dat:2: WEIGHT 1e45 mg: 1e+42 g is beyond single precision, the precision quelvar "
       "divides by (at most 3.40282e+38 g); give the sample mass with --mass (for example --mass "
       "12.5mg)"},
      {{text_input("a.dat", "[Header]\nINFO,3.9,SAMPLE_MASS\n" + rows),
        text_input("b.dat", "[Header]\nINFO,4.1,SAMPLE_MASS\n" + rows)},
       {},
       1,
       "b.dat:2: sample mass 4.1 mg, but a.dat:2 says 3.9 mg; a run has one sample: import the "
       "files separately, or give --mass"},
      {{text_input("a.dat", "[Header]\n" + rows)},
       per_mass_with_mass,
       2,
       "a.dat:3: column \"Moment (emu)\" is in emu, but --moment-unit says emu/g; leave the option "
       "out or choose another column"},
      {{text_input("a.dat", "[Header]\nINFO,3.9,SAMPLE_MASS\n" + rows)},
       isotherms_with_direction,
       2,
       "--direction applies to temperature sweeps, not to --isotherms; leave one out"},
      {{text_input("a.dat", "[Header]\nINFO,3.9,SAMPLE_MASS\n" + rows)},
       both_with_demag,
       2,
       "--direction both and --demag or --shape: the correction of sweeps is made for one "
       "direction; choose --direction warming or --direction cooling"},
      {{text_input("a.dat", "[Header]\nINFO,3.9,SAMPLE_MASS\n" + rows)},
       isotherms_with_bins,
       2,
       "--bins applies to temperature sweeps, not to --isotherms (one point per isotherm); leave "
       "one out"},
      {{text_input("a.dat",
                   "[Header]\nINFO,3.9,SAMPLE_MASS\n[Data]\nTemperature (K),Magnetic "
                   "Field (Oe),Moment (emu)\n300,,1\n,1000,2\n")},
       {},
       1,
       "a.dat: no usable row among 2: 1 no temperature (first at line 6), 1 no field (first at "
       "line 5); check the columns (temperature \"Temperature (K)\", field \"Magnetic Field "
       "(Oe)\", "
       "moment \"Moment (emu)\")"},
  };
  for (const auto& c : cases) {
    const auto refusal = refusal_of([&] { plan(c.inputs, c.options); });
    EXPECT_EQ(refusal.status, c.status) << c.message;
    EXPECT_EQ(refusal.message, c.message);
  }
}

TEST(Importer, FieldList) {
  EXPECT_EQ(parse_field_list("2, 0.5,1"), (std::vector<double>{0.5, 1, 2}));
  EXPECT_EQ(
      refusal_of([] { parse_field_list("0.5,,1"); }).message,
      "--fields 0.5,,1: \"\" is not a field above 0 T; give tesla values separated by commas, "
      "as in 0.5,1,2");
  EXPECT_EQ(refusal_of([] { parse_field_list("1,1.00001"); }).message,
            "--fields 1,1.00001: 1.00001 T is given twice; give each field once");
  EXPECT_EQ(refusal_of([] { parse_field_list("-1"); }).status, 2);
}

// A plain text sweep of 300 noisy points without an error column, at 1 T: estimated errors, and
// with --smooth (equal-width bins) the bins' means change while their errors stay those of the
// raw points; the
// summary and the curve file's first line give the same lambda and degrees of freedom.
TEST(Importer, SmoothingChangesTheMeansNotTheErrors) {
  std::mt19937 random(10);
  std::normal_distribution<double> noise(0.0, 0.002);
  std::string text = "T B M\n";
  for (int k = 0; k < 300; ++k) {
    const double t = 250.0 + 0.3 * k;
    text +=
        fmt::format("{} 1 {}\n", t, 0.5 * (1.0 - std::tanh((t - 293.0) / 10.0)) + noise(random));
  }
  ImportOptions options;
  options.columns = {"T", "B", "M", FieldUnit::tesla, MomentUnit::emu};
  options.mass_grams = 0.01;
  options.bins = BinRule::uniform;  // bins of the temperatures alone, the same for both
  const auto plain = plan({text_input("noisy.txt", text)}, options);
  options.smooth = true;
  const auto smoothed = plan({text_input("noisy.txt", text)}, options);
  const Curve& a = plain.result.curves.at(0);
  const Curve& b = smoothed.result.curves.at(0);
  EXPECT_FALSE(a.smoothing.has_value());
  ASSERT_TRUE(b.smoothing.has_value());
  EXPECT_GT(b.smoothing->degrees_of_freedom, 2.0);
  EXPECT_LT(b.smoothing->degrees_of_freedom, 100.0);
  ASSERT_EQ(a.written.size(), 50u);
  ASSERT_EQ(b.written.size(), 50u);
  double moved = 0.0;
  for (size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(a.written[i].temperature, b.written[i].temperature);
    // The scatter of the moments read: the smoothed moment plus what was smoothed away.
    EXPECT_NEAR(a.written[i].moment_error / b.written[i].moment_error, 1.0, 1e-9);
    EXPECT_EQ(b.written[i].error_kind, ErrorKind::estimated);
    moved = std::max(moved, std::fabs(a.written[i].moment - b.written[i].moment));
  }
  EXPECT_GT(moved, 1e-4);  // bins of 6 points: their means still carry noise of about 8e-4
  const std::string lambda = smoothing_text(b);
  EXPECT_EQ(lambda.rfind("smoothed (lambda ", 0), 0u) << lambda;
  const std::string& file = smoothed.text("M_vs_T_10000Oe_w.dat");
  EXPECT_NE(file.substr(0, file.find("\r\n")).find("; errors estimated; " + lambda + "; columns:"),
            std::string::npos)
      << file.substr(0, 300);
  EXPECT_NE(summary_text(smoothed.result, "out").find("errors estimated, " + lambda),
            std::string::npos);
  EXPECT_EQ(plain.text("M_vs_T_10000Oe_w.dat").find("smoothed"), std::string::npos);
}

}  // namespace
}  // namespace quelvar::importer
