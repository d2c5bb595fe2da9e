// The three renderings of a report: JSON, CSV and the summary text, on a table with one complete
// field and one whose width is not available.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "report/analysis/report.h"
#include "report/outputs/csv_output.h"
#include "report/outputs/json_output.h"
#include "report/outputs/summary_text.h"

namespace quelvar::report {
namespace {

// Field 1 T: the triangle 0, 1, 3, 1, 0 (fwhm 1.5, peak 3 at 2 K). Field 2 T: 0, 1, 4, 3, 2.5,
// whose right side never drops below half its peak.
ResultTable sample_table() {
  ResultTable table;
  table.fields = {1, 2};
  table.temperatures = {0, 1, 2, 3, 4};
  table.columns = {{0, 1, 3, 1, 0}, {0, 1, 4, 3, 2.5}};
  return table;
}

TEST(JsonOutput, CarriesEveryFigureWithNullWhereNotAvailable) {
  const std::vector<double> lifts{2, 10};
  const Report report = compute_report(sample_table(), lifts);
  const auto json = nlohmann::json::parse(format_json(report, "dir/Quelvar.dat"));
  EXPECT_EQ(json["table"], "dir/Quelvar.dat");
  ASSERT_EQ(json["fields"].size(), 2u);
  const auto& first = json["fields"][0];
  EXPECT_EQ(first["field"], 1.0);
  EXPECT_EQ(first["peak"], 3.0);
  EXPECT_EQ(first["t_peak"], 2.0);
  EXPECT_EQ(first["peak_at_edge"], false);
  EXPECT_EQ(first["peak_method"], "row");
  EXPECT_EQ(first["peak_row"], 3.0);
  EXPECT_EQ(first["inverse"], false);
  EXPECT_EQ(first["t_left"], 1.25);
  EXPECT_EQ(first["t_right"], 2.75);
  EXPECT_EQ(first["fwhm"], 1.5);
  EXPECT_EQ(first["rcp"], 4.5);
  EXPECT_EQ(first["rc"], 3.375);
  EXPECT_EQ(first["tec"][0]["lift"], 2.0);
  EXPECT_EQ(first["tec"][0]["value"], 2.0);
  EXPECT_EQ(first["tec"][0]["t_mid"], 2.0);
  // The table spans 4 K: no 10 K window.
  EXPECT_TRUE(first["tec"][1]["value"].is_null());
  EXPECT_TRUE(first["tec"][1]["t_mid"].is_null());
  EXPECT_EQ(first["reasons"].size(), 1u);
  const auto& second = json["fields"][1];
  EXPECT_TRUE(second["t_right"].is_null());
  EXPECT_TRUE(second["fwhm"].is_null());
  EXPECT_TRUE(second["rcp"].is_null());
  EXPECT_TRUE(second["rc"].is_null());
  EXPECT_FALSE(second["t_left"].is_null());
  EXPECT_EQ(second["reasons"].size(), 2u);
  // Two fields: no peak fit, with its reason.
  EXPECT_TRUE(json["peak_fit"]["a"].is_null());
  EXPECT_TRUE(json["peak_fit"]["n"].is_null());
  EXPECT_TRUE(json["peak_fit"].contains("reason"));
  // The exponent: a row per temperature, a value per field; at 0 K both y are 0 (none).
  EXPECT_EQ(json["exponent"]["temperatures"].size(), 5u);
  EXPECT_EQ(json["exponent"]["fields"], nlohmann::json({1.0, 2.0}));
  ASSERT_EQ(json["exponent"]["n"].size(), 5u);
  EXPECT_TRUE(json["exponent"]["n"][0][0].is_null());
  // At 1 K, y = 1 at both fields: n = 0; at 2 K, ln(4/3) / ln 2.
  EXPECT_EQ(json["exponent"]["n"][1][0], 0.0);
  EXPECT_NEAR(json["exponent"]["n"][2][1].get<double>(), std::log(4.0 / 3.0) / std::log(2.0),
              1e-15);
}

TEST(CsvOutput, OneRowPerFieldEmptyWhereNotAvailable) {
  const std::vector<double> lifts{2};
  const std::string csv = format_csv(compute_report(sample_table(), lifts));
  std::vector<std::string> lines;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[0],
      "field (T),peak (J/kg/K),t_peak (K),peak_at_edge,inverse,t_left (K),t_right (K),fwhm (K),"
      "rcp (J/kg),rc (J/kg),tec 2 K (J/kg/K),tec 2 K t_mid (K),reasons");
  EXPECT_EQ(lines[1], "1,3,2,false,false,1.25,2.75,1.5,4.5,3.375,2,2,");
  // 2 T: t_left = 1 + 1/3 in its shortest exact form; no t_right, fwhm, rcp, rc; the reason is
  // quoted because it holds commas.
  EXPECT_EQ(lines[2].rfind("2,4,2,false,false,1.3333333333333333,,,,,", 0), 0u) << lines[2];
  EXPECT_NE(
      lines[2].find(",\"the curve stays at or above half its peak up to the last row (4 K): "),
      std::string::npos)
      << lines[2];
}

TEST(SummaryText, FootnotesEveryMissingFigure) {
  const std::vector<double> lifts{2};
  const std::string text = format_summary(compute_report(sample_table(), lifts), "t.dat");
  EXPECT_EQ(text.rfind("t.dat: 2 field(s), 5 temperatures from 0 K to 4 K\n", 0), 0u) << text;
  EXPECT_NE(text.find("(J/kg/K)"), std::string::npos);
  EXPECT_NE(text.find("TEC(2 K)"), std::string::npos);
  // 2 T misses t_right, fwhm, rcp and rc: four cells, one footnote.
  std::size_t marks = 0;
  for (std::size_t at = text.find("n/a[1]"); at != std::string::npos;
       at = text.find("n/a[1]", at + 1))
    ++marks;
  EXPECT_EQ(marks, 4u) << text;
  EXPECT_NE(text.find("\n[1] the curve stays at or above half its peak up to the last row (4 K)"),
            std::string::npos)
      << text;
  // No peak fit with two fields, and its own footnote.
  EXPECT_NE(text.find("Peak against field: n/a[2]"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[2] the peak fit needs at least three fields"), std::string::npos) << text;
  // The 1 T line is complete.
  EXPECT_NE(
      text.find(
          "\n    1    3.0000    2.00    1.25     2.75    1.50    4.50    3.38    2.0000   2.00\n"),
      std::string::npos)
      << text;
}

// A peak that is a fit's rather than its row's is said to be one: in JSON by its method and the
// row it stands below, in the summary by a footnote. The column is the parabola under noise of
// peak_estimate_test (rows 3..7 of 100 - (t - 5.3)^2 plus the fourth difference): fitted 100,
// row 105.91.
TEST(Outputs, AFittedPeakIsSaidToBeOne) {
  ResultTable table;
  table.fields = {1};
  table.temperatures = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  table.columns = {{0, 0, 0, 95.71, 94.31, 105.91, 95.51, 98.11, 0, 0, 0}};
  const Report report = compute_report(table, {});
  const auto json = nlohmann::json::parse(format_json(report, "t.dat"));
  EXPECT_EQ(json["fields"][0]["peak_method"], "fit");
  EXPECT_NEAR(json["fields"][0]["peak"].get<double>(), 100, 1e-9);
  EXPECT_EQ(json["fields"][0]["peak_row"], 105.91);
  const std::string text = format_summary(report, "t.dat");
  EXPECT_NE(text.find("  100.0000[1]"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[1] fitted peak: the top rows scatter by what the column's noise "
                      "explains"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace quelvar::report
