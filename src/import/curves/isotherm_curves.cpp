#include "import/curves/isotherm_curves.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "import/curves/sweep_grouping.h"
#include "import/failure.h"

namespace quelvar::importer {
namespace {

constexpr double kDefaultFieldStep = 5000.0;  // Oe: 0.5 T

}  // namespace

std::vector<Isotherm> split_into_isotherms(const std::vector<Reading>& readings) {
  std::vector<Isotherm> isotherms;
  size_t i = 0;
  while (i < readings.size()) {
    double sum = readings[i].temperature;
    size_t count = 1;
    size_t j = i + 1;
    double lowest_field = readings[i].field, highest_field = readings[i].field;
    // Isotherms closer than the tolerance are told apart by the field: back at the lowest field
    // after rising, a quarter of the tolerance away from the mean, a reading starts the next one.
    const auto starts_next = [&](const Reading& r, double mean) {
      return std::fabs(r.temperature - mean) > 0.25 * kIsothermTolerance &&
             highest_field - lowest_field > field_tolerance(highest_field) &&
             r.field <= lowest_field + field_tolerance(lowest_field);
    };
    while (j < readings.size() && readings[j].file == readings[i].file &&
           std::fabs(readings[j].temperature - sum / static_cast<double>(count)) <=
               kIsothermTolerance &&
           !starts_next(readings[j], sum / static_cast<double>(count))) {
      sum += readings[j].temperature;
      lowest_field = std::min(lowest_field, readings[j].field);
      highest_field = std::max(highest_field, readings[j].field);
      ++count;
      ++j;
    }
    Isotherm isotherm;
    isotherm.file = readings[i].file;
    isotherm.begin = i;
    isotherm.end = j;
    // The branch starts at the first reading at the lowest field, jitter allowed: a descending
    // branch back to zero must not win by a fraction of an oersted.
    double minimum = readings[i].field;
    for (size_t k = i; k < j; ++k) minimum = std::min(minimum, readings[k].field);
    size_t lowest = i;
    while (readings[lowest].field > minimum + field_tolerance(minimum)) ++lowest;
    double highest = readings[lowest].field;
    double temperature_sum = 0.0;
    for (size_t k = lowest; k < j; ++k) {
      const double field = readings[k].field;
      if (highest - field > field_tolerance(highest)) break;
      if (k == lowest || field > readings[isotherm.branch.back()].field) {
        isotherm.branch.push_back(k);
        temperature_sum += readings[k].temperature;
        highest = std::max(highest, field);
      }
    }
    isotherm.temperature = temperature_sum / static_cast<double>(isotherm.branch.size());
    isotherms.push_back(std::move(isotherm));
    i = j;
  }
  return isotherms;
}

std::vector<Curve> curves_from_isotherms(const std::vector<Reading>& readings,
                                         const std::vector<Isotherm>& isotherms,
                                         std::vector<double> fields_tesla,
                                         const std::vector<std::string>& file_names) {
  const auto place = [&](const Isotherm& iso) {
    return place_of(CurveSource{iso.file, readings[iso.begin].line, readings[iso.end - 1].line},
                    file_names);
  };
  if (isotherms.empty()) fail_data("no readings to make isotherms of");
  for (const Isotherm& iso : isotherms) {
    if (iso.branch.size() < 2) {
      fail_data(
          fmt::format("{}: the isotherm at {:.2f} K has a single reading on its rising "
                      "branch; if the file holds M(T) sweeps, leave out --isotherms",
                      place(iso), iso.temperature));
    }
  }
  double reached = std::numeric_limits<double>::infinity();
  const Isotherm* shortest = nullptr;
  for (const Isotherm& iso : isotherms) {
    const double top = readings[iso.branch.back()].field;
    if (top < reached) {
      reached = top;
      shortest = &iso;
    }
  }
  if (fields_tesla.empty()) {
    // 0.5 T steps up to the highest field every isotherm reaches (within the field tolerance).
    for (double field = kDefaultFieldStep; field - field_tolerance(field) <= reached;
         field += kDefaultFieldStep) {
      // Stops at once: an isotherm reaching an absurd field must not make millions of fields.
      if (fields_tesla.size() == kMostCurves) {
        fail_usage(
            fmt::format("the isotherms reach {:g} Oe: fields every 0.5 T up to there would make "
                        "more than {} curves; choose the fields with --fields",
                        reached, kMostCurves));
      }
      fields_tesla.push_back(field * 1e-4);
    }
    if (fields_tesla.empty()) {
      fail_data(fmt::format(
          "{}: the isotherm at {:.2f} K reaches only {:g} Oe, below the first default field of "
          "0.5 T; if the file holds M(T) sweeps, leave out --isotherms, else choose the fields "
          "with --fields",
          place(*shortest), shortest->temperature, reached));
    }
  }
  if (fields_tesla.size() > kMostCurves) {
    fail_usage(
        fmt::format("{} fields asked for, but a run holds at most {} curves; choose fewer "
                    "with --fields",
                    fields_tesla.size(), kMostCurves));
  }

  std::vector<Curve> curves;
  for (double tesla : fields_tesla) {
    const double wanted = tesla * 1e4;
    Curve curve;
    curve.field = wanted;
    curve.direction = Direction::isotherms;
    for (const Isotherm& iso : isotherms) {
      const Reading& first = readings[iso.branch.front()];
      const Reading& last = readings[iso.branch.back()];
      double moment = 0.0, error = 0.0;
      if (wanted >= last.field) {
        if (wanted - last.field > field_tolerance(wanted)) {
          fail_data(
              fmt::format("{}: the isotherm at {:.2f} K reaches only {:g} Oe, not {:g} T; "
                          "choose lower fields with --fields",
                          place(iso), iso.temperature, last.field, tesla));
        }
        moment = last.moment;
        error = last.moment_error;
      } else if (wanted <= first.field) {
        if (first.field - wanted > field_tolerance(wanted)) {
          fail_data(
              fmt::format("{}: the isotherm at {:.2f} K starts at {:g} Oe, above {:g} T; "
                          "choose higher fields with --fields",
                          place(iso), iso.temperature, first.field, tesla));
        }
        moment = first.moment;
        error = first.moment_error;
      } else {
        size_t k = 1;
        while (readings[iso.branch[k]].field < wanted) ++k;
        const Reading& below = readings[iso.branch[k - 1]];
        const Reading& above = readings[iso.branch[k]];
        const double weight = (wanted - below.field) / (above.field - below.field);
        moment = below.moment + weight * (above.moment - below.moment);
        // A reading without an error (none, or 0) that takes part leaves the result without one.
        const auto unknown = [](const Reading& r) { return !(r.moment_error > 0.0); };
        error =
            (weight < 1.0 && unknown(below)) || (weight > 0.0 && unknown(above))
                ? std::numeric_limits<double>::quiet_NaN()
                : std::sqrt((1 - weight) * (1 - weight) * below.moment_error * below.moment_error +
                            weight * weight * above.moment_error * above.moment_error);
      }
      curve.points.push_back({iso.temperature, moment, error, wanted, 1});
      curve.sources.push_back({iso.file, readings[iso.begin].line, readings[iso.end - 1].line});
    }
    curves.push_back(std::move(curve));
  }
  std::sort(curves.begin(), curves.end(),
            [](const Curve& a, const Curve& b) { return a.field < b.field; });
  return curves;
}

std::vector<IsothermReading> isotherm_readings(const std::vector<Reading>& readings,
                                               const std::vector<Isotherm>& isotherms,
                                               const std::vector<double>& applied_oersted,
                                               double divisor) {
  std::vector<IsothermReading> kept;
  for (const Isotherm& iso : isotherms) {
    for (const std::size_t i : iso.branch) {
      kept.push_back({iso.temperature, applied_oersted[i] * 1e-4, readings[i].field * 1e-4,
                      readings[i].moment / divisor});
    }
  }
  return kept;
}

}  // namespace quelvar::importer
