// T_t(B), the transition temperature of a first-order jump as a smooth function of field: the
// least-squares fit through the jumps that quelvar-import found, which the Clausius-Clapeyron
// entropy, the marks of the cells that are no result and the jump-counted entropy change all stand
// on.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "companion/transitions_file.h"

namespace quelvar::report {

// A jump of the moment at one field of the table.
struct FieldJump {
  std::size_t column = 0;
  double field = 0.0;
  companion::MomentJump jump;
};

// -dS of the jump at one field by Clausius-Clapeyron: dm (A m^2 kg^-1, below minus above) times
// dB/dT_t (T/K), in J kg^-1 K^-1; sigma from dM's and the fit's.
struct ClausiusClapeyron {
  double t_transition = 0.0;
  double dm = 0.0;
  double db_dt = 0.0;
  double ds = 0.0;
  std::optional<double> sigma;
};

// The least-squares polynomial T_t(B) of degree 1 or 2 through the jumps (a quadratic over four
// fields or more, a straight line over two or three), weighted by 1/sigma^2 of T_t (alike when
// they are alike), in B - mean B; its covariance scaled up by the residuals' reduced chi-square
// when they scatter more than their sigmas say. Needs at least two jumps at different fields, in
// increasing field.
//
// The slope's standard error also holds what the degree misses where T_t(B) bends more than a
// quadratic (toward a critical field, or at the ends of a wide range): with one field more than a
// cubic needs, the cubic is fitted too, and the part of the two slopes' difference that the
// cubic's own larger noise does not explain, (s3 - s2)^2 - (var s3 - var s2), counts in the
// variance where positive.
class TransitionLine {
 public:
  explicit TransitionLine(const std::vector<FieldJump>& jumps);

  // The fit, its slope dT_t/dB and that slope's standard error.
  double at(double field) const;
  double slope(double field) const;
  double slope_sigma(double field) const;

  // T_t(B) over every field: the fit between the lowest and the highest field with a jump, beyond
  // them straight along its slope at that end (zero field included); and that slope.
  double along(double field) const;
  double slope_along(double field) const;
  double lowest_field() const { return lowest_; }
  double highest_field() const { return highest_; }

 private:
  // A weighted polynomial of `terms` coefficients in B - centre.
  struct Polynomial {
    std::size_t terms = 2;
    std::array<double, 4> coefficients{};
    std::array<std::array<double, 4>, 4> covariance{};
    double value(double u) const;
    double slope(double u) const;
    double slope_variance(double u) const;
  };
  static Polynomial fit(const std::vector<FieldJump>& jumps, std::size_t terms, double centre);

  double lowest_ = 0.0, highest_ = 0.0;
  double centre_ = 0.0;
  Polynomial line_;
  std::optional<Polynomial> cubic_;  // with five fields or more: the check of the degree
};

// Clausius-Clapeyron at `jump` on `line`: empty where the slope is 0 (no value), else the value,
// whose ds is not positive (and sigma empty) where T_t(B) moves against the jump's sense.
std::optional<ClausiusClapeyron> clausius_clapeyron_at(const TransitionLine& line,
                                                       const FieldJump& jump);

}  // namespace quelvar::report
