#include "output/program_layouts.h"

#include <gtest/gtest.h>

#include <iterator>

namespace quelvar {
namespace {

// The parse yields a constant: what a statement would parse at run time can be had at compile
// time.
constexpr ParsedLayout parsed_at_compile_time(const CheckedLayout& layout) {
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

// The list a statement walks: each field with the skips before it, and what follows the last.
TEST(ProgramLayouts, PlansListTheFieldsWithTheSkipsAroundThem) {
  struct Expected {
    int fields;
    int width;     // of every field
    int decimals;  // of every field
    int skip_before_each;
    int skip_after_last;
    bool continuation_after_last;
  };
  const Expected expected[] = {
      {1, 4, 0, 2, 1, true},    // (2x,a4,x,$)
      {1, 10, 4, 2, 0, true},   // (2x,f10.4,$)
      {0, 0, 0, 0, 0, false},   // ()
      {1, 8, 3, 0, 0, true},    // (f8.3,$)
      {1, 10, 5, 2, 0, true},   // (2x,f10.5,$)
      {7, 10, 4, 1, 0, false},  // (7(x,f10.4)): the group unrolled
  };
  static_assert(std::size(kProgramLayouts) == std::size(expected));
  for (size_t i = 0; i < std::size(kProgramLayouts); ++i) {
    const LayoutPlan& plan = kProgramLayouts[i].plan();
    const Expected& want = expected[i];
    const std::string_view layout = kProgramLayouts[i].text();
    ASSERT_EQ(plan.field_count, want.fields) << layout;
    for (int f = 0; f < plan.field_count; ++f) {
      EXPECT_EQ(plan.fields[f].width, want.width) << layout << " field " << f;
      EXPECT_EQ(plan.fields[f].decimals, want.decimals) << layout << " field " << f;
      EXPECT_EQ(plan.stretches[f].skip, want.skip_before_each) << layout << " field " << f;
      EXPECT_FALSE(plan.stretches[f].continuation) << layout << " field " << f;
    }
    EXPECT_EQ(plan.stretches[plan.field_count].skip, want.skip_after_last) << layout;
    EXPECT_EQ(plan.stretches[plan.field_count].continuation, want.continuation_after_last)
        << layout;
  }
}

}  // namespace
}  // namespace quelvar
