/*
 * Computes axis ranges, tick positions and tick labels as data for the plots. Linear axes use
 * nice_step, a step of 1, 2 or 5 times a power of ten near a sixth of the range, in
 * linear_axis_ticks, padded_axis and tick_label alike, so the ticks, the ends of a padded axis and
 * each label's decimals agree. Logarithmic axes get an unlabelled tick at every digit of each
 * decade and labels from the sparsest digit set whose gaps are small enough, both listed by
 * log_values. log_axis_around sets a logarithmic range from data, and the title functions give
 * titles the figures share.
 */
#include "report/plots/plot_axes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace quelvar::report {
namespace {

constexpr double kTickCount = 6;  // about this many intervals between ticks on a linear axis

// A step of 1, 2 or 5 times a power of ten giving about `wanted` intervals over the range: the
// nearest by ratio, so that 126 K over 6 intervals steps by 20 K (6 labels), not by 50 K (2).
double nice_step(double range, double wanted) {
  // A positive range is assumed; padded_axis widens a flat range before it calls this. Candidates
  // are compared by the size of the log of their ratio to raw; starting with `power` covers the
  // factor 1.
  const double raw = range / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double best = power;
  for (const double factor : {2.0, 5.0, 10.0}) {
    if (std::abs(std::log(factor * power / raw)) < std::abs(std::log(best / raw))) {
      best = factor * power;
    }
  }
  return best;
}

// The values digit x 10^power inside [low, high] for every digit of `digits`, in increasing order.
// Negative powers divide by the exact power of ten, so that 0.15 is the double nearest 0.15.
std::vector<double> log_values(double low, double high, std::span<const double> digits) {
  std::vector<double> values;
  // The first and last decades come from the floors of the logarithms, so low must be positive.
  const int first = static_cast<int>(std::floor(std::log10(low)));
  const int last = static_cast<int>(std::floor(std::log10(high)));
  for (int power = first; power <= last; ++power) {
    for (const double digit : digits) {
      const double value =
          power < 0 ? digit / std::pow(10.0, -power) : digit * std::pow(10.0, power);
      // The relative tolerance lets an end that is itself such a value still count as inside when
      // pow leaves it a last bit off.
      if (value >= low * (1 - 1e-12) && value <= high * (1 + 1e-12)) values.push_back(value);
    }
  }
  return values;
}

}  // namespace

std::vector<AxisTick> linear_axis_ticks(double low, double high) {
  std::vector<AxisTick> ticks;
  const double step = nice_step(high - low, kTickCount);
  // k runs over the integer multiples of the step inside the range. The 1e-9 tolerances keep an
  // end that lies on the grid: for low = 0.3 and step 0.1, 0.3 / 0.1 is 2.9999999999999996, and
  // ceil after subtracting 1e-9 still gives 3.
  for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; k += 1) {
    ticks.push_back({k * step, true});
  }
  return ticks;
}

