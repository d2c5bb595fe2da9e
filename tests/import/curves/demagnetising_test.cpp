// The demagnetising factors of the shapes, checked by what must hold of any body (the three
// factors of a prism sum to 1, a cube's and a sphere's are 1/3, a thin plate's 1 and a long rod's
// 0 along it), and the correction of the readings' fields.
#include "import/curves/demagnetising.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "import/import_testing.h"

namespace quelvar::importer {
namespace {

using testing::refusal_of;

TEST(Demagnetising, FactorsOfTheShapes) {
  EXPECT_DOUBLE_EQ(shape_factor("sphere"), 1.0 / 3.0);
  EXPECT_NEAR(shape_factor("box:2,2,2"), 1.0 / 3.0, 1e-12);
  // The sum rule, for a prism of three different sides.
  const double sum =
      shape_factor("box:2,3,5") + shape_factor("box:3,5,2") + shape_factor("box:5,2,3");
  EXPECT_NEAR(sum, 1.0, 1e-12);
  // Along the shortest side the largest factor.
  EXPECT_GT(shape_factor("box:2,3,5"), shape_factor("box:3,5,2"));
  EXPECT_GT(shape_factor("box:0.01,10,10"), 0.99);  // a thin plate, field across it
  EXPECT_LT(shape_factor("box:100,1,1"), 0.01);     // a long rod, field along it
  // Square prism 1 x 1 x 2 along its long side: 2 N_x + N_z = 1 and the two across are equal.
  EXPECT_NEAR(2 * shape_factor("box:1,1,2") + shape_factor("box:2,1,1"), 1.0, 1e-12);
  // Cylinders: a thin disc tends to 1, a long rod to (D/L) 4/(3 pi), and L = D is 0.3116.
  EXPECT_GT(shape_factor("cylinder:10,0.01"), 0.99);
  EXPECT_NEAR(shape_factor("cylinder:1,200") / (4.0 / (3.0 * std::numbers::pi) / 200), 1.0, 0.02);
  EXPECT_NEAR(shape_factor("cylinder:3,3"), 0.3116, 2e-4);
  // A cylinder and the prism around it are close at L = D (the prism's factor is the cube's).
  EXPECT_NEAR(shape_factor("cylinder:3,3"), 1.0 / 3.0, 0.03);
}

TEST(Demagnetising, OptionsAreRefusedWithWhatIsWanted) {
  EXPECT_DOUBLE_EQ(density_option("7.9g/cm3"), 7900.0);
  EXPECT_DOUBLE_EQ(density_option("7900kg/m3"), 7900.0);
  for (const char* text : {"7.9", "0g/cm3", "-1kg/m3", "g/cm3", "7.9 g/cc"}) {
    const auto refusal = refusal_of([&] { density_option(text); });
    EXPECT_EQ(refusal.status, 2) << text;
    EXPECT_NE(refusal.message.find("7.9g/cm3 or 7900kg/m3"), std::string::npos) << text;
  }
  for (const char* text : {"cube", "box:1,2", "box:1,2,0", "cylinder:1", "cylinder:1,x"}) {
    const auto refusal = refusal_of([&] { shape_factor(text); });
    EXPECT_EQ(refusal.status, 2) << text;
    EXPECT_NE(refusal.message.find(std::string("--shape ") + text), std::string::npos) << text;
  }
}

// mu0 H_int = mu0 H - mu0 N rho M, the moment per mass being the reading's over the mass.
TEST(Demagnetising, ReadingsStandAtTheirInternalField) {
  std::vector<Reading> readings = {
      {300, 10000, 1.25, 0, 0, 1}, {300, 20000, 2.5, 0, 0, 2}, {300, 20000, -0.5, 0, 0, 3}};
  const DemagnetisingCorrection done =
      correct_fields(readings, 0.0125, {std::nullopt, "sphere", 7900});
  const double per_tesla = kVacuumPermeability / 3.0 * 7900;  // T per A m^2 kg^-1
  EXPECT_NEAR(readings[0].field, 10000 - 1e4 * per_tesla * 100, 1e-9);
  EXPECT_NEAR(readings[1].field, 20000 - 1e4 * per_tesla * 200, 1e-9);
  EXPECT_NEAR(readings[2].field, 20000 + 1e4 * per_tesla * 40, 1e-9);
  EXPECT_NEAR(done.largest, per_tesla * 200, 1e-12);
  EXPECT_EQ(done.largest_field, 2.0);
  EXPECT_EQ(done.source, "--shape sphere");
  EXPECT_NE(demagnetising_text(done).find("N = 0.333333 (--shape sphere), density 7900 kg/m3"),
            std::string::npos);
}

}  // namespace
}  // namespace quelvar::importer
