// The comparison of several runs in-process: each sample's outputs are those of its report alone,
// a table that cannot be reported is named while the others are compared, the labels, the field
// of the comparison, what the plots show and whom the summary names as leading.
#include "report/run_comparison.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/outputs/compare_output.h"
#include "report/outputs/csv_output.h"
#include "report/outputs/transition_output.h"
#include "report/plots/compare_plans.h"
#include "report/run_report.h"
#include "report/sampling/sampling.h"
#include "support/test_files.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A table of a peaked curve at Tc whose peak grows as scale * H^0.7, on a 1 K grid from 270 K to
// 330 K, in the layout quelvar writes.
std::string peaked_table(const std::vector<double>& fields, double tc, double scale) {
  std::string text = "   T/B";
  for (const double field : fields) text += fmt::format("  {:10.4f}", field);
  text += "\r\n";
  for (int t = 270; t <= 330; ++t) {
    text += fmt::format("{:8.3f}", static_cast<double>(t));
    for (const double field : fields) {
      const double x = (t - tc) / (6 + 2 * field);
      text += fmt::format("  {:10.5f}", scale * std::pow(field, 0.7) * std::exp(-x * x));
    }
    text += "\r\n";
  }
  return text;
}

// The rows of a CSV text, each split at its commas (the fixtures' cells hold no quoted comma
// but in the reasons, which come last).
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class Compare : public ::testing::Test {
 protected:
  // A run folder `name` with a table of `fields`, peaking at `tc` with `scale`.
  std::string table(const std::string& name, const std::vector<double>& fields, double tc,
                    double scale) {
    fs::create_directories(folder_ / name);
    const fs::path path = folder_ / name / "Quelvar.dat";
    write_file(path, peaked_table(fields, tc, scale));
    return path.string();
  }
  // The comparison of `tables` made in-process (no outputs), as run_comparison makes it.
  Comparison compared(const std::vector<std::string>& tables) {
    Comparison comparison;
    const std::vector<std::string> labels = default_sample_labels(tables);
    for (std::size_t i = 0; i < tables.size(); ++i) {
      ReportOptions one;
      one.table_path = tables[i];
      ComparedSample sample{labels[i], tables[i], {}, {}};
      ReportError err;
      EXPECT_TRUE(report_of_table(one, SamplingRequest{}, &sample.table, &sample.report, &err))
          << err.message;
      comparison.samples.push_back(std::move(sample));
    }
    comparison.field = highest_common_field(comparison.samples);
    return comparison;
  }
  testing::TemporaryFolder temporary_;
  const fs::path& folder_ = temporary_.path();
};

// Each sample's JSON object is its report's JSON alone with a label, and its CSV rows are the
// rows of its report alone after the sample column: the writers are the single report's.
TEST_F(Compare, EachSampleReadsAsItsReportAlone) {
  const std::vector<std::string> tables = {table("x0.1", {1, 2, 5}, 295, 1.0),
                                           table("x0.2", {1, 2, 5}, 300, 1.3),
                                           table("x0.3", {1, 2, 5}, 305, 0.9)};
  ReportOptions options;
  options.compare_tables = tables;
  options.json_path = (folder_ / "all.json").string();
  options.csv_path = (folder_ / "all.csv").string();
  ReportError err;
  ASSERT_TRUE(run_comparison(options, &err)) << err.message;
  const auto all = nlohmann::json::parse(read_file(folder_ / "all.json"));
  const std::vector<std::string> all_rows = lines_of(read_file(folder_ / "all.csv"));
  ASSERT_EQ(all.at("samples").size(), 3u);
  EXPECT_EQ(all.at("compare_field"), 5.0);
  EXPECT_TRUE(all.at("failed").empty());
  std::size_t row = 1;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    ReportOptions alone;
    alone.table_path = tables[i];
    alone.json_path = (folder_ / "alone.json").string();
    alone.csv_path = (folder_ / "alone.csv").string();
    ASSERT_TRUE(run_report(alone, &err)) << err.message;
    nlohmann::json sample = all.at("samples").at(i);
    EXPECT_EQ(sample.at("label"), fmt::format("x0.{}", i + 1));
    sample.erase("label");
    EXPECT_EQ(sample, nlohmann::json::parse(read_file(folder_ / "alone.json"))) << i;
    const std::vector<std::string> alone_rows = lines_of(read_file(folder_ / "alone.csv"));
    EXPECT_EQ(all_rows.at(0), "sample," + alone_rows.at(0));
    for (std::size_t r = 1; r < alone_rows.size(); ++r) {
      EXPECT_EQ(all_rows.at(row++), fmt::format("x0.{},", i + 1) + alone_rows[r]);
    }
  }
  EXPECT_EQ(row, all_rows.size());
}

