#include "output/program_layouts.h"

#include <gtest/gtest.h>

#include <iterator>

namespace quelvar {
namespace {

// The parse yields a constant: what a statement would parse at run time can be had at compile
// time.
constexpr ParsedLayout parsed_at_compile_time(CheckedLayout layout) {
  ParsedLayout parsed;
  parse_layout(layout.text(), parsed);
  return parsed;
}
constexpr ParsedLayout kInterpolationElements = parsed_at_compile_time(kInterpolationLayout);
static_assert(kInterpolationElements.size == 4);
static_assert(kInterpolationElements.elements[0].kind == LayoutElementKind::group_open);

TEST(ProgramLayouts, EveryLayoutParsesIntoItsElements) {
  // In the order of the list: heading label, field value, record end, grid temperature,
  // entropy, interpolation line.
  const int expected_elements[] = {4, 3, 0, 2, 3, 4};
  static_assert(std::size(kProgramLayouts) == std::size(expected_elements));
  for (size_t i = 0; i < std::size(kProgramLayouts); ++i) {
    const std::string_view layout = kProgramLayouts[i].text();
    ParsedLayout parsed;
    EXPECT_EQ(parse_layout(layout, parsed), LayoutStatus::ok) << layout;
    EXPECT_EQ(parsed.size, expected_elements[i]) << layout;
  }
}

TEST(ProgramLayouts, InterpolationLineIsOneGroupOfSevenSkipAndFieldPairs) {
  ParsedLayout group;
  ASSERT_EQ(parse_layout(kInterpolationLayout.text(), group), LayoutStatus::ok);
  EXPECT_EQ(group.elements[0].kind, LayoutElementKind::group_open);
  EXPECT_EQ(group.elements[0].count, 7);
  EXPECT_EQ(group.elements[0].partner, 3);
  EXPECT_EQ(group.elements[3].partner, 0);
  EXPECT_EQ(group.elements[2].count, 10);
  EXPECT_EQ(group.elements[2].decimals, 4);
  // The same elements as the parse in constant evaluation.
  for (int i = 0; i < group.size; ++i) {
    EXPECT_EQ(group.elements[i].kind, kInterpolationElements.elements[i].kind) << i;
    EXPECT_EQ(group.elements[i].count, kInterpolationElements.elements[i].count) << i;
  }
}

}  // namespace
}  // namespace quelvar
