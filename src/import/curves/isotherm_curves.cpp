/*
 * Turns a run of M(H) readings into M(T) curves. split_into_isotherms first cuts the readings into
 * isotherms, runs of one file at one temperature, each with a rising and a falling branch of
 * reading indices. measured_isotherm_fields and thinned_evenly pick the fields when the user gives
 * none. curves_from_isotherms then reads each isotherm's rising branch at each field, giving one
 * point per isotherm to every curve. isotherm_readings lists a chosen branch for output. Every
 * function takes the same readings vector, and each isotherm's indices point into it.
 */
#include "import/curves/isotherm_curves.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "import/curves/sweep_grouping.h"
#include "import/failure.h"

namespace quelvar::importer {
std::vector<double> measured_isotherm_fields(const std::vector<Reading>& readings,
                                             const std::vector<Isotherm>& isotherms) {
  if (isotherms.empty()) return {};
  // reached is the lowest top field of any rising branch; a field above it, by more than the
  // tolerance, is not on every isotherm.
  double reached = std::numeric_limits<double>::infinity();
  // The candidate fields come from the isotherm with the fewest rising readings, as that one
  // bounds which fields all of them share.
  const Isotherm* fewest = &isotherms.front();
  for (const Isotherm& iso : isotherms) {
    reached = std::min(reached, readings[iso.branch.back()].field);
    if (iso.branch.size() < fewest->branch.size()) fewest = &iso;
  }
  std::vector<double> fields;
  for (std::size_t index : fewest->branch) {
    const double field = readings[index].field;
    // Fields at zero, within tolerance, are skipped.
    if (field <= field_tolerance(0.0) || field - field_tolerance(field) > reached) continue;
    double sum = 0.0;
    std::size_t count = 0;
    for (const Isotherm& iso : isotherms) {
      // Only the first reading of each branch within tolerance of the field counts, so each
      // isotherm adds at most one reading to the mean.
      for (std::size_t k : iso.branch) {
        if (std::fabs(readings[k].field - field) <= field_tolerance(field)) {
          sum += readings[k].field;
          ++count;
          break;
        }
      }
    }
    const double mean = std::round(sum / static_cast<double>(count));
    // The mean is rounded to a whole oersted. A mean not above the last one kept is dropped, so
    // the list rises strictly without duplicates.
    if (fields.empty() || mean > fields.back()) fields.push_back(mean);
  }
  return fields;
}

// Keeps `most` fields spread by index, always with the first and the last. With 10 fields and most
// 4, the positions round(i*9/3) are 0, 3, 6 and 9.
std::vector<double> thinned_evenly(const std::vector<double>& fields, std::size_t most) {
  // With fewer than two kept, the division by most - 1 would fail, so the input is returned whole.
  if (fields.size() <= most || most < 2) return fields;
  std::vector<double> kept;
  for (std::size_t i = 0; i < most; ++i) {
    const std::size_t position = static_cast<std::size_t>(
        std::llround(static_cast<double>(i) * static_cast<double>(fields.size() - 1) /
                     static_cast<double>(most - 1)));
    kept.push_back(fields[position]);
  }
  return kept;
}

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
    // The group grows while readings stay in the same file and within kIsothermTolerance of the
    // running mean temperature. A reading that the field shows to start the next isotherm ends it.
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
    // The rising branch begins at the first reading within tolerance of the group's lowest field,
    // not at the exact minimum.
    for (size_t k = i; k < j; ++k) minimum = std::min(minimum, readings[k].field);
    size_t lowest = i;
    while (readings[lowest].field > minimum + field_tolerance(minimum)) ++lowest;
    double highest = readings[lowest].field;
    double temperature_sum = 0.0;
    for (size_t k = lowest; k < j; ++k) {
      const double field = readings[k].field;
      // A drop of more than the tolerance below the highest field so far ends the rising branch.
      // Smaller dips are passed over, and the readings in them are not taken.
      if (highest - field > field_tolerance(highest)) break;
      // Only readings strictly above the previous branch reading are taken, so branch fields rise
      // strictly. The interpolation in curves_from_isotherms relies on that.
      if (k == lowest || field > readings[isotherm.branch.back()].field) {
        isotherm.branch.push_back(k);
        temperature_sum += readings[k].temperature;
        highest = std::max(highest, field);
      }
    }
    // The isotherm's temperature is the mean over its rising branch only, not over the whole
    // group.
    isotherm.temperature = temperature_sum / static_cast<double>(isotherm.branch.size());
    // The way back down, from the top reading on (after it, not before: a reading at the top
    // field measured before it belongs to neither branch).
    const std::size_t top = isotherm.branch.back();
    double lowest_back = readings[top].field;
    for (size_t k = top; k < j; ++k) {
      const double field = readings[k].field;
      // The falling branch mirrors the rising one: it ends at a rise of more than the tolerance,
      // and its fields fall strictly.
      if (field - lowest_back > field_tolerance(lowest_back)) break;
      if (k == top || field < readings[isotherm.falling.back()].field) {
        isotherm.falling.push_back(k);
        lowest_back = std::min(lowest_back, field);
      }
    }
    isotherms.push_back(std::move(isotherm));
    i = j;
  }
  return isotherms;
}