// Where the samples' columns differ, the CSV has their union in the single report's order, each
// sample's cells under its own header names and the others empty.
TEST_F(Compare, CsvColumnsAreTheUnionOfTheSamples) {
  Comparison comparison = compared({table("a", {1, 2}, 300, 1), table("b", {1, 2}, 300, 2)});
  // b alone has a heat capacity: its rows have dt_ad cells before the reasons.
  HeatCapacity cp;
  for (double t = 260; t <= 340; t += 10) {
    cp.temperatures.push_back(t);
    cp.values.push_back(400);
    cp.sigmas.push_back(0);
  }
  ComparedSample& b = comparison.samples[1];
  b.report.adiabatic = compute_adiabatic_report(b.table, cp, "cp.dat");
  const CsvTable a_alone = csv_table(comparison.samples[0].report);
  const CsvTable b_alone = csv_table(b.report);
  ASSERT_EQ(b_alone.header.size(), a_alone.header.size() + 2);
  const std::vector<std::string> rows = lines_of(format_comparison_csv(comparison));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0] + "\n", "sample," + csv_record(b_alone.header));
  // a's rows: its own cells, two empty dT_ad cells before its reasons.
  std::vector<std::string> a_row = a_alone.rows[0];
  a_row.insert(a_row.end() - 1, {"", ""});
  a_row.insert(a_row.begin(), "a");
  EXPECT_EQ(rows[1] + "\n", csv_record(a_row));
  std::vector<std::string> b_row = b_alone.rows[1];
  b_row.insert(b_row.begin(), "b");
  EXPECT_EQ(rows[4] + "\n", csv_record(b_row));
}

// A table that cannot be reported is named with its reason in the error, the JSON's "failed" and
// a CSV row of its own, and the others are compared; with none left, nothing is written.
TEST_F(Compare, ATableThatCannotBeReportedIsNamedAndTheOthersCompared) {
  const std::string good = table("good", {1, 2}, 300, 1);
  const std::string missing = (folder_ / "missing" / "Quelvar.dat").string();
  fs::create_directories(folder_ / "broken");
  const std::string broken = (folder_ / "broken" / "Quelvar.dat").string();
  write_file(broken, "T/B 1\n290 1\n291 **********\n292 1\n");
  struct Case {
    std::vector<std::string> tables;
    bool written;
    std::vector<std::string> named;  // in the message, each with its reason
  };
  const Case cases[] = {
      {{missing, good, broken},
       true,
       {"missing: " + missing + ": cannot read the table: ",
        "broken: " + broken + ":3:5: value printed as asterisks"}},
      {{missing, broken}, false, {"missing: " + missing + ": cannot read the table: "}},
  };
  for (const Case& c : cases) {
    fs::remove(folder_ / "all.json");
    fs::remove(folder_ / "all.csv");
    ReportOptions options;
    options.compare_tables = c.tables;
    options.json_path = (folder_ / "all.json").string();
    options.csv_path = (folder_ / "all.csv").string();
    ReportError err;
    ASSERT_FALSE(run_comparison(options, &err));
    EXPECT_FALSE(err.usage);
    for (const std::string& named : c.named) {
      EXPECT_NE(err.message.find("\n  " + named), std::string::npos) << err.message;
    }
    ASSERT_EQ(fs::exists(folder_ / "all.json"), c.written) << err.message;
    if (!c.written) continue;
    const auto json = nlohmann::json::parse(read_file(folder_ / "all.json"));
    ASSERT_EQ(json.at("samples").size(), 1u);
    EXPECT_EQ(json.at("samples").at(0).at("label"), "good");
    ASSERT_EQ(json.at("failed").size(), 2u);
    EXPECT_EQ(json.at("failed").at(1).at("label"), "broken");
    EXPECT_EQ(json.at("failed").at(1).at("table"), broken);
    EXPECT_EQ(json.at("failed").at(1).at("reason").get<std::string>().rfind(broken + ":3:5:", 0),
              0u);
    const std::string csv = read_file(folder_ / "all.csv");
    EXPECT_NE(csv.find("\nmissing,,,"), std::string::npos);
    EXPECT_NE(csv.find(",not reported: " + broken + ":3:5: value printed as asterisks"),
              std::string::npos);
  }
}

