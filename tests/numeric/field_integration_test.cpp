#include "numeric/field_integration.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "support/capture.h"

namespace quelvar {
namespace {

using testing::capture_run;

std::unique_ptr<RunState> fields(std::initializer_list<float> field_values,
                                 std::initializer_list<float> slopes, float divisor,
                                 float grid = 300.0f) {
  auto state = std::make_unique<RunState>();
  int c = 0;
  for (float f : field_values) state->field_value(++c) = f;
  state->curve_count = c;
  c = 0;
  for (float s : slopes) state->slope_at(++c) = s;
  state->divisor = divisor;
  state->grid_count = 1;
  state->grid_temp(1) = grid;
  state->check_temp = 305.0f;
  return state;
}

TEST(IntegrateStep, RectangleThenCumulativeTrapezoids) {
  auto state = fields({1.0f, 2.0f}, {-2.0f, -4.0f}, 2.0f);
  capture_run(
      [&] {
        integrate_step(*state, 1, 1);
        integrate_step(*state, 1, 2);
      },
      false);
  EXPECT_EQ(state->entropy(1, 1), -1.0f);
  EXPECT_EQ(state->entropy(1, 2), -2.5f);
}

TEST(IntegrateStep, UnevenAndDecreasingFieldsAreUsedAsRead) {
  auto state = fields({2.0f, 1.0f, 4.0f}, {1.0f, 3.0f, 5.0f}, 1.0f);
  capture_run(
      [&] {
        for (int c = 1; c <= 3; ++c) integrate_step(*state, 1, c);
      },
      false);
  EXPECT_EQ(state->entropy(1, 1), 2.0f);
  EXPECT_EQ(state->entropy(1, 2), 2.0f + (-1.0f) * 4.0f * 0.5f);  // 0
  EXPECT_EQ(state->entropy(1, 3), 0.0f + 3.0f * 8.0f * 0.5f);     // 12
}

// Fields 0.1, 0.3, 0.7, slopes -2.7, -1.5, -0.7, divisor 0.7, none exact in binary. In double from
// the stored singles (f = 0.10000000149011612, 0.30000001192092896, 0.699999988079071;
// s = -2.700000047683716, -1.5, -0.699999988079071; divisor 0.699999988079071):
//   entropy(1) = s1 * f1 / d = -0.38571429252624512...  -> single 0xBEC57C58
//   entropy(2) = (f2 - f1) * (s1 + s2) * 0.5 / d + entropy(1), the stored entropy(1)
//              = -0.98571431636810303...                -> single 0xBF7C57C6
//   entropy(3) = (f3 - f2) * (s2 + s3) * 0.5 / d + entropy(2) = -1.6142857074737549 -> 0xBFCEA0EA
// Evaluating in single precision rounds s1 * f1 first and stores 0xBEC57C59 for entropy(1);
// adding the unrounded double of the previous total (a running double sum) stores 0xBF7C57C7 for
// entropy(2).
TEST(IntegrateStep, DoubleEvaluationOfStoredSinglesInTheWrittenOrder) {
  auto state = fields({0.1f, 0.3f, 0.7f}, {-2.7f, -1.5f, -0.7f}, 0.7f);
  capture_run(
      [&] {
        for (int c = 1; c <= 3; ++c) integrate_step(*state, 1, c);
      },
      false);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(state->entropy(1, 1)), 0xBEC57C58u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(state->entropy(1, 2)), 0xBF7C57C6u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(state->entropy(1, 3)), 0xBFCEA0EAu);
}

TEST(IntegrateStep, TinyResultUnderflowsSilently) {
  auto state = fields({1e-30f}, {-1e-30f}, 1.0f);
  auto run = capture_run([&] { integrate_step(*state, 1, 1); }, false);
  EXPECT_FALSE(run.ended);
  EXPECT_EQ(state->entropy(1, 1), 0.0f);
  EXPECT_TRUE(std::signbit(state->entropy(1, 1)));
}

TEST(IntegrateStep, ZeroDivisorStops) {
  struct Case {
    float field, slope;
    const char* report;
  } cases[] = {
      {1.0f, -2.0f, "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n"},
      {1.0f, 0.0f, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n"},
      {0.0f, -2.0f, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n"},
  };
  for (const Case& c : cases) {
    auto state = fields({c.field}, {c.slope}, 0.0f);
    auto run = capture_run([&] { integrate_step(*state, 1, 1); }, false);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error, c.report);
  }
}

TEST(CheckIntegral, TrapezoidWithUniformStepLeavesOutTheFirstStretch) {
  // Slopes -1, -2, -3 at fields 1, 2, 3: ((-6) - (-4)/2) * (3/3) = -4, divided by 2.
  auto state = fields({1.0f, 2.0f, 3.0f}, {-1.0f, -2.0f, -3.0f}, 2.0f, 305.0f);
  auto run = capture_run([&] { check_integral(*state, 1); });
  EXPECT_EQ(state->check_sum, -4.0f);
  EXPECT_EQ(run.output,
            " Derivadas interpoladas a      305.000000 K\r\n"
            "     305.000000        1.000000       -1.000000\r\n"
            "     305.000000        2.000000       -2.000000\r\n"
            "     305.000000        3.000000       -3.000000\r\n"
            " Integral:       -2.000000");
}

// Three curves at the same field 3 with slopes -1, -1000, -1 and divisor 1e-36: the entropies stay
// in range (-1 * 3 / 1e-36 = -3e36, and the later stretches are 0 wide), but the check sum is
// (-1002 - (-1 + -1) / 2) * (3 / 3) = -1001 and -1001 / 1e-36 = -1.001e39 overflows the single
// the log line takes: the run stops with M6104 after the slope lines and before " Integral:".
TEST(CheckIntegral, QuotientThatOverflowsStopsTheRunBeforeTheIntegralLine) {
  auto state = fields({3.0f, 3.0f, 3.0f}, {-1.0f, -1000.0f, -1.0f}, 1e-36f, 305.0f);
  auto run = capture_run([&] {
    for (int c = 1; c <= 3; ++c) integrate_step(*state, 1, c);
    check_integral(*state, 1);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error, "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
  EXPECT_FLOAT_EQ(state->entropy(1, 3), -3e36f);
  EXPECT_EQ(state->check_sum, -1001.0f);
  EXPECT_NE(run.output.find("     305.000000        3.000000       -1.000000\r\n"),
            std::string::npos);
  EXPECT_EQ(run.output.find(" Integral:"), std::string::npos) << run.output;
}

TEST(CheckIntegral, OnlyTemperaturesStrictlyInsideTheWindow) {
  const struct {
    float grid;
    bool logged;
  } cases[] = {{304.5f, false}, {304.51f, true}, {305.0f, true},
               {305.49f, true}, {305.5f, false}, {300.0f, false}};
  for (const auto& c : cases) {
    auto state = fields({1.0f}, {-1.0f}, 1.0f, c.grid);
    auto run = capture_run([&] { check_integral(*state, 1); });
    EXPECT_EQ(!run.output.empty(), c.logged) << c.grid;
  }
}

}  // namespace
}  // namespace quelvar
