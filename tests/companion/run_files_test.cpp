// The engine's run-file rules as both companions write and read them, checked against the engine's
// own reading (its record library): numbers read back as the same single, name records and device
// names as the engine's open takes them, and the control file's layout.
#include "companion/run_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "recordio/value_conversion.h"

namespace quelvar::companion {
namespace {

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The single the engine reads from `text`; false when it refuses the text.
bool engine_reads(const std::string& text, float* value) {
  return convert_real(text.data(), text.size(), *value) == IoCondition::none;
}

TEST(EngineNumber, EverySingleReadsBackAsItself) {
  // Every 2^12th bit pattern (about a million singles, every binade and sign), and the edges.
  std::vector<float> values = {0.0f,    -0.0f,      1.0f,          0.1f,
                               1e-45f,  FLT_MIN,    FLT_MAX,       -FLT_MAX,
                               293.15f, 1.8461288f, 3.4028233e38f, std::nextafter(FLT_MAX, 0.0f),
                               -1e-45f};
  for (std::uint64_t pattern = 0; pattern <= 0xFFFFFFFFu; pattern += 4096) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(pattern + 1));
    if (std::isfinite(value)) values.push_back(value);
  }
  std::size_t lengthened = 0;
  for (const float value : values) {
    const std::string text = engine_number(value);
    float back = 1;
    ASSERT_TRUE(engine_reads(text, &back)) << text;
    ASSERT_EQ(bits(back), bits(value)) << text;
    if (text != fmt::format("{}", value)) ++lengthened;
  }
  // Only where the shortest text fails the engine is it lengthened: rarely, never for most.
  EXPECT_LT(lengthened, values.size() / 1000) << lengthened << " of " << values.size();
}

TEST(EngineNumber, TheShortestTextUnlessTheEngineWouldMisreadIt) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},
      {293.15f, "293.15"},
      {1e-5f, "1e-05"},
      {-0.0f, "-0"},
      // The shortest text of the largest single lies beyond the engine's limit for a single, which
      // it refuses: more digits, within it.
      {FLT_MAX, "3.402823466e+38"},
      {-FLT_MAX, "-3.402823466e+38"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_number(c.value), c.text) << c.text;
  float back = 0;
  EXPECT_FALSE(engine_reads(fmt::format("{}", FLT_MAX), &back) && bits(back) == bits(FLT_MAX))
      << "the engine now reads the largest single's shortest text: the case above tests nothing";
}

TEST(RunFiles, NameRecordsAsTheEngineTakesThem) {
  struct Case {
    std::string record;
    std::string name;
  };
  const std::string thirty(30, 'a');
  const Case cases[] = {
      {"curve01.dat", "curve01.dat"},
      {"   curve01.dat   ", "curve01.dat"},
      {"\tcurve01.dat", "\tcurve01.dat"},  // tabs are part of the name, as the open keeps them
      {"curve01.dat\t", "curve01.dat\t"},
      {thirty, thirty},
      {thirty + "b", thirty},                 // 31 characters: the 31st is never read
      {"  " + thirty, std::string(28, 'a')},  // cut to 30 first, then the blanks go
      {"      ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(name_record_name(c.record), c.name) << c.record;
}

TEST(RunFiles, DeviceNamesAsTheEngineOpensThem) {
  struct Case {
    const char* name;
    bool device;
  };
  const Case cases[] = {
      {"CON", true},       {"con", true},       {"Nul.dat", true}, {"  NUL  ", true},
      {"USER", true},      {"user", true},      {"prn.txt", true}, {"COM4", true},
      {"err.txt", false},  // an extension after ERR, LINE, LPT: a file after all
      {"line.dat", false}, {"LPT1.dat", false}, {"ERR", true},     {"user.dat", false},
      {"COM5", false},     {"console", false},  {"a.dat", false},  {"CONX.dat", false},
  };
  for (const Case& c : cases) EXPECT_EQ(names_a_device(c.name), c.device) << c.name;
}

TEST(RunFiles, ControlFileLayout) {
  ControlFile control{.divisor = 7.25f,
                      .grid_start = 250,
                      .grid_step = 0.5f,
                      .grid_end = 340,
                      .curves = {{0.5f, 1, "M_vs_T_5000Oe_w.dat"}, {FLT_MAX, 0.1f, "b.dat"}}};
  EXPECT_EQ(control_file_text(control),
            "7.25\r\n250 0.5 340\r\n0.5 1\r\nM_vs_T_5000Oe_w.dat\r\n3.402823466e+38 0.1\r\n"
            "b.dat\r\n");
}

}  // namespace
}  // namespace quelvar::companion
