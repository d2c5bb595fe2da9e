/*
 * Turns a --demag factor or a --shape text into the demagnetising factor N and moves fields from
 * applied to internal values by subtracting mu0 N rho M. shape_factor gives 1/3 for a sphere, a
 * closed form for a box and a numerical integral for a cylinder. correct_fields lowers each
 * reading's field in place. demagnetise_sweeps handles fixed-field sweeps instead: it sorts them
 * by field and, at each shared temperature, builds a column of interpolated moments and internal
 * fields across the curves. It then replaces the curves with new ones at chosen internal fields by
 * four-point Lagrange interpolation. Both return a DemagnetisingCorrection, which
 * demagnetising_text puts into words.
 */
#include "import/curves/demagnetising.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "import/exports/quantities.h"
#include "import/failure.h"

namespace quelvar::importer {
namespace {

// The magnetometric factor of a prism 2a x 2b x 2c along the side 2c: the energy of the
// uniformly charged faces normal to it, in closed form.
double prism_factor(double a, double b, double c) {
  // a, b and c are half-sides, and every term is a ratio of lengths, so only the proportions
  // matter and the millimetres need no conversion.
  const double abc = std::sqrt(a * a + b * b + c * c);
  const double ab = std::sqrt(a * a + b * b), bc = std::sqrt(b * b + c * c),
               ac = std::sqrt(a * a + c * c);
  const double pi_n =
      (b * b - c * c) / (2 * b * c) * std::log((abc - a) / (abc + a)) +
      (a * a - c * c) / (2 * a * c) * std::log((abc - b) / (abc + b)) +
      b / (2 * c) * std::log((ab + a) / (ab - a)) + a / (2 * c) * std::log((ab + b) / (ab - b)) +
      c / (2 * a) * std::log((bc - b) / (bc + b)) + c / (2 * b) * std::log((ac - a) / (ac + a)) +
      2 * std::atan(a * b / (c * abc)) + (a * a * a + b * b * b - 2 * c * c * c) / (3 * a * b * c) +
      (a * a + b * b - 2 * c * c) / (3 * a * b * c) * abc + c / (a * b) * (ac + bc) -
      (std::pow(ab, 3) + std::pow(bc, 3) + std::pow(ac, 3)) / (3 * a * b * c);
  return pi_n / std::numbers::pi;
}

// The cylinder's axial factor: (2R/L) * integral of J1(x)^2 (1 - exp(-x L/R)) / x^2, by
// Simpson's rule in steps of 0.02 to x = 400 and the tail, where J1^2 averages 1/(pi x), beyond.
double cylinder_factor(double diameter, double length) {
  // ratio is L/R, so the 2/ratio in the return is 2R/L: D = 2 mm and L = 4 mm give ratio 4 and a
  // prefactor of 0.5.
  const double ratio = length / (diameter / 2);
  const auto integrand = [ratio](double x) {
    // The general form would divide 0 by 0 at x = 0, so the series is used there, and it gives
    // exactly 0 at the origin.
    if (x < 1e-6) return ratio * x / 4;  // J1(x) ~ x/2, 1 - exp(-r x) ~ r x
    const double j1 = std::cyl_bessel_j(1.0, x);
    // -expm1 gives 1 - exp(-x ratio) without cancellation when x ratio is small.
    return j1 * j1 * -std::expm1(-x * ratio) / (x * x);
  };
  constexpr double kEnd = 400.0;
  // Simpson's rule needs an even number of steps: 20000 steps of h = 0.02, the ends taken once,
  // odd k weighted 4 and even k weighted 2.
  constexpr int kSteps = 20000;
  const double h = kEnd / kSteps;
  double sum = integrand(0.0) + integrand(kEnd);
  for (int k = 1; k < kSteps; ++k) sum += (k % 2 ? 4.0 : 2.0) * integrand(k * h);
  // Beyond x = 400, J1^2 is taken as 1/(pi x) and 1 - exp as 1, so the tail is the integral of
  // 1/(pi x^3) from 400, which is 1/(2 pi 400^2).
  const double tail = 1.0 / (2 * std::numbers::pi * kEnd * kEnd);
  return 2.0 / ratio * (sum * h / 3.0 + tail);
}

// The numbers after "name:" separated by commas, each positive.
std::vector<double> sides(std::string_view shape, std::string_view list, std::size_t count,
                          std::string_view wanted) {
  std::vector<double> values;
  std::size_t start = 0;
  for (;;) {
    // With no comma left, comma is npos and comma - start exceeds the rest, so substr runs to the
    // end.
    const std::size_t comma = list.find(',', start);
    const std::optional<double> value = parse_number(list.substr(start, comma - start));
    // The negated test also rejects NaN. Stopping early leaves too few values, so "2,0,3" keeps
    // only {2} and fails the count below, as does "1,2,3,4" with one value too many.
    if (!value || !(*value > 0.0)) break;
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (values.size() != count) {
    fail_usage(fmt::format("--shape {}: give {} in mm, each above 0", shape, wanted));
  }
  return values;
}

}  // namespace

double shape_factor(std::string_view shape) {
  // Prefixes are matched on the trimmed text, while messages quote the shape as given.
  const std::string_view text = trim(shape);
  if (text == "sphere") return 1.0 / 3.0;
  if (text.substr(0, 4) == "box:") {
    const std::vector<double> s = sides(shape, text.substr(4), 3, "box:A,B,C, the field along A");
    // The sides are halved into half-sides, and A, the side along the field, goes in as c:
    // box:4,2,2 calls prism_factor(1, 1, 2).
    return prism_factor(s[1] / 2, s[2] / 2, s[0] / 2);
  }
  if (text.substr(0, 9) == "cylinder:") {
    const std::vector<double> s = sides(
        shape, text.substr(9), 2, "cylinder:D,L, the diameter and the length along the field");
    return cylinder_factor(s[0], s[1]);
  }
  fail_usage(fmt::format(
      "--shape {}: choose sphere, box:A,B,C (mm, the field along A) or cylinder:D,L (mm, the "
      "field along the axis)",
      shape));
}

DemagnetisingCorrection correct_fields(std::vector<Reading>& readings, double divisor,
                                       const DemagnetisingRequest& request) {
  DemagnetisingCorrection done;
  // A given --demag factor wins, and the shape is parsed only when no factor is given.
  done.factor = request.factor ? *request.factor : shape_factor(request.shape);
  done.source = request.factor ? std::string("--demag") : fmt::format("--shape {}", request.shape);
  done.density = request.density;
  for (Reading& reading : readings) {
    const double moment = reading.moment / divisor;  // A m^2 kg^-1
    // For example, N = 1/3, rho = 7900 and M = 100 give about 0.331 T, so 3309 Oe come off the
    // field.
    const double correction = kVacuumPermeability * done.factor * done.density * moment;  // T
    // Keeps the signed correction of largest magnitude, the first one on ties; if every correction
    // is zero, all three fields stay 0.
    if (std::fabs(correction) > std::fabs(done.largest)) {
      done.largest = correction;
      done.largest_temperature = reading.temperature;
      // This is the applied field, recorded before the subtraction below, in tesla.
      done.largest_field = reading.field * 1e-4;
    }
    // Converts tesla back to oersted: 1 T = 1e4 Oe.
    reading.field -= correction * 1e4;
  }
  return done;
}

namespace {

// y at x on the points (t, y) of a curve sorted by t, straight between them; x within them.
double straight_at(const std::vector<double>& t, const std::vector<double>& y, double x) {
  const auto above = std::upper_bound(t.begin(), t.end(), x);
  if (above == t.begin()) return y.front();
  if (above == t.end()) return y.back();
  // For example, t {10, 20}, y {1, 3} and x = 15 give k = 1, w = 0.5 and a result of 2. Outside
  // the points, the end value is held.
  const std::size_t k = static_cast<std::size_t>(above - t.begin());
  // At a point, its own value: an unknown error of the next point does not take part.
  if (x == t[k - 1]) return y[k - 1];
  const double w = (x - t[k - 1]) / (t[k] - t[k - 1]);
  return y[k - 1] + w * (y[k] - y[k - 1]);
}

}  // namespace

DemagnetisingCorrection demagnetise_sweeps(std::vector<Curve>& curves, double divisor,
                                           const DemagnetisingRequest& request,
                                           const std::vector<double>& internal_tesla) {
  // Every interpolation takes exactly four curves; with fewer, n - kLeastDemagnetisedSweepFields
  // below would wrap around.
  if (curves.size() < kLeastDemagnetisedSweepFields) {
    fail_usage(fmt::format(
        "--demag and --shape on sweeps interpolate across the fields at each temperature, which "
        "needs at least {} fields; the export has {}: measure more fields, or isotherms",
        kLeastDemagnetisedSweepFields, curves.size()));
  }
  for (const Curve& curve : curves) {
    if (curve.direction != curves.front().direction) {
      fail_usage(
          "--demag and --shape on sweeps interpolate across the fields of one direction; pick "
          "it with --direction");
    }
  }
  // Sorting the caller's curves by applied field puts the lowest-field curve first, whose
  // temperatures become the columns', and lets each column's internal fields be checked as
  // increasing.
  std::sort(curves.begin(), curves.end(),
            [](const Curve& a, const Curve& b) { return a.field < b.field; });
  DemagnetisingCorrection done;
  done.factor = request.factor ? *request.factor : shape_factor(request.shape);
  done.source = request.factor ? std::string("--demag") : fmt::format("--shape {}", request.shape);
  done.density = request.density;
  const double per_tesla = kVacuumPermeability * done.factor * done.density;  // T per A m^2 kg^-1

  // Each curve sorted by temperature, moments per mass.
  struct Sorted {
    std::vector<double> t, m, error;
  };
  std::vector<Sorted> sorted(curves.size());
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
  for (std::size_t c = 0; c < curves.size(); ++c) {
    std::vector<CurvePoint> points = curves[c].points;
    // The stable sort keeps read order among equal temperatures, and the skip keeps the first
    // point at each, so t strictly increases as straight_at's upper_bound needs.
    std::stable_sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) {
      return a.temperature < b.temperature;
    });
    for (const CurvePoint& p : points) {
      if (!sorted[c].t.empty() && !(p.temperature > sorted[c].t.back())) continue;
      sorted[c].t.push_back(p.temperature);
      sorted[c].m.push_back(p.moment / divisor);
      sorted[c].error.push_back(p.moment_error / divisor);
    }
    low = std::max(low, sorted[c].t.front());
    high = std::min(high, sorted[c].t.back());
  }
  // Also fails when the curves share only a single temperature.
  if (!(high > low)) fail_data("the sweeps share no temperatures to correct the field across");

