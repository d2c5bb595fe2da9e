#include "runtime/float_environment.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>

#include "support/capture.h"

namespace quelvar {
namespace {

using testing::capture_run;

const char kDivideByZero[] =
    "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n";
const char kInvalid[] = "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";
const char kOverflow[] = "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n";

TEST(CheckedDivide, StopsOnAZeroDenominatorOrAQuotientBeyondTheDoubles) {
  const struct {
    const char* what;
    double numerator, denominator;
    const char* report;
  } cases[] = {
      {"nonzero over zero", 1.0, 0.0, kDivideByZero},
      {"a negative zero denominator is zero too", -3.0, -0.0, kDivideByZero},
      {"zero over zero", 0.0, 0.0, kInvalid},
      {"NaN over zero", std::nan(""), 0.0, kInvalid},
      {"a quotient beyond the largest double", 1e300, 1e-300, kOverflow},
  };
  for (const auto& c : cases) {
    auto run = capture_run([&] { checked_divide(c.numerator, c.denominator); }, false);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.error, c.report) << c.what;
  }
}

TEST(CheckedDivide, QuotientIsRoundedToDoubleNotToSingle) {
  // 1/3 = 0.010101...b: the double is 0x1.5555555555555p-2, the single would be 0x1.555556p-2.
  double q = 0;
  auto run = capture_run([&] { q = checked_divide(1.0, 3.0); }, false);
  EXPECT_FALSE(run.ended);
  EXPECT_EQ(q, 0x1.5555555555555p-2);
}

TEST(StoreSingle, RoundsToNearestEvenAndStopsOnOverflowOrNaN) {
  // 3.4028235677973366e38 is the midpoint between FLT_MAX and 2^128: it rounds up, so it overflows.
  const double midpoint = 3.4028235677973366e38;
  const struct {
    const char* what;
    double value;
    std::uint32_t bits;  // of the stored single, when stored
    const char* report;  // "" when stored
  } cases[] = {
      {"the overflow midpoint", midpoint, 0, kOverflow},
      {"the negative overflow midpoint", -midpoint, 0, kOverflow},
      {"NaN", std::nan(""), 0, kInvalid},
      {"the largest single", 3.4028235e38, 0x7F7FFFFFu, ""},
      {"just below the midpoint", std::nextafter(midpoint, 0.0), 0x7F7FFFFFu, ""},
      {"a tiny product underflows silently to +0", 1e-30 * 1e-30, 0x00000000u, ""},
      {"and a negative one to -0", -1e-30 * 1e-30, 0x80000000u, ""},
      {"the smallest subnormal is kept", 1.401298464324817e-45, 0x00000001u, ""},
      // 1 + 2^-24 lies halfway between 1 and the next single; the even neighbour is 1.
      {"a tie goes to the even neighbour below", 1.0 + 0x1p-24, 0x3F800000u, ""},
      {"a tie goes to the even neighbour above", 1.0 + 3 * 0x1p-24, 0x3F800002u, ""},
  };
  for (const auto& c : cases) {
    float stored = -1.0f;
    auto run = capture_run([&] { stored = store_single(c.value); }, false);
    EXPECT_EQ(run.error, c.report) << c.what;
    if (*c.report != '\0') {
      EXPECT_EQ(run.status, 1) << c.what;
    } else {
      EXPECT_FALSE(run.ended) << c.what;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(stored), c.bits) << c.what;
    }
  }
}

TEST(InitFloatEnvironment, StoredValuesRoundToNearestWhateverModeWasLeftBefore) {
  // 1 + 2^-24 is a tie and 1 + 2^-25 lies below it: to nearest both store 1; rounding upward, as
  // another mode left in place would, gives the next single up.
  const int previous = std::fegetround();
  std::fesetround(FE_UPWARD);
  init_float_environment();
  float tie = 0, below = 0;
  capture_run(
      [&] {
        tie = store_single(1.0 + 0x1p-24);
        below = store_single(1.0 + 0x1p-25);
      },
      false);
  std::fesetround(previous);
  EXPECT_EQ(tie, 1.0f);
  EXPECT_EQ(below, 1.0f);
}

}  // namespace
}  // namespace quelvar