std::vector<AxisTick> log_axis_ticks(double low, double high) {
  static constexpr double kOne[] = {1};
  static constexpr double kOneTwoFive[] = {1, 2, 5};
  static constexpr double kMost[] = {1, 1.5, 2, 3, 4, 5, 6, 8};
  static constexpr double kEvery[] = {1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 7, 8, 9};
  static constexpr double kDigits[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::span<const double> label_sets[] = {kOne, kOneTwoFive, kMost, kEvery};
  // The axis length in decades is the yardstick for both gap tests.
  const double length = std::log10(high / low);
  std::vector<double> labels;
  for (const std::span<const double> digits : label_sets) {
    labels = log_values(low, high, digits);
    if (labels.empty()) continue;
    // For 0.4 to 6.25 the length is 1.194. The set {1} gives only 1, whose end gap of 0.796
    // exceeds 0.239. {1, 2, 5} gives 0.5, 1, 2, 5, with end gaps of 0.097 and a largest inner gap
    // of 0.398 under 0.537, so the loop stops there. When no set passes, labels keeps the densest
    // set's values.
    double end_gap = std::max(std::log10(labels.front() / low), std::log10(high / labels.back()));
    double inner_gap = 0;
    for (std::size_t i = 1; i < labels.size(); ++i) {
      inner_gap = std::max(inner_gap, std::log10(labels[i] / labels[i - 1]));
    }
    if (end_gap <= 0.2 * length && inner_gap <= 0.45 * length) break;
  }
  std::vector<AxisTick> ticks;
  // Every digit 1 to 9 of each decade gets an unlabelled tick; a label on one of them marks it as
  // labelled, and a label between digits (1.5, 1.2, 2.5) is added as a tick of its own. The final
  // sort puts those in order.
  for (const double value : log_values(low, high, kDigits)) ticks.push_back({value, false});
  for (const double label : labels) {
    const auto same = std::find_if(ticks.begin(), ticks.end(), [label](const AxisTick& tick) {
      // The match is relative, because values computed through pow may differ in their last bits.
      return std::abs(tick.value - label) <= 1e-12 * label;
    });
    if (same != ticks.end()) {
      same->labelled = true;
    } else {
      ticks.push_back({label, true});
    }
  }
  std::sort(ticks.begin(), ticks.end(),
            [](const AxisTick& a, const AxisTick& b) { return a.value < b.value; });
  return ticks;
}

std::vector<AxisTick> axis_ticks(const Axis& axis) {
  return axis.logarithmic ? log_axis_ticks(axis.low, axis.high)
                          : linear_axis_ticks(axis.low, axis.high);
}

std::string tick_label(const Axis& axis, double value) {
  if (axis.logarithmic) return fmt::format("{:g}", value);
  const double step = nice_step(axis.high - axis.low, kTickCount);
  // Decimals follow the step: 0.2 gives ceil(0.699) = 1, 0.05 gives 2, 20 gives 0. The 1e-9 keeps
  // a step that is an exact power of ten, such as 0.1, from gaining a decimal through rounding in
  // log10.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  // A tiny residue near zero is set to 0 so that it is not printed as "-0.0".
  if (std::abs(value) < step * 1e-9) value = 0;
  std::string text = fmt::format("{:.{}f}", value, std::max(decimals, 0));
  if (!text.empty() && text.front() == '-') text = "\u2212" + text.substr(1);
  return text;
}

// A linear range around [low, high] ending on tick steps; a flat range is widened.
Axis padded_axis(double low, double high, RichText title) {
  // This is also true when high is below low. For low = high = 50 the spread is 5, giving 45 to
  // 55; the step is 2, so the axis runs from 44 to 56.
  if (!(high > low)) {
    const double spread = std::max(std::abs(low) * 0.1, 1.0);
    low -= spread;
    high += spread;
  }
  const double step = nice_step(high - low, kTickCount);
  return {std::floor(low / step) * step, std::ceil(high / step) * step, false, std::move(title)};
}

Axis log_axis_around(const std::vector<double>& values, RichText title) {
  // `values` must be non-empty and positive.
  double low = *std::min_element(values.begin(), values.end()) / 1.25;
  double high = *std::max_element(values.begin(), values.end()) * 1.25;
  // For values 2 and 3 the range is 1.6 to 3.75, a ratio of 2.34. It is widened by sqrt(3 / 2.34)
  // = 1.131 each way, to 1.414 to 4.243, a ratio of exactly 3.
  if (high / low < 3) {
    const double widen = std::sqrt(3 / (high / low));
    low /= widen;
    high *= widen;
  }
  return {low, high, true, std::move(title)};
}

RichText field_axis_title() { return {{"\u03bc", false}, {"0", true}, {"H (T)", false}}; }

RichText peak_entropy_title() {
  return {{"peak \u2212\u0394S", false}, {"M", true}, {" (J kg\u207b\u00b9 K\u207b\u00b9)", false}};
}

std::string field_label(double field) { return fmt::format("0\u2013{:g} T", field); }

}  // namespace quelvar::report
