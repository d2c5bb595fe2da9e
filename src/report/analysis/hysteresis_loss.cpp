/*
 * Pairs each falling isotherm with the rising one of equal temperature and turns both into
 * branches whose internal field strictly rises. The loop's loss is the falling branch's integral
 * minus the rising one's over the field range both cover. The losses are sorted by temperature and
 * one is kept per temperature. The lowest top field of all loops then picks the table's nearest
 * field. If that field is close enough, has an RC, is not inverse, and its half-maximum width lies
 * inside the loops' temperatures, the mean loss over that width is subtracted from RC. Each
 * refusal adds a reason and returns early, leaving `net` empty.
 */
#include "report/analysis/hysteresis_loss.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "report/analysis/piecewise_curve.h"

namespace quelvar::report {
namespace {

// A branch as M against the internal field, the field strictly rising.
struct Branch {
  std::vector<double> field, moment;
};

// Keeps a reading only when its field is above the last kept one, in the isotherm's own order:
// fields 0, 1, 0.9, 2 keep 0, 1 and 2. The negated comparison also passes over a NaN field.
// Moments follow their fields.
Branch branch_of(const MeasuredIsotherm& isotherm) {
  Branch branch;
  for (std::size_t k = 0; k < isotherm.internal_field.size(); ++k) {
    if (!branch.field.empty() && !(isotherm.internal_field[k] > branch.field.back())) continue;
    branch.field.push_back(isotherm.internal_field[k]);
    branch.moment.push_back(isotherm.moment[k]);
  }
  return branch;
}

}  // namespace

HysteresisResult analyse_hysteresis(const std::vector<MeasuredIsotherm>& rising,
                                    const std::vector<MeasuredIsotherm>& falling,
                                    std::span<const FieldFigures> fields) {
  HysteresisResult result;
  for (const MeasuredIsotherm& down : falling) {
    // Exact equality of temperatures: the falling branch must carry the very value of the rising
    // one. Of several rising branches at one temperature, find_if takes the first.
    const auto up = std::find_if(rising.begin(), rising.end(), [&](const MeasuredIsotherm& i) {
      return i.temperature == down.temperature;
    });
    if (up == rising.end()) {
      result.reasons.push_back(fmt::format(
          "the falling branch at {:g} K has no rising branch at that temperature: no loss",
          down.temperature));
      continue;
    }
    const Branch a = branch_of(*up), b = branch_of(down);
    const double low = std::max(a.field.front(), b.field.front());
    const double high = std::min(a.field.back(), b.field.back());
    // The integral needs two readings per branch and a shared range of positive width; `!(high >
    // low)` also refuses a NaN end.
    if (a.field.size() < 2 || b.field.size() < 2 || !(high > low)) {
      result.reasons.push_back(fmt::format(
          "the branches at {:g} K share no range of internal field: no loss", down.temperature));
      continue;
    }
    const PiecewiseCurve up_curve(a.field, a.moment), down_curve(b.field, b.moment);
    // Falling minus rising is positive when the falling branch lies above the rising one. For
    // example, integrals of 12 J/kg down and 10 J/kg up give a loss of 2 J/kg.
    result.losses.push_back({down.temperature,
                             down_curve.integral(low, high) - up_curve.integral(low, high), low,
                             high});
  }
  // Sorting by temperature makes front() and back() the coolest and warmest loops, and makes `t`
  // rise for the curve built below.
  std::sort(result.losses.begin(), result.losses.end(),
            [](const LoopLoss& x, const LoopLoss& y) { return x.temperature < y.temperature; });
  // Two falling branches at one temperature: the first is kept, as for the rising ones.
  result.losses.erase(std::unique(result.losses.begin(), result.losses.end(),
                                  [](const LoopLoss& x, const LoopLoss& y) {
                                    return x.temperature == y.temperature;
                                  }),
                      result.losses.end());
  if (result.losses.empty()) {
    result.reasons.push_back(
        "no loop of a rising and a falling branch: no net refrigerant capacity");
    return result;
  }

  // The loops' common top, and the table's field nearest it.
  double top = std::numeric_limits<double>::infinity();
  // The lowest top among the loops is the highest field that every loop reached.
  for (const LoopLoss& loop : result.losses) top = std::min(top, loop.field_high);
  const FieldFigures* nearest = nullptr;
  for (const FieldFigures& figures : fields) {
    // With a strict comparison, a tie between two fields keeps the earlier one.
    if (nearest == nullptr || std::fabs(figures.field - top) < std::fabs(nearest->field - top)) {
      nearest = &figures;
    }
  }
  // For example, a top of 2.0 T with a share of 0.02 allows fields within 0.04 T: 1.97 T passes
  // and 2.05 T does not. With no fields at all, `nearest` stays null and this branch is taken.
  if (nearest == nullptr || std::fabs(nearest->field - top) > kLoopFieldShare * top) {
    result.reasons.push_back(fmt::format(
        "no net refrigerant capacity: the loops reach {:.4g} T (internal) and the table has no "
        "field within {:g} % of it (the loss of a loop to another field is not measured)",
        top, kLoopFieldShare * 100));
    return result;
  }
  if (!nearest->rc || nearest->inverse) {
    result.reasons.push_back(
        fmt::format("no net refrigerant capacity at {:g} T: {}", nearest->field,
                    nearest->inverse ? "the entropy change is inverse there"
                                     : "RC is not available there (see the field's reasons)"));
    return result;
  }
  const double t_left = *nearest->t_left, t_right = *nearest->t_right;
  // The width must lie inside the loops' temperatures, so the mean loss is never taken beyond the
  // first or last loop.
  if (t_left < result.losses.front().temperature || t_right > result.losses.back().temperature) {
    result.reasons.push_back(fmt::format(
        "no net refrigerant capacity at {:g} T: the loops cover {:g} K to {:g} K, not the whole "
        "width {:g} K to {:g} K",
        nearest->field, result.losses.front().temperature, result.losses.back().temperature, t_left,
        t_right));
    return result;
  }
  NetRefrigerantCapacity net;
  net.field = nearest->field;
  net.rc = *nearest->rc;
  net.t_left = t_left;
  net.t_right = t_right;
  // Loops on both sides of a width of positive size: at least two.
  std::vector<double> t, loss;
  for (const LoopLoss& loop : result.losses) {
    t.push_back(loop.temperature);
    loss.push_back(loop.loss);
  }
  // The mean is the integral over the width divided by its length. A loss of a constant 3 J/kg
  // gives a mean of 3, so an RC of 200 J/kg leaves a net of 197.
  net.mean_loss = PiecewiseCurve(t, loss).integral(t_left, t_right) / (t_right - t_left);
  net.net = net.rc - net.mean_loss;
  result.net = net;
  return result;
}

}  // namespace quelvar::report