  // At each temperature: every curve's moment, error and internal field (tesla).
  struct Column {
    double t = 0.0;
    std::vector<double> internal, m, error;
  };
  std::vector<Column> columns;
  // Only temperatures inside the common range are used, so no curve's moment is extrapolated.
  for (const double t : sorted.front().t) {
    if (t < low || t > high) continue;
    Column column{t, {}, {}, {}};
    for (std::size_t c = 0; c < curves.size(); ++c) {
      const double m = straight_at(sorted[c].t, sorted[c].m, t);
      const double correction = per_tesla * m;
      if (std::fabs(correction) > std::fabs(done.largest)) {
        done.largest = correction;
        done.largest_temperature = t;
        done.largest_field = curves[c].field * 1e-4;
      }
      column.internal.push_back(curves[c].field * 1e-4 - correction);
      column.m.push_back(m);
      column.error.push_back(straight_at(sorted[c].t, sorted[c].error, t));
      // Strictly increasing internal fields are what the upper_bound and the Lagrange denominators
      // below need; equal ones would divide by zero.
      if (column.internal.size() > 1 &&
          !(column.internal.back() > column.internal[column.internal.size() - 2])) {
        fail_data(fmt::format(
            "at {:g} K the internal field of the {:g} Oe sweep is not above the one below it: "
            "the moments cannot be those of one sample of that shape and density",
            t, curves[c].field));
      }
    }
    columns.push_back(std::move(column));
  }