std::vector<Curve> curves_from_isotherms(const std::vector<Reading>& readings,
                                         const std::vector<Isotherm>& isotherms,
                                         std::vector<double> fields_tesla,
                                         const std::vector<std::string>& file_names,
                                         IsothermPlan* plan) {
  const auto place = [&](const Isotherm& iso) {
    return place_of(CurveSource{iso.file, readings[iso.begin].line, readings[iso.end - 1].line},
                    file_names);
  };
  if (isotherms.empty()) fail_data("no readings to make isotherms of");
  for (const Isotherm& iso : isotherms) {
    // Interpolation needs two readings on the rising branch.
    if (iso.branch.size() < 2) {
      fail_data(
          fmt::format("{}: the isotherm at {:.2f} K has a single reading on its rising "
                      "branch; if the file holds M(T) sweeps, leave out --isotherms",
                      place(iso), iso.temperature));
    }
  }
  // The isotherm with the lowest top field is kept only to be named if no shared field is found.
  double reached = std::numeric_limits<double>::infinity();
  const Isotherm* shortest = nullptr;
  for (const Isotherm& iso : isotherms) {
    const double top = readings[iso.branch.back()].field;
    if (top < reached) {
      reached = top;
      shortest = &iso;
    }
  }
  *plan = IsothermPlan{};
  plan->isotherms = isotherms.size();
  std::vector<double> temperatures;
  for (const Isotherm& iso : isotherms) temperatures.push_back(iso.temperature);
  std::sort(temperatures.begin(), temperatures.end());
  plan->lowest = temperatures.front();
  plan->highest = temperatures.back();
  if (temperatures.size() > 1) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < temperatures.size(); ++i) {
      gaps.push_back(temperatures[i] - temperatures[i - 1]);
    }
    std::sort(gaps.begin(), gaps.end());
    plan->narrowest_gap = gaps.front();
    plan->widest_gap = gaps.back();
    // Upper median: with gaps 1, 2, 3 and 4 K it is gaps[2] = 3 K.
    plan->median_gap = gaps[gaps.size() / 2];
  }
  plan->fields_given = !fields_tesla.empty();
  if (fields_tesla.empty()) {
    // Every field the isotherms were measured at, thinned evenly to what a run holds.
    const std::vector<double> measured = measured_isotherm_fields(readings, isotherms);
    plan->measured_fields = measured.size();
    for (double oersted : thinned_evenly(measured, kMostCurves)) {
      // Measured fields are in oersted and kept in tesla: 1 T = 1e4 Oe.
      fields_tesla.push_back(oersted * 1e-4);
    }
    if (fields_tesla.empty()) {
      fail_data(fmt::format(
          "{}: the isotherm at {:.2f} K reaches only {:g} Oe and has no reading above zero field "
          "that every isotherm shares; if the file holds M(T) sweeps, leave out --isotherms, else "
          "choose the fields with --fields",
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
      // A field at or above the branch top is accepted if it lies within tolerance, and the top
      // reading is used as it stands, without extrapolation.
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
        // Here first.field < wanted < last.field, so k starting at 1 always stops inside the
        // branch at the first reading at or above the wanted field.
        size_t k = 1;
        while (readings[iso.branch[k]].field < wanted) ++k;
        const Reading& below = readings[iso.branch[k - 1]];
        const Reading& above = readings[iso.branch[k]];
        // For example, below at 1000 Oe, above at 2000 Oe and wanted 1500 Oe give weight 0.5.
        const double weight = (wanted - below.field) / (above.field - below.field);
        moment = below.moment + weight * (above.moment - below.moment);
        // A reading without an error (none, or 0) that takes part leaves the result without one.
        const auto unknown = [](const Reading& r) { return !(r.moment_error > 0.0); };
        // Errors add in quadrature with the linear weights: at weight 0.5 the result is
        // sqrt(0.25*σb² + 0.25*σa²). A reading with weight zero cannot make it NaN.
        error =
            (weight < 1.0 && unknown(below)) || (weight > 0.0 && unknown(above))
                ? std::numeric_limits<double>::quiet_NaN()
                : std::sqrt((1 - weight) * (1 - weight) * below.moment_error * below.moment_error +
                            weight * weight * above.moment_error * above.moment_error);
      }
      // Each point takes the isotherm's mean temperature, so a curve has one point per isotherm.
      curve.points.push_back({iso.temperature, moment, error, wanted, 1});
      curve.sources.push_back({iso.file, readings[iso.begin].line, readings[iso.end - 1].line});
    }
    curves.push_back(std::move(curve));
  }
  // Curves come out in increasing field, whatever order --fields gave.
  std::sort(curves.begin(), curves.end(),
            [](const Curve& a, const Curve& b) { return a.field < b.field; });
  return curves;
}

std::vector<IsothermReading> isotherm_readings(const std::vector<Reading>& readings,
                                               const std::vector<Isotherm>& isotherms,
                                               const std::vector<double>& applied_oersted,
                                               double divisor, IsothermBranch branch) {
  std::vector<IsothermReading> kept;
  for (const Isotherm& iso : isotherms) {
    const auto keep = [&](std::size_t i) {
      // Both fields go out in tesla, the applied one from applied_oersted and the measured one
      // from the reading. The moment is divided by divisor.
      kept.push_back({iso.temperature, applied_oersted[i] * 1e-4, readings[i].field * 1e-4,
                      readings[i].moment / divisor});
    };
    if (branch == IsothermBranch::rising) {
      for (const std::size_t i : iso.branch) keep(i);
    } else if (iso.falling.size() >= 2) {
      // The falling branch is stored in falling field, so walking it in reverse lists it in rising
      // field.
      for (auto i = iso.falling.rbegin(); i != iso.falling.rend(); ++i) keep(*i);
    }
  }
  return kept;
}

}  // namespace quelvar::importer