TEST(CompareLabels, AreTheRunFoldersNamesAndTellAlikeNamesApart) {
  struct Case {
    std::vector<std::string> tables, labels;
  };
  const std::string here = fs::current_path().filename().string();
  const Case cases[] = {
      {{"runs/x0.1/Quelvar.dat", "runs/x0.2/Quelvar.dat"}, {"x0.1", "x0.2"}},
      {{"a/run/Quelvar.dat", "b/run/Quelvar.dat", "c/other/Quelvar.dat"},
       {"a/run", "b/run", "other"}},
      {{"Quelvar.dat", "x/Quelvar.dat"}, {here, "x"}},
      {{"/data/s1/table.dat"}, {"s1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(default_sample_labels(c.tables), c.labels);
}

TEST_F(Compare, OneLabelPerTableOrNone) {
  ReportOptions options;
  options.compare_tables = {table("a", {1}, 300, 1), table("b", {1}, 300, 1)};
  options.labels = {"only one"};
  options.json_path = (folder_ / "all.json").string();
  ReportError err;
  ASSERT_FALSE(run_comparison(options, &err));
  EXPECT_TRUE(err.usage);
  EXPECT_EQ(err.message.rfind("--label was given 1 time(s) for 2 table(s) of --compare", 0), 0u);
  EXPECT_FALSE(fs::exists(folder_ / "all.json"));
  options.labels = {"first", "second"};
  ASSERT_TRUE(run_comparison(options, &err)) << err.message;
  const auto json = nlohmann::json::parse(read_file(folder_ / "all.json"));
  EXPECT_EQ(json.at("samples").at(1).at("label"), "second");
}

// The comparison's field: the highest that every table holds, or the one asked for; a table
// without it is left out of the entropy plot and its summary row is n/a, both saying why; a field
// that no table holds is refused.
TEST_F(Compare, TheFieldOfTheEntropyPlotAndTheSummary) {
  const std::string wide = table("wide", {1, 2, 5}, 300, 1);
  const std::string narrow = table("narrow", {1, 2, 3}, 300, 2);
  Comparison comparison = compared({wide, narrow});
  ASSERT_EQ(comparison.field, 2.0);
  Figure figure = compare_figure(ComparePlotKind::entropy, comparison);
  ASSERT_EQ(figure.series.size(), 2u);
  EXPECT_EQ(figure.series[0].y, comparison.samples[0].table.columns[1]);
  EXPECT_EQ(figure.series[1].y, comparison.samples[1].table.columns[1]);
  EXPECT_EQ(figure.caption, std::vector<std::string>{"0\u20132 T"});
  EXPECT_EQ(figure.footnote, "");

  comparison.field = 5.0;
  comparison.field_given = true;
  figure = compare_figure(ComparePlotKind::entropy, comparison);
  ASSERT_EQ(figure.series.size(), 1u);
  EXPECT_EQ(figure.series[0].y, comparison.samples[0].table.columns[2]);
  EXPECT_EQ(figure.footnote, "Not shown, no column at 5 T: narrow.");
  const std::string summary = format_comparison_summary(comparison);
  EXPECT_EQ(summary.rfind("Comparison of 2 sample(s) at 5 T (--compare-field)\n", 0), 0u);
  const std::size_t narrow_row = summary.find("\nnarrow ");
  ASSERT_NE(narrow_row, std::string::npos) << summary;
  EXPECT_NE(summary.find("n/a[1]  n/a[1]  n/a[1]  n/a[1]  n/a[1]  0.7000\n", narrow_row),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("\n[1] the table has no column at 5 T\n"), std::string::npos);

  ReportOptions options;
  options.compare_tables = {wide, narrow};
  options.compare_field = 7;
  options.json_path = (folder_ / "all.json").string();
  ReportError err;
  ASSERT_FALSE(run_comparison(options, &err));
  EXPECT_EQ(err.message,
            "--compare-field 7: no table holds that field (the first holds 1 T, 2 T, 5 T)");
  EXPECT_FALSE(fs::exists(folder_ / "all.json"));
}

// At a first-order transition the entropy plot leaves out the cells that are no result, in the line
// and in its bands, so that a spike there neither shows nor sets the axis, and draws the
// Clausius-Clapeyron value of the jump at the field as a dot.
TEST_F(Compare, TheEntropyPlotLeavesOutCellsThatAreNoResult) {
  Comparison comparison = compared({table("a", {1, 2}, 300, 1), table("b", {1, 2}, 300, 1)});
  ComparedSample& b = comparison.samples[1];
  const std::size_t rows = b.table.temperatures.size();
  for (const std::size_t r : {10, 11, 12}) b.table.columns[1][r] = 1000;  // the spike of a jump
  TransitionAssessment& transition = *b.report.transition;
  transition.verdict = "first";
  transition.unreliable.assign(2, std::vector<bool>(rows, false));
  for (const std::size_t r : {10, 11, 12}) transition.unreliable[1][r] = true;
  transition.clausius_clapeyron.assign(2, std::nullopt);
  transition.clausius_clapeyron[1] = ClausiusClapeyron{281, 0.1, 0.05, 5, std::nullopt};
  Uncertainty u;
  u.sigma.assign(rows, std::vector<double>(2, 0.01));
  b.report.uncertainty = u;

  const Figure figure = compare_figure(ComparePlotKind::entropy, comparison);
  ASSERT_EQ(figure.series.size(), 3u);  // a's line, b's line, b's dot
  const Series& line = figure.series[1];
  for (std::size_t r = 0; r < rows; ++r) {
    if (r >= 10 && r <= 12) {
      EXPECT_TRUE(std::isnan(line.y[r])) << r;
    } else {
      EXPECT_EQ(line.y[r], b.table.columns[1][r]) << r;
    }
  }
  EXPECT_EQ(figure.series[2].style, Style::marker);
  EXPECT_EQ(figure.series[2].x, std::vector<double>{281});
  EXPECT_EQ(figure.series[2].y, std::vector<double>{5});
  ASSERT_EQ(figure.bands.size(), 2u);
  EXPECT_EQ(figure.bands[0].x.back(), b.table.temperatures[9]);
  EXPECT_EQ(figure.bands[1].x.front(), b.table.temperatures[13]);
  EXPECT_LT(figure.y.high, 100);
  EXPECT_EQ(figure.legend.back().label, "Clausius\u2013Clapeyron");
  EXPECT_EQ(figure.footnote,
            "b: a first-order transition's cells that are no result are left out (gaps).");
}

// The peak and RCP plots: one line per sample through its figures at every field; a value that
// rests on a peak marked as no result is a gap, and the footnote names the sample; beyond
// kMostLegendSamples the legend gives way to a footnote.
TEST_F(Compare, PeakAndRcpPlotsFollowEachSamplesFigures) {
  Comparison comparison = compared({table("a", {1, 2, 5}, 300, 1), table("b", {1, 2, 5}, 300, 2)});
  Report& b = comparison.samples[1].report;
  ASSERT_TRUE(b.transition);
  b.transition->peak_unreliable = {false, true, false};
  for (const ComparePlotKind kind : {ComparePlotKind::peak, ComparePlotKind::rcp}) {
    const Figure figure = compare_figure(kind, comparison);
    ASSERT_EQ(figure.series.size(), 4u);  // a line and its markers per sample
    for (std::size_t s = 0; s < 2; ++s) {
      const Report& report = comparison.samples[s].report;
      EXPECT_EQ(figure.series[2 * s].x, (std::vector<double>{1, 2, 5}));
      EXPECT_EQ(figure.series[2 * s + 1].style, Style::marker);
      for (std::size_t k = 0; k < 3; ++k) {
        const double y = figure.series[2 * s].y[k];
        EXPECT_EQ(std::isnan(y), std::isnan(figure.series[2 * s + 1].y[k]));
        if (s == 1 && k == 1) {
          EXPECT_TRUE(std::isnan(y)) << compare_plot_kind_name(kind);
          continue;
        }
        EXPECT_EQ(y, kind == ComparePlotKind::peak ? report.fields[k].peak : *report.fields[k].rcp);
      }
    }
    ASSERT_EQ(figure.legend.size(), 2u);
    EXPECT_EQ(figure.legend[1].label, "b");
    EXPECT_EQ(figure.footnote.rfind("b: the values that rest on a peak", 0), 0u);
  }

  std::vector<std::string> many;
  for (std::size_t i = 0; i <= kMostLegendSamples; ++i) {
    many.push_back(table(fmt::format("s{}", i), {1, 2}, 300, 1));
  }
  const Figure crowded = compare_figure(ComparePlotKind::peak, compared(many));
  EXPECT_TRUE(crowded.legend.empty());
  EXPECT_EQ(crowded.footnote, fmt::format("{} samples, dark to light in the order given: from s0 "
                                          "to s{}.",
                                          kMostLegendSamples + 1, kMostLegendSamples));
}

// A sample whose peak at the comparison's field is no result (a first-order jump met by the field
// integral): its peak and every figure built on it carry the same mark, the other sample none.
TEST_F(Compare, FiguresRestingOnAPeakThatIsNoResultCarryItsMark) {
  Comparison comparison = compared({table("a", {1, 2, 5}, 300, 1), table("b", {1, 2, 5}, 300, 2)});
  Report& b = comparison.samples[1].report;
  ASSERT_TRUE(b.transition);
  b.transition->peak_unreliable = {false, false, true};
  const FieldFigures& f = b.fields[2];
  ASSERT_TRUE(f.fwhm && f.rcp && f.rc);
  const std::string summary = format_comparison_summary(comparison);
  const std::size_t b_row = summary.find("\nb ");
  ASSERT_NE(b_row, std::string::npos) << summary;
  const std::string row = summary.substr(b_row + 1, summary.find('\n', b_row + 1) - b_row - 1);
  const std::string cells[] = {fmt::format("{:.4f}[1]", f.peak), fmt::format("{:.2f}[1]", *f.fwhm),
                               fmt::format("{:.2f}[1]", *f.rcp), fmt::format("{:.2f}[1]", *f.rc)};
  for (const std::string& cell : cells) {
    EXPECT_NE(row.find(cell), std::string::npos) << cell << " in " << row;
  }
  EXPECT_NE(summary.find(std::string("\n[1] ") + kMarkedPeakReason), std::string::npos) << summary;
  const std::size_t a_row = summary.find("\na ");
  EXPECT_EQ(summary.substr(a_row, b_row - a_row).find('['), std::string::npos) << summary;
}

// A peak marked for a first field step too steep for the rectangle carries that reason, not a
// first-order jump's, in its footnote and where the leader line passes the sample over.
TEST_F(Compare, APeakOnATooSteepFirstStepIsPassedOverWithItsOwnReason) {
  Comparison comparison = compared({table("a", {1, 2, 5}, 300, 1), table("b", {1, 2, 5}, 300, 2)});
  Report& b = comparison.samples[1].report;
  ASSERT_TRUE(b.transition);
  b.transition->peak_unreliable = {false, false, true};
  const std::string reason = "the peak at 300 K is no result: a steep first step";
  b.transition->peak_reasons = {"", "", reason};
  const std::string summary = format_comparison_summary(comparison);
  EXPECT_NE(summary.find("\n[1] " + reason + "\n"), std::string::npos) << summary;
  EXPECT_EQ(summary.find(kMarkedPeakReason), std::string::npos) << summary;
  EXPECT_NE(summary.find("Largest peak at 5 T: a, 3.0852 J/kg/K, the only sample with one; passed "
                         "over: b (the peak at this field is no result: the first field step is "
                         "too steep in field for the rectangle from 0 T"),
            std::string::npos)
      << summary;
  EXPECT_EQ(summary.find("a first-order jump"), std::string::npos) << summary;
}

// Who leads at the comparison's field, by how much, and whether that is beyond the noise: the
// sigma of a difference of two independent samples is the root of the sum of their squares.
TEST_F(Compare, TheSummaryNamesWhoLeadsAndWhetherTheLeadIsBeyondTheNoise) {
  Comparison comparison =
      compared({table("a", {1, 1.5, 2}, 300, 1.0), table("b", {1, 1.5, 2}, 300, 1.2),
                table("c", {1, 1.5, 2}, 300, 1.1)});
  const double lead =
      comparison.samples[1].report.fields[2].peak - comparison.samples[2].report.fields[2].peak;
  ASSERT_GT(lead, 0);
  const auto set_sigmas = [&](double b_sigma, double c_sigma) {
    for (std::size_t s = 0; s < 3; ++s) {
      Uncertainty u;
      u.samples = 10;
      u.field_sigmas.resize(3);
      const double sigma = s == 1 ? b_sigma : s == 2 ? c_sigma : 0.1;
      u.field_sigmas[2].peak = sigma;
      comparison.samples[s].report.uncertainty = u;
    }
  };
  const std::string ahead =
      fmt::format("Largest peak at 2 T: b, {:.4f} J/kg/K, ahead of c ({:.4f}) by {:.4f} J/kg/K",
                  comparison.samples[1].report.fields[2].peak,
                  comparison.samples[2].report.fields[2].peak, lead);
  struct Case {
    const char* why;
    double b_sigma, c_sigma;  // times the lead; 0: not sampled
    std::string expected;
  };
  const Case cases[] = {
      {"not sampled", 0, 0,
       ahead + " (without --samples: whether the lead is beyond the noise is not known)\n"},
      {"2 sigma", 0.3, 0.4, ahead + ", 2.0 sigma of the difference\n"},
      {"1 sigma", 0.6, 0.8, ahead + ", 1.0 sigma of the difference: not beyond the noise\n"},
  };
  for (const Case& c : cases) {
    if (c.b_sigma > 0) set_sigmas(c.b_sigma * lead, c.c_sigma * lead);
    const std::string summary = format_comparison_summary(comparison);
    EXPECT_NE(summary.find("\n" + c.expected), std::string::npos) << c.why << "\n" << summary;
  }
  // A leader whose peak is no result (a first-order jump) is passed over, and named; its fit's
  // exponent carries the reason the fit is not sound.
  comparison.samples[1].report.transition->peak_unreliable = {false, false, true};
  comparison.samples[1].report.transition->peak_fit_reason = "the fit uses a marked peak";
  const std::string summary = format_comparison_summary(comparison);
  const std::size_t b_row = summary.find("\nb ");
  ASSERT_NE(b_row, std::string::npos) << summary;
  const std::string b_line = summary.substr(b_row + 1, summary.find('\n', b_row + 1) - b_row - 1);
  const std::string mark = b_line.substr(b_line.rfind('['));
  EXPECT_NE(summary.find("\n" + mark + " the fit uses a marked peak\n"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("\nLargest peak at 2 T: c, "), std::string::npos) << summary;
  EXPECT_NE(summary.find("; passed over: b (the peak at this field is no result"),
            std::string::npos);
}

}  // namespace
}  // namespace quelvar::report