  // The internal fields every temperature reaches around.
  double floor = -std::numeric_limits<double>::infinity();
  double ceiling = std::numeric_limits<double>::infinity();
  for (const Column& column : columns) {
    // floor is the highest of the lowest internal fields and ceiling the lowest of the highest, so
    // every column reaches from floor to ceiling.
    floor = std::max(floor, column.internal.front());
    ceiling = std::min(ceiling, column.internal.back());
  }
  std::vector<double> targets = internal_tesla;
  if (targets.empty()) {
    for (const Curve& curve : curves) {
      const double tesla = curve.field * 1e-4;
      // For example, with applied fields of 1 to 5 T, if the 5 T curve's internal field is 4.7 T
      // at some temperature, the ceiling is at most 4.7 T and 5 T is dropped.
      if (tesla >= floor && tesla <= ceiling) targets.push_back(tesla);
    }
    if (targets.empty()) {
      fail_data(fmt::format(
          "no applied field of the sweeps lies within the internal fields that every "
          "temperature reaches ({:.4g} T to {:.4g} T); choose internal fields there with --fields",
          floor, ceiling));
    }
  }
  // Default targets already lie in range, so only fields given with --fields can fail here.
  for (const double b : targets) {
    if (b < floor || b > ceiling) {
      fail_data(fmt::format(
          "the internal field {:g} T lies beyond the sweeps' internal fields at some temperature "
          "(every temperature reaches {:.4g} T to {:.4g} T): the moment is not extrapolated; "
          "choose internal fields there with --fields",
          b, floor, ceiling));
    }
  }

