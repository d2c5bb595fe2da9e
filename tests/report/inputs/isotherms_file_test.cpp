// The run's isotherms read back as the import writes them, every fault named by its line.
#include "report/inputs/isotherms_file.h"

#include <gtest/gtest.h>

#include "companion/run_binding.h"
#include "import/run/isotherms_file.h"

namespace quelvar::report {
namespace {

// Six readings at two temperatures go through the importer's writer and the run binding, then back
// through parse_isotherms_file, which must group them into two isotherms of three readings each.
TEST(IsothermsFile, ReadsBackWhatTheImportWritesIsothermByIsotherm) {
  // A negative field, 50.1 / 3.0 and 1e-300 make the exact comparisons below test the text round
  // trip.
  const std::vector<importer::IsothermReading> written = {
      {290.25, -3e-5, -3e-5, -0.001}, {290.25, 0.5, 0.4, 50.1 / 3.0},  {290.25, 1.0, 0.9, 60.0},
      {292.5, 0.0, 0.0, 0.0},         {292.5, 0.02, 0.019999, 1e-300}, {292.5, 1.0, 0.95, 40.0}};
  const std::string text = companion::bind_to_run(
      importer::isotherms_file_text(written, "mh.dat", "none", importer::IsothermBranch::rising),
      "0123456789abcdef");
  // The column header must be the first line that begins with "# T".
  EXPECT_EQ(text.find("# T (K)  applied \xCE\xBC"
                      "0H (T)  internal"),
            text.find("\n# T") + 1);
  std::vector<MeasuredIsotherm> isotherms;
  std::string err;
  ASSERT_TRUE(parse_isotherms_file(text, &isotherms, &err)) << err;
  ASSERT_EQ(isotherms.size(), 2u);
  EXPECT_EQ(isotherms[0].temperature, 290.25);
  EXPECT_EQ(isotherms[1].temperature, 292.5);
  ASSERT_EQ(isotherms[0].moment.size(), 3u);
  ASSERT_EQ(isotherms[1].moment.size(), 3u);
  // Reading k lands in isotherm k / 3 at slot k % 3: k = 4 gives isotherm 1, slot 1, the 0.02
  // reading at 292.5 K.
  for (std::size_t k = 0; k < written.size(); ++k) {
    const MeasuredIsotherm& isotherm = isotherms[k / 3];
    // Bit for bit: the shortest text that reads back as the same double.
    EXPECT_EQ(isotherm.applied_field[k % 3], written[k].applied_field);
    EXPECT_EQ(isotherm.internal_field[k % 3], written[k].internal_field);
    EXPECT_EQ(isotherm.moment[k % 3], written[k].moment);
  }
}

TEST(IsothermsFile, RefusesWithTheLine) {
  const std::string head = "# isotherms\n# run 0123456789abcdef\n";
  const struct {
    std::string body;
    std::string reason;
  } cases[] = {
      {"300 0 0 1\n300 1 1\n", "line 4: not four numbers"},
      {"300 0 0 1\n300 1 1 2 3\n", "line 4: not four numbers"},
      {"300 0 0 nan\n", "line 3: not four numbers"},
      {"300 0 0 x\n", "line 3: not four numbers"},
      {"0 0 0 1\n0 1 1 2\n", "line 3: the temperature is not above 0 K"},
      {"300 0 0 1\n300 1 1 2\n300 1 1 2\n", "line 5: the applied field is not above"},
      {"300 0 0 1\n301 1 1 2\n", "no isotherm of at least two readings"},
      {"", "no isotherm of at least two readings"},
  };
  for (const auto& c : cases) {
    std::vector<MeasuredIsotherm> isotherms;
    std::string err;
    EXPECT_FALSE(parse_isotherms_file(head + c.body, &isotherms, &err)) << c.body;
    // The reason must open the message, not merely appear in it.
    EXPECT_EQ(err.find(c.reason), 0u) << c.body << ": " << err;
  }
}

}  // namespace
}  // namespace quelvar::report
