// Every single-precision bit pattern through every field writer the program uses, against the
// slow reference built from all 17 digits (field_text_reference.h): the fixed-point fields
// F10.4, F10.5 and F8.3 and the 15-column free-format real. 128 slices of 2^24 positive patterns,
// each checked with its negative twin, so that a slice can be run alone:
//   quelvar_exhaustive_tests --gtest_filter='*FieldTextSlice*/37'
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "recordio/field_text_reference.h"
#include "recordio/free_format_writer.h"
#include "recordio/layout_writer.h"

namespace quelvar {
namespace {

struct FixedFieldShape {
  int width;
  int decimals;
};

// The program's layouts: "(7(x,f10.4))" and "(2x,f10.4,$)", "(2x,f10.5,$)", "(f8.3,$)".
constexpr FixedFieldShape kProgramFields[] = {{10, 4}, {10, 5}, {8, 3}};

// Returns false (after one failure report) when a writer differs from the reference.
bool writers_agree(float value) {
  bool same = true;
  for (const FixedFieldShape& shape : kProgramFields) {
    char field[16];
    fixed_field_text(value, shape.decimals,
                     std::span<char>(field, static_cast<size_t>(shape.width)));
    const std::string expected = testing::reference_fixed_field(value, shape.width, shape.decimals);
    if (std::string_view(field, static_cast<size_t>(shape.width)) != expected) {
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(value) << std::dec
                    << " F" << shape.width << "." << shape.decimals << ": got \""
                    << std::string_view(field, static_cast<size_t>(shape.width)) << "\", want \""
                    << expected << "\"";
      same = false;
    }
  }
  // The free-format real as the console record gets it: the text right-justified, blanks before.
  char scratch[56];
  std::memset(scratch, '?', sizeof scratch);
  char* const end = scratch + 48;  // 8 bytes past the end are the text function's scratch
  const char* start = real_free_text_before(end, value);
  const std::string expected = testing::reference_real_free_text(value);
  const std::string_view field(end - kRealFieldWidth, kRealFieldWidth);
  const bool fits = end - start <= static_cast<std::ptrdiff_t>(kMaxRealText);
  if (!fits || std::string_view(start, static_cast<size_t>(end - start)) != expected ||
      field != std::string(kRealFieldWidth - expected.size(), ' ') + expected) {
    ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(value) << std::dec
                  << " free-format: got \"" << field << "\", want \"" << expected << "\"";
    same = false;
  }
  return same;
}

class FieldTextSlice : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FieldTextSlice, AgreesWithReference) {
  const std::uint32_t first = GetParam() << 24;
  const std::uint32_t last = first + ((std::uint32_t{1} << 24) - 1);
  int failures = 0;
  for (std::uint32_t bits = first; failures < 10; ++bits) {
    if (!writers_agree(std::bit_cast<float>(bits))) ++failures;
    if (!writers_agree(std::bit_cast<float>(bits | 0x80000000u))) ++failures;
    if (bits == last) break;
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(AllPositivePatterns, FieldTextSlice,
                         ::testing::Range<std::uint32_t>(0, 128));

}  // namespace
}  // namespace quelvar
