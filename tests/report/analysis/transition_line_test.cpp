// The fit of T_t(B): its slope's standard error covers what a quadratic misses where T_t(B) bends
// more (a cubic line), and stays the fit's own where a quadratic holds it.
#include "report/analysis/transition_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace quelvar::report {
namespace {

std::vector<FieldJump> jumps_along(const std::vector<double>& fields,
                                   const std::function<double(double)>& t_t, double sigma) {
  std::vector<FieldJump> jumps;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    companion::MomentJump jump;
    jump.temperature = t_t(fields[k]);
    jump.temperature_sigma = sigma;
    jump.dm = 10.0;
    jumps.push_back({k, fields[k], jump});
  }
  return jumps;
}

TEST(TransitionLine, SlopeSigmaCoversWhatTheQuadraticMisses) {
  const std::vector<double> fields{0.1, 0.2, 0.3, 0.5, 0.75, 1, 1.5, 2, 2.5, 3};
  const struct {
    const char* what;
    std::function<double(double)> t_t, slope;
    bool quadratic_holds;
  } cases[] = {
      {"quadratic", [](double b) { return 300.0 + 5.0 * b - 0.3 * b * b; },
       [](double b) { return 5.0 - 0.6 * b; }, true},
      {"cubic", [](double b) { return 300.0 + 5.0 * b - 0.3 * b * b + 0.15 * b * b * b; },
       [](double b) { return 5.0 - 0.6 * b + 0.45 * b * b; }, false},
  };
  for (const auto& c : cases) {
    const TransitionLine line(jumps_along(fields, c.t_t, 0.01));
    double worst_error = 0.0;
    for (double b : fields) {
      const double error = std::fabs(line.slope(b) - c.slope(b));
      worst_error = std::max(worst_error, error / c.slope(b));
      EXPECT_LE(error, 2.0 * line.slope_sigma(b)) << c.what << " " << b;
      if (c.quadratic_holds) {
        EXPECT_LT(line.slope_sigma(b), 0.01 * c.slope(b)) << b;
      }
    }
    // The cubic's bend is one a quadratic does miss, by more than its own noise.
    if (!c.quadratic_holds) {
      EXPECT_GT(worst_error, 0.03) << c.what;
    }
  }
}

}  // namespace
}  // namespace quelvar::report
