#include "import/curves/demagnetising.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "import/exports/quantities.h"
#include "import/failure.h"

namespace quelvar::importer {
namespace {

// The magnetometric factor of a prism 2a x 2b x 2c along the side 2c: the energy of the
// uniformly charged faces normal to it, in closed form.
double prism_factor(double a, double b, double c) {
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
  const double ratio = length / (diameter / 2);
  const auto integrand = [ratio](double x) {
    if (x < 1e-6) return ratio * x / 4;  // J1(x) ~ x/2, 1 - exp(-r x) ~ r x
    const double j1 = std::cyl_bessel_j(1.0, x);
    return j1 * j1 * -std::expm1(-x * ratio) / (x * x);
  };
  constexpr double kEnd = 400.0;
  constexpr int kSteps = 20000;
  const double h = kEnd / kSteps;
  double sum = integrand(0.0) + integrand(kEnd);
  for (int k = 1; k < kSteps; ++k) sum += (k % 2 ? 4.0 : 2.0) * integrand(k * h);
  const double tail = 1.0 / (2 * std::numbers::pi * kEnd * kEnd);
  return 2.0 / ratio * (sum * h / 3.0 + tail);
}

// The numbers after "name:" separated by commas, each positive.
std::vector<double> sides(std::string_view shape, std::string_view list, std::size_t count,
                          std::string_view wanted) {
  std::vector<double> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::optional<double> value = parse_number(list.substr(start, comma - start));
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
  const std::string_view text = trim(shape);
  if (text == "sphere") return 1.0 / 3.0;
  if (text.substr(0, 4) == "box:") {
    const std::vector<double> s = sides(shape, text.substr(4), 3, "box:A,B,C, the field along A");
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

double density_option(std::string_view text) {
  const std::string_view value = trim(text);
  for (const auto& [unit, scale] :
       {std::pair<std::string_view, double>{"g/cm3", 1000.0}, {"kg/m3", 1.0}}) {
    if (value.size() > unit.size() && value.substr(value.size() - unit.size()) == unit) {
      const std::optional<double> number =
          parse_number(value.substr(0, value.size() - unit.size()));
      if (number && *number > 0.0 && std::isfinite(*number * scale)) return *number * scale;
    }
  }
  fail_usage(fmt::format(
      "--density {}: give the sample's density with its unit, as in 7.9g/cm3 or 7900kg/m3", text));
}

DemagnetisingCorrection correct_fields(std::vector<Reading>& readings, double divisor,
                                       const DemagnetisingRequest& request) {
  DemagnetisingCorrection done;
  done.factor = request.factor ? *request.factor : shape_factor(request.shape);
  done.source = request.factor ? std::string("--demag") : fmt::format("--shape {}", request.shape);
  done.density = request.density;
  for (Reading& reading : readings) {
    const double moment = reading.moment / divisor;  // A m^2 kg^-1
    const double correction = kVacuumPermeability * done.factor * done.density * moment;  // T
    if (std::fabs(correction) > std::fabs(done.largest)) {
      done.largest = correction;
      done.largest_temperature = reading.temperature;
      done.largest_field = reading.field * 1e-4;
    }
    reading.field -= correction * 1e4;
  }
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