  std::vector<Curve> corrected;
  for (const double b : targets) {
    Curve curve;
    curve.field = b * 1e4;
    curve.direction = curves.front().direction;
    for (const Curve& source : curves) {
      // Each new curve draws on every source curve, so it takes all their rows.
      curve.sources.insert(curve.sources.end(), source.sources.begin(), source.sources.end());
    }
    for (const Column& column : columns) {
      // The four curves around b (fewer fields below or above: the first or last four).
      const std::size_t n = column.internal.size();
      const std::size_t above = static_cast<std::size_t>(
          std::upper_bound(column.internal.begin(), column.internal.end(), b) -
          column.internal.begin());
      // Takes two internal fields at or below b and two above it, clamped to the last four. For
      // example, with internal fields {0.5, 1.5, 2.5, 3.5, 4.5, 5.5} and b = 4.8, above = 5 and
      // first = min(3, 2) = 2.
      std::size_t first = above >= 2 ? above - 2 : 0;
      first = std::min(first, n - kLeastDemagnetisedSweepFields);
      double moment = 0.0, variance = 0.0;
      for (std::size_t k = first; k < first + kLeastDemagnetisedSweepFields; ++k) {
        double weight = 1.0;
        for (std::size_t j = first; j < first + kLeastDemagnetisedSweepFields; ++j) {
          if (j != k) {
            // This is the Lagrange basis weight of node k over the four chosen internal fields.
            weight *= (b - column.internal[j]) / (column.internal[k] - column.internal[j]);
          }
        }
        moment += weight * column.m[k];
        // When b equals a node, that node's weight is 1 and the others are exactly 0. Skipping
        // zero weights keeps a NaN error of an unused curve out of the variance, since 0 x NaN is
        // NaN.
        if (weight != 0.0) variance += weight * weight * column.error[k] * column.error[k];
      }
      // Multiplying by divisor returns the moment and error to the export's units. The point
      // counts as one raw point, takes the lowest-field curve's first error kind and has nothing
      // smoothed away.
      curve.points.push_back({column.t, moment * divisor, std::sqrt(variance) * divisor,
                              curve.field, 1, curves.front().points.front().error_kind, 0.0});
    }
    corrected.push_back(std::move(curve));
  }
  // The caller's curves are replaced, one for each target, so their number can change.
  curves = std::move(corrected);
  return done;
}

std::string demagnetising_text(const std::optional<DemagnetisingCorrection>& correction) {
  if (!correction) return "none (the internal field is the applied one)";
  return fmt::format(
      "N = {:.6g} ({}), density {:g} kg/m3, largest correction {:.4g} T (at {:g} K, {:.4g} T "
      "applied)",
      correction->factor, correction->source, correction->density, correction->largest,
      correction->largest_temperature, correction->largest_field);
}

}  // namespace quelvar::importer
