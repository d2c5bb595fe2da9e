// The report as the program makes it, in-process: which failures are the user's command line
// (exit status 2) and which the data's (1), what each names, and that every output is checked
// before any work.
#include "report/run_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/test_files.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;

// Two field columns (1 T and 2 T) over four rows with CRLF line ends; the largest value of the 2 T
// column is 4.0, at 292 K.
constexpr const char* kTable =
    "   T/B       1.0000      2.0000\r\n"
    " 290.000      .00000     1.00000\r\n"
    " 291.000     1.00000     2.00000\r\n"
    " 292.000     3.00000     4.00000\r\n"
    " 293.000      .00000     2.50000\r\n";

class RunReport : public ::testing::Test {
 protected:
  // Each test starts from a fresh copy of kTable, and options_ points at it.
  void SetUp() override {
    testing::write_file(folder_ / "Quelvar.dat", kTable);
    options_.table_path = (folder_ / "Quelvar.dat").string();
  }
  testing::TemporaryFolder temporary_;
  // A reference into temporary_, valid only because temporary_ is declared, and so constructed,
  // first.
  const fs::path& folder_ = temporary_.path();
  ReportOptions options_;
};

TEST_F(RunReport, WritesEachOutputAskedFor) {
  options_.json_path = (folder_ / "r.json").string();
  options_.csv_path = (folder_ / "r.csv").string();
  options_.lifts = {1};
  ReportError err;
  ASSERT_TRUE(run_report(options_, &err)) << err.message;
  const auto json = nlohmann::json::parse(testing::read_file(folder_ / "r.json"));
  ASSERT_EQ(json.at("fields").size(), 2u);
  // Index 1 is the 2 T column, whose peak 4.0 comes from its 292 K row.
  EXPECT_EQ(json.at("fields").at(1).at("peak"), 4.0);
  // rfind at position 0 returns 0 only when the CSV begins with this header.
  EXPECT_EQ(testing::read_file(folder_ / "r.csv").rfind("field (T),peak (J/kg/K),", 0), 0u);
}

TEST_F(RunReport, TellsTheUsersMistakesFromTheDatas) {
  struct Case {
    const char* why;
    std::string json, csv, table, engine;
    bool usage;
    std::string message_start;
  };
  const std::string missing = (folder_ / "none.dat").string();
  // A true usage marks a command-line mistake (exit status 2), a false one a fault of the data
  // (1); message_start must begin the message.
  const Case cases[] = {
      {"both outputs on standard output", "-", "-", "", "", true,
       "--json and --csv both write to descriptor 1 (standard output)"},
      {"an output in a missing folder", (folder_ / "no" / "r.json").string(), "", "", "", false,
       ""},
      {"a missing table", "", "", missing, "", false, missing + ": cannot read the table: "},
      {"an engine that is not there", "", "", "", (folder_ / "no-engine").string(), true,
       "--engine "},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so that one case's paths do not carry into the next.
    ReportOptions options = options_;
    options.json_path = c.json;
    options.csv_path = c.csv;
    if (!c.table.empty()) options.table_path = c.table;
    if (!c.engine.empty()) {
      options.samples = 2;
      options.engine = c.engine;
    }
    ReportError err;
    ASSERT_FALSE(run_report(options, &err)) << c.why;
    EXPECT_EQ(err.usage, c.usage) << c.why << ": " << err.message;
    EXPECT_EQ(err.message.rfind(c.message_start, 0), 0u) << c.why << ": " << err.message;
    // No case may leave r.json behind, not even one whose fault is found after the outputs are
    // checked.
    EXPECT_FALSE(fs::exists(folder_ / "r.json")) << c.why;
  }
}

// A fault of the table is named as path:line:column, and the outputs checked before it stay
// unwritten.
TEST_F(RunReport, NamesTheTablesFaultAndWritesNothing) {
  // The third line's asterisks begin after "291 ", at column 5, which the expected message names.
  testing::write_file(folder_ / "Quelvar.dat", "T/B 1\n290 1\n291 **********\n292 1\n");
  options_.json_path = (folder_ / "r.json").string();
  ReportError err;
  ASSERT_FALSE(run_report(options_, &err));
  EXPECT_FALSE(err.usage);
  EXPECT_EQ(err.message.rfind(options_.table_path + ":3:5: value printed as asterisks", 0), 0u)
      << err.message;
  EXPECT_FALSE(fs::exists(folder_ / "r.json"));
}

}  // namespace
}  // namespace quelvar::report
