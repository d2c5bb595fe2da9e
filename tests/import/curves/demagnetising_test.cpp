// The demagnetising factors of the shapes, checked by what must hold of any body (the three
// factors of a prism sum to 1, a cube's and a sphere's are 1/3, a thin plate's 1 and a long rod's
// 0 along it), and the correction of the readings' fields.
#include "import/curves/demagnetising.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

namespace quelvar::importer {
namespace {

// A sample whose moment is linear in the internal field, M = chi(T) mu0 H_int (chi = T / 100
// A m^2 kg^-1 T^-1), swept at applied fields 1 T to 5 T: mu0 H_int = mu0 H / (1 + c chi) with
// c = mu0 N rho. The cubic across the fields is exact on it, so each corrected point is chi b at
// its internal field b; by default the curves stand at the applied fields every temperature's
// internal fields reach around (1 T to 4 T here: 5 T internal is not reached).
TEST(Demagnetising, SweepsStandAtInternalFieldsInterpolatedAcrossTheFields) {
  const double density = 7900.0, factor = 0.3;
  const double c = kVacuumPermeability * factor * density;  // T per A m^2 kg^-1
  const double mass = 0.0125;                               // g: moments in emu
  const auto sweeps = [&](double unknown_error_at) {
    std::vector<Curve> curves;
    for (const double applied : {5.0, 1.0, 2.0, 3.0, 4.0}) {  // any order
      Curve curve;
      curve.field = applied * 1e4;
      for (const double t : {300.0, 302.0, 301.0}) {  // any order
        const double chi = t / 100.0;
        const double m = chi * applied / (1.0 + c * chi);
        const double error = applied == unknown_error_at && t == 301.0
                                 ? std::numeric_limits<double>::quiet_NaN()
                                 : 0.01 * mass;
        curve.points.push_back({t, m * mass, error, curve.field, 1, ErrorKind::measured, 0.0});
      }
      curves.push_back(std::move(curve));
    }
    return curves;
  };
  DemagnetisingRequest request;
  request.factor = factor;
  request.density = density;
  std::vector<Curve> curves = sweeps(0.0);
  const DemagnetisingCorrection done = demagnetise_sweeps(curves, mass, request, {});
  ASSERT_EQ(curves.size(), 4u);
  EXPECT_NEAR(done.largest, c * 3.02 * 5.0 / (1.0 + c * 3.02), 1e-12);
  EXPECT_EQ(done.largest_temperature, 302.0);
  for (std::size_t k = 0; k < 4; ++k) {
    const double b = 1.0 + static_cast<double>(k);
    EXPECT_EQ(curves[k].field, b * 1e4);
    ASSERT_EQ(curves[k].points.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const CurvePoint& p = curves[k].points[i];
      EXPECT_EQ(p.temperature, 300.0 + static_cast<double>(i));
      EXPECT_NEAR(p.moment / mass, p.temperature / 100.0 * b, 1e-9) << b << " T";
      EXPECT_GT(p.moment_error, 0.0);
      EXPECT_LT(p.moment_error, 4 * 0.01 * mass);
    }
  }
  // The internal fields chosen: 2.5 T between the sweeps, exact too; an unknown error of a sweep
  // that takes part leaves the point's error unknown.
  curves = sweeps(3.0);
  demagnetise_sweeps(curves, mass, request, {2.5});
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_NEAR(curves[0].points[1].moment / mass, 3.01 * 2.5, 1e-9);
  EXPECT_TRUE(std::isnan(curves[0].points[1].moment_error));
  EXPECT_FALSE(std::isnan(curves[0].points[0].moment_error));

  curves = sweeps(0.0);
  const auto beyond =
      testing::refusal_of([&] { demagnetise_sweeps(curves, mass, request, {0.5}); });
  EXPECT_EQ(beyond.status, 1);
  EXPECT_NE(beyond.message.find("the internal field 0.5 T lies beyond the sweeps' internal fields"),
            std::string::npos)
      << beyond.message;
}

}  // namespace
}  // namespace quelvar::importer
