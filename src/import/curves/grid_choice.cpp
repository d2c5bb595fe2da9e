#include "import/curves/grid_choice.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "companion/run_files.h"
#include "import/curves/bin_placement.h"
#include "import/curves/binning.h"
#include "import/exports/quantities.h"
#include "import/failure.h"

namespace quelvar::importer {
namespace {

// A grid of these ends and step, its temperatures not yet built.
Grid grid_of(float start, float step, float end, bool from_user) {
  Grid grid;
  grid.start = start;
  grid.step = step;
  grid.end = end;
  grid.from_user = from_user;
  return grid;
}

// The points written are in increasing temperature; the points read in the sweep's order.
float first_temperature(const Curve& c, GridBasis basis) {
  if (basis == GridBasis::points_written) return static_cast<float>(c.written.front().temperature);
  double lowest = c.points.front().temperature;
  for (const CurvePoint& p : c.points) lowest = std::min(lowest, p.temperature);
  return static_cast<float>(lowest);
}
float last_temperature(const Curve& c, GridBasis basis) {
  if (basis == GridBasis::points_written) return static_cast<float>(c.written.back().temperature);
  double highest = c.points.front().temperature;
  for (const CurvePoint& p : c.points) highest = std::max(highest, p.temperature);
  return static_cast<float>(highest);
}
// Points at distinct single-precision temperatures (those written are distinct by construction).
size_t point_count(const Curve& c, GridBasis basis) {
  if (basis == GridBasis::points_written) return c.written.size();
  std::vector<float> temperatures;
  for (const CurvePoint& p : c.points) temperatures.push_back(static_cast<float>(p.temperature));
  std::sort(temperatures.begin(), temperatures.end());
  return static_cast<size_t>(std::unique(temperatures.begin(), temperatures.end()) -
                             temperatures.begin());
}

std::string curve_label(const Curve& c, GridBasis basis) {
  return fmt::format("{} ({:g} Oe, {}, {:g} K to {:g} K)", c.file_name, c.field,
                     direction_name(c.direction), first_temperature(c, basis),
                     last_temperature(c, basis));
}

// The points of a curve that the grid must lie within, in increasing temperature.
std::vector<CurvePoint> sorted_points(const Curve& c, GridBasis basis) {
  std::vector<CurvePoint> points = basis == GridBasis::points_written ? c.written : c.points;
  sort_by_temperature(points);
  return points;
}

// The median spacing of the curves' distinct (single-precision) temperatures.
double median_spacing(const std::vector<Curve>& curves, GridBasis basis) {
  std::vector<double> gaps;
  for (const Curve& c : curves) {
    const std::vector<CurvePoint> points = sorted_points(c, basis);
    for (size_t i = 1; i < points.size(); ++i) {
      if (static_cast<float>(points[i].temperature) !=
          static_cast<float>(points[i - 1].temperature)) {
        gaps.push_back(points[i].temperature - points[i - 1].temperature);
      }
    }
  }
  if (gaps.empty()) return 0.0;
  const auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
  std::nth_element(gaps.begin(), middle, gaps.end());
  return *middle;
}

// A curve's points joined by straight lines: the moment at a temperature, and its mean over an
// interval (from the running integral), within the points' range.
class JoinedPoints {
 public:
  explicit JoinedPoints(const std::vector<CurvePoint>& sorted) {
    for (const CurvePoint& p : merge_equal_temperatures(sorted)) {
      if (!temperatures_.empty()) {
        integral_.push_back(integral_.back() + (p.temperature - temperatures_.back()) *
                                                   (p.moment + moments_.back()) / 2);
      } else {
        integral_.push_back(0.0);
      }
      temperatures_.push_back(p.temperature);
      moments_.push_back(p.moment);
    }
  }
  bool holds(double low, double high) const {
    return temperatures_.size() >= 2 && temperatures_.front() <= low &&
           high <= temperatures_.back();
  }
  double moment(double t) const {
    const size_t i = segment(t);
    const double w = (t - temperatures_[i]) / (temperatures_[i + 1] - temperatures_[i]);
    return moments_[i] * (1 - w) + moments_[i + 1] * w;
  }
  // The points' scatter between two temperatures: the standard deviation of white noise that
  // would give their departures from the cubic through each point's two neighbours on either
  // side (which a smooth curve, bends and all, follows closely, and steps or noise do not), each
  // departure divided by its own noise factor sqrt(1 + the sum of the cubic's weights squared);
  // the median's, so that one outlier does not set it. Over the whole curve when fewer than five
  // points there have both neighbours.
  double scatter(double low, double high) const {
    std::vector<double> departures;
    for (int pass = 0; pass < 2 && departures.size() < 5; ++pass) {
      departures.clear();
      const auto first = pass == 0
                             ? std::lower_bound(temperatures_.begin(), temperatures_.end(), low)
                             : temperatures_.begin();
      for (auto i = std::max<size_t>(2, static_cast<size_t>(first - temperatures_.begin()));
           i + 2 < temperatures_.size(); ++i) {
        if (pass == 0 && temperatures_[i] > high) break;
        const size_t around[4] = {i - 2, i - 1, i + 1, i + 2};
        double estimate = 0.0, weights_squared = 0.0;
        for (size_t a : around) {
          double weight = 1.0;
          for (size_t b : around) {
            if (b != a) {
              weight *=
                  (temperatures_[i] - temperatures_[b]) / (temperatures_[a] - temperatures_[b]);
            }
          }
          estimate += weight * moments_[a];
          weights_squared += weight * weight;
        }
        departures.push_back(std::fabs(moments_[i] - estimate) / std::sqrt(1 + weights_squared));
      }
    }
    if (departures.empty()) return 0.0;
    const auto middle = departures.begin() + static_cast<std::ptrdiff_t>(departures.size() / 2);
    std::nth_element(departures.begin(), middle, departures.end());
    return *middle / 0.6745;
  }
  double mean(double low, double high) const {
    return (integral(high) - integral(low)) / (high - low);
  }

 private:
  size_t segment(double t) const {
    const auto after = std::upper_bound(temperatures_.begin(), temperatures_.end(), t);
    const auto i =
        static_cast<size_t>(std::max<std::ptrdiff_t>(after - temperatures_.begin() - 1, 0));
    return std::min(i, temperatures_.size() - 2);
  }
  double integral(double t) const {
    const size_t i = segment(t);
    return integral_[i] + (t - temperatures_[i]) * (moments_[i] + moment(t)) / 2;
  }
  std::vector<double> temperatures_, moments_, integral_;
};

}  // namespace

std::optional<GridRequest> parse_grid(std::string_view text) {
  const size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto start = parse_number(text.substr(0, first));
  const auto step = parse_number(text.substr(first + 1, second - first - 1));
  const auto end = parse_number(text.substr(second + 1));
  if (!start || !step || !end) return std::nullopt;
  return GridRequest{*start, *step, *end};
}

std::vector<float> grid_temperatures(float start, float step, float end, std::size_t limit) {
  std::vector<float> temperatures{start};
  while (temperatures.size() < limit) {
    const float next =
        static_cast<float>(static_cast<double>(temperatures.back()) + static_cast<double>(step));
    if (next > end) break;
    temperatures.push_back(next);
  }
  return temperatures;
}

bool brackets(const Curve& curve, float temperature, GridBasis basis) {
  const bool two =
      basis == GridBasis::points_written ? curve.written.size() >= 2 : curve.points.size() >= 2;
  return two && first_temperature(curve, basis) < temperature &&
         temperature <= last_temperature(curve, basis);
}

Grid choose_grid(const std::vector<Curve>& curves, GridBasis basis) {
  const Curve* latest_start = &curves.front();
  const Curve* earliest_end = &curves.front();
  for (const Curve& c : curves) {
    const size_t count = point_count(c, basis);
    if (count < 2) {
      fail_data(
          fmt::format("the curve at {:g} Oe ({}) has {} point{} at distinct temperatures; a "
                      "slope needs at least 2",
                      c.field, direction_name(c.direction), count, count == 1 ? "" : "s"));
    }
    if (first_temperature(c, basis) > first_temperature(*latest_start, basis)) latest_start = &c;
    if (last_temperature(c, basis) < last_temperature(*earliest_end, basis)) earliest_end = &c;
  }
  const double low = static_cast<double>(first_temperature(*latest_start, basis));
  const double high = static_cast<double>(last_temperature(*earliest_end, basis));
  float finer_step = 0.0f;
  std::size_t finer_step_count = 0;
  for (double step : kGridSteps) {
    // The first multiple of the step above the highest start (a grid temperature equal to a
    // curve's first temperature is not bracketed), the last at or below the lowest end.
    double start = (std::floor(low / step) + 1.0) * step;
    double end = std::floor(high / step) * step;
    if (end < start) {
      fail_data(fmt::format(
          "the curves share no temperature range on a {:g} K grid: {} starts "
          "at {:g} K, {} ends at {:g} K; measure over a common range or leave "
          "out the curve that does not share it (--fields)",
          step, curve_label(*latest_start, basis), low, curve_label(*earliest_end, basis), high));
    }
    const double shared_count = std::round((end - start) / step) + 1.0;
    const double capacity = static_cast<double>(kMostGridTemperatures);
    if (shared_count > capacity + static_cast<double>(kMostTrimmedGridTemperatures)) {
      // The step just finer than the one taken is the one the summary names.
      finer_step = static_cast<float>(step);
      finer_step_count = static_cast<std::size_t>(shared_count);
      continue;
    }
    const double surplus = std::max(0.0, shared_count - capacity);
    start += std::floor(surplus / 2) * step;
    end -= std::ceil(surplus / 2) * step;
    const double count = shared_count - surplus;
    Grid grid = grid_of(static_cast<float>(start), static_cast<float>(step),
                        static_cast<float>(end), false);
    grid.temperatures = grid_temperatures(grid.start, grid.step, grid.end);
    grid.trimmed = static_cast<std::size_t>(surplus);
    grid.data_spacing = median_spacing(curves, basis);
    grid.finer_step = finer_step;
    grid.finer_step_count = finer_step_count;
    // Exact unless the temperatures are so large that single precision loses the step (from
    // 2^24 * step / 2 on): then the sums stall, and a larger step may still work.
    if (grid.temperatures.size() == static_cast<size_t>(count) &&
        grid.temperatures.back() == grid.end) {
      return grid;
    }
  }
  fail_data(
      fmt::format("the curves share {:g} K to {:g} K: no step of 0.25 K to 10 K gives at "
                  "most {} exact grid temperatures there; give the grid with --grid "
                  "START:STEP:END",
                  low, high, kMostGridTemperatures));
}

Grid focus_grid(const std::vector<Curve>& curves, GridBasis basis) {
  // The shared range and its checks are choose_grid's.
  const Grid whole = choose_grid(curves, basis);
  float shared_low = std::numeric_limits<float>::lowest();
  float shared_high = std::numeric_limits<float>::max();
  for (const Curve& c : curves) {
    shared_low = std::max(shared_low, first_temperature(c, basis));
    shared_high = std::min(shared_high, last_temperature(c, basis));
  }
  const double low = static_cast<double>(shared_low), high = static_cast<double>(shared_high);
  const double spacing = median_spacing(curves, basis);
  const double* first_step =
      std::find_if(std::begin(kFocusSteps), std::end(kFocusSteps),
                   [&](double step) { return step >= spacing * (1 - 1e-6); });
  if (first_step == std::end(kFocusSteps)) return whole;

  // -dS at the top field, as the reading program integrates over field (a rectangle up to the
  // first field, trapezoids after it), from the smoothed slopes at the data's step (at most
  // kMostSlopeNodes nodes).
  const double node_step =
      std::max(*first_step, (high - low) / static_cast<double>(kMostSlopeNodes));
  std::vector<double> nodes;
  for (double t = low; t <= high; t += node_step) nodes.push_back(t);
  if (nodes.size() < 3) return whole;
  std::vector<const Curve*> by_field;
  for (const Curve& c : curves) by_field.push_back(&c);
  std::stable_sort(by_field.begin(), by_field.end(),
                   [](const Curve* a, const Curve* b) { return a->field < b->field; });
  std::vector<double> profile(nodes.size(), 0.0), previous, top_slopes;
  double previous_field = 0.0;
  for (const Curve* c : by_field) {
    const std::vector<double> slopes = smoothed_slopes(sorted_points(*c, basis), nodes);
    for (size_t k = 0; k < nodes.size(); ++k) {
      profile[k] -= previous.empty() ? c->field * slopes[k]
                                     : (c->field - previous_field) * (previous[k] + slopes[k]) / 2;
    }
    previous = slopes;
    previous_field = c->field;
  }
  top_slopes = previous;
  GridFocus focus;
  focus.data_spacing = spacing;
  focus.top_field = by_field.back()->field;
  focus.shared_low = shared_low;
  focus.shared_high = shared_high;
  size_t steepest = 0;
  for (size_t k = 1; k < nodes.size(); ++k) {
    if (std::fabs(top_slopes[k]) > std::fabs(top_slopes[steepest])) steepest = k;
  }
  focus.steepest = nodes[steepest];
  const double sign = profile[steepest] < 0.0 ? -1.0 : 1.0;
  size_t peak = 0;
  for (size_t k = 1; k < nodes.size(); ++k) {
    if (sign * profile[k] > sign * profile[peak]) peak = k;
  }
  const double half = sign * profile[peak] / 2.0;
  const auto crossing = [&](int direction) {
    for (size_t k = peak; direction < 0 ? k > 0 : k + 1 < nodes.size();) {
      const size_t next = direction < 0 ? k - 1 : k + 1;
      const double here = sign * profile[k], there = sign * profile[next];
      if (there < half) return nodes[k] + (nodes[next] - nodes[k]) * (here - half) / (here - there);
      k = next;
    }
    return std::numeric_limits<double>::quiet_NaN();
  };
  focus.crossing_low = crossing(-1);
  focus.crossing_high = crossing(+1);
  const double need_low = std::isnan(focus.crossing_low)
                              ? focus.steepest
                              : std::min(focus.steepest, focus.crossing_low);
  const double need_high = std::isnan(focus.crossing_high)
                               ? focus.steepest
                               : std::max(focus.steepest, focus.crossing_high);

  // The finest step whose kMostGridTemperatures hold what is needed; the whole shared range once
  // it fits.
  for (const double* step = first_step; step != std::end(kFocusSteps); ++step) {
    // Never coarser than the default grid (points written 4 K apart by --bins uniform, say).
    if (static_cast<float>(*step) >= whole.step) break;
    const double first = (std::floor(low / *step) + 1.0) * *step;
    const double last = std::floor(high / *step) * *step;
    if (last < first) break;
    const double width = static_cast<double>(kMostGridTemperatures - 1) * *step;
    double start = first, end = last;
    if (last - first > width) {
      if (need_high - need_low > width) continue;
      start = std::round((focus.steepest - width / 2) / *step) * *step;
      if (start > need_low) start = std::floor(need_low / *step) * *step;
      if (start + width < need_high) start = std::ceil(need_high / *step) * *step - width;
      start = std::clamp(start, first, last - width);
      end = start + width;
    }
    Grid grid = grid_of(static_cast<float>(start), static_cast<float>(*step),
                        static_cast<float>(end), false);
    grid.temperatures = grid_temperatures(grid.start, grid.step, grid.end);
    if (grid.temperatures.size() > kMostGridTemperatures || grid.temperatures.back() != grid.end) {
      continue;  // single precision lost the step at these temperatures
    }
    grid.focus = focus;
    return grid;
  }
  Grid grid = whole;
  grid.focus = focus;
  return grid;
}

std::string grid_focus_text(const Grid& grid) {
  if (!grid.focus) return std::string();
  const GridFocus& f = *grid.focus;
  const auto number = [](double value) { return fmt::format("{:.2f}", value); };
  const auto bound = [](float value) { return companion::engine_number(value); };
  std::string crossings;
  if (std::isnan(f.crossing_low) && std::isnan(f.crossing_high)) {
    crossings = "its half-maximum crossings lie outside the range the curves share";
  } else if (std::isnan(f.crossing_low) || std::isnan(f.crossing_high)) {
    const bool low_missing = std::isnan(f.crossing_low);
    crossings = fmt::format(
        "holding the half-maximum crossing at {} K (the one {} lies outside the range the curves "
        "share)",
        number(low_missing ? f.crossing_high : f.crossing_low), low_missing ? "below" : "above");
  } else {
    crossings = fmt::format("holding the half-maximum crossings at {} K and {} K",
                            number(f.crossing_low), number(f.crossing_high));
  }
  std::vector<std::string> left_out;
  // Less than a step at an end is what any grid leaves (a grid temperature equal to a curve's
  // first temperature is not bracketed): not worth a word.
  if (grid.start - f.shared_low > grid.step) {
    left_out.push_back(fmt::format("{} K to {} K", bound(f.shared_low), bound(grid.start)));
  }
  if (f.shared_high - grid.temperatures.back() >= grid.step) {
    left_out.push_back(
        fmt::format("{} K to {} K", bound(grid.temperatures.back()), bound(f.shared_high)));
  }
  return fmt::format(
      " (--grid focus: the data {:.3g} K apart; centred on the steepest part of the {:g} Oe curve "
      "at {} K, {}; {})",
      f.data_spacing, f.top_field, number(f.steepest), crossings,
      left_out.empty() ? std::string("nothing of the range the curves share left out")
                       : fmt::format("left out of the range the curves share: {}",
                                     fmt::join(left_out, " and ")));
}

Grid check_grid(const std::vector<Curve>& curves, const GridRequest& request, GridBasis basis) {
  if (!(request.step > 0.0)) {
    fail_usage(fmt::format("--grid: the step must be above 0 K, not {:g}", request.step));
  }
  if (request.end < request.start) {
    fail_usage(fmt::format("--grid: the end {:g} K is below the start {:g} K", request.end,
                           request.start));
  }
  Grid grid = grid_of(static_cast<float>(request.start), static_cast<float>(request.step),
                      static_cast<float>(request.end), true);
  grid.temperatures = grid_temperatures(grid.start, grid.step, grid.end);
  for (size_t i = 1; i < grid.temperatures.size(); ++i) {
    if (grid.temperatures[i] == grid.temperatures[i - 1]) {
      fail_usage(
          fmt::format("--grid: a step of {:g} K is lost in single precision at {} K; take "
                      "a larger step",
                      request.step, grid.temperatures[i]));
    }
  }
  if (grid.temperatures.size() > kMostGridTemperatures) {
    fail_usage(
        fmt::format("--grid: {:g}:{:g}:{:g} has more than {} temperatures; take a larger "
                    "step or a shorter range",
                    request.start, request.step, request.end, kMostGridTemperatures));
  }
  for (const Curve& c : curves) {
    for (float t : grid.temperatures) {
      if (!brackets(c, t, basis)) {
        fail_data(
            fmt::format("--grid: {:g} K is outside the curve {}; a grid temperature must "
                        "lie above a curve's first temperature and not above its last: "
                        "choose the grid within every curve, or leave out --grid",
                        t, curve_label(c, basis)));
      }
    }
  }
  return grid;
}

namespace {

// dM/dT at grid temperature t from a curve's written points (increasing temperature), as the
// reading program takes it: the derivative at t of the quadratic through the two points around t
// and the nearer neighbour (the third point for the first interval; the next one only when
// strictly nearer), the secant for a curve of two points; nothing when no interval holds t.
std::optional<double> slope_from_written(const std::vector<CurvePoint>& written, double t) {
  size_t d = 0;
  while (d + 1 < written.size() &&
         !(written[d].temperature < t && t <= written[d + 1].temperature)) {
    ++d;
  }
  if (d + 1 >= written.size()) return std::nullopt;
  if (written.size() == 2) {
    return (written[1].moment - written[0].moment) /
           (written[1].temperature - written[0].temperature);
  }
  size_t third = d == 0 ? 2 : d - 1;
  if (d > 0 && d + 2 < written.size() &&
      written[d + 2].temperature - t < t - written[d - 1].temperature) {
    third = d + 2;
  }
  const size_t i0 = std::min(d, third), i2 = std::max(d + 1, third);
  const size_t i1 = third < d ? d : d + 1;
  const double x0 = written[i0].temperature, x1 = written[i1].temperature,
               x2 = written[i2].temperature;
  const double first = (written[i1].moment - written[i0].moment) / (x1 - x0);
  const double second = ((written[i2].moment - written[i1].moment) / (x2 - x1) - first) / (x2 - x0);
  return first + second * ((t - x0) + (t - x1));
}

}  // namespace

double data_spacing(const std::vector<Curve>& curves, GridBasis basis) {
  return median_spacing(curves, basis);
}

std::optional<CoarseGridLoss> coarse_grid_loss(const std::vector<Curve>& curves, const Grid& grid,
                                               double data_spacing, double resolution) {
  const double spacing = data_spacing > 0.0 ? data_spacing : grid.data_spacing;
  const double seen = resolution > 0.0 ? resolution : static_cast<double>(grid.step);
  if (!(spacing > 0.0) || !(seen > kCoarseGridFactor * spacing)) return std::nullopt;
  std::vector<const Curve*> by_field;
  for (const Curve& c : curves) by_field.push_back(&c);
  std::stable_sort(by_field.begin(), by_field.end(),
                   [](const Curve* a, const Curve* b) { return a->field < b->field; });
  std::vector<JoinedPoints> joined;
  double low = std::numeric_limits<double>::lowest(), high = std::numeric_limits<double>::max();
  for (const Curve* c : by_field) {
    joined.emplace_back(sorted_points(*c, GridBasis::points_read));
    low = std::max(low, static_cast<double>(first_temperature(*c, GridBasis::points_read)));
    high = std::min(high, static_cast<double>(last_temperature(*c, GridBasis::points_read)));
  }
  // The nodes every data spacing (at most kMostSlopeNodes of them) where bins of a step lie
  // within every curve.
  const double step = static_cast<double>(grid.step);
  std::vector<double> nodes;
  const double node_step = std::max(spacing, (high - low) / static_cast<double>(kMostSlopeNodes));
  for (double t = low + 1.5 * step; t + 1.5 * step <= high; t += node_step) nodes.push_back(t);
  if (nodes.empty()) return std::nullopt;
  // The slope from the means of bins `width` wide centred `width` below and above t.
  const auto binned_slope = [](const JoinedPoints& c, double t, double width) {
    return (c.mean(t + width / 2, t + 1.5 * width) - c.mean(t - 1.5 * width, t - width / 2)) /
           (2 * width);
  };
  // -dS by the field rule, built field by field: the table's at the grid temperatures, and at the
  // nodes from bins a step and half a step wide; each field's peaks read off as the columns grow.
  struct Column {
    std::vector<double> values, slopes_before;
  };
  Column table{std::vector<double>(grid.temperatures.size(), 0.0), {}};
  Column whole{std::vector<double>(nodes.size(), 0.0), {}}, half = whole, direct = whole;
  // The fields so far, for the direct column's noise.
  std::vector<double> fields;
  double field_before = 0.0;
  std::optional<CoarseGridLoss> worst;
  for (size_t k = 0; k < by_field.size(); ++k) {
    const double field = by_field[k]->field;
    const auto add = [&](Column& column, std::vector<double> slopes) {
      for (size_t i = 0; i < slopes.size(); ++i) {
        column.values[i] -=
            column.slopes_before.empty()
                ? field * slopes[i]
                : (field - field_before) * (column.slopes_before[i] + slopes[i]) / 2;
      }
      column.slopes_before = std::move(slopes);
    };
    std::vector<CurvePoint> written = by_field[k]->written;
    sort_by_temperature(written);
    std::vector<double> slopes;
    for (float t : grid.temperatures) {
      const std::optional<double> slope = slope_from_written(written, static_cast<double>(t));
      if (!slope) return std::nullopt;
      slopes.push_back(*slope);
    }
    add(table, std::move(slopes));
    for (const auto& [column, width] : {std::pair{&whole, step}, std::pair{&half, step / 2}}) {
      slopes.clear();
      for (double t : nodes) slopes.push_back(binned_slope(joined[k], t, width));
      add(*column, std::move(slopes));
    }
    slopes.clear();
    for (double t : nodes) {
      slopes.push_back((joined[k].moment(t + spacing) - joined[k].moment(t - spacing)) /
                       (2 * spacing));
    }
    add(direct, std::move(slopes));
    fields.push_back(field);
    field_before = field;
    // Each peak is its column's largest value in the sign of the half-step column's largest
    // magnitude.
    const auto largest =
        std::max_element(half.values.begin(), half.values.end(),
                         [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    if (!(std::fabs(*largest) > 0.0)) continue;
    const double sign = *largest < 0.0 ? -1.0 : 1.0;
    const auto peak = [&](const Column& column) {
      double value = -std::numeric_limits<double>::infinity();
      for (double v : column.values) value = std::max(value, sign * v);
      return value;
    };
    // The peak the data's own spacing gives: the direct sum's, less twice its noise there (the
    // field rule's weights on each curve's slope noise, from its scatter within a step of the
    // direct sum's peak), since noise raises a largest value; never below what a smooth peak gives
    // at zero width, whose loss goes as the square of the bins' width (Richardson, from bins a
    // half and a quarter of a step wide, whose means hold the noise down).
    size_t top = 0;
    for (size_t i = 1; i < nodes.size(); ++i) {
      if (sign * direct.values[i] > sign * direct.values[top]) top = i;
    }
    double variance = 0.0;
    for (size_t j = 0; j < fields.size(); ++j) {
      const double below = j == 0 ? -fields[0] : fields[j - 1];
      const double above = j + 1 < fields.size() ? fields[j + 1] : fields[j];
      const double slope_noise =
          joined[j].scatter(nodes[top] - step, nodes[top] + step) / (std::sqrt(2.0) * spacing);
      variance += std::pow((above - below) / 2 * slope_noise, 2);
    }
    const double at_half = peak(half);
    const double limit = std::max(at_half + std::max(0.0, at_half - peak(whole)) / 3,
                                  peak(direct) - 2 * std::sqrt(variance));
    const double share = 1.0 - peak(table) / limit;
    if (!worst) worst = CoarseGridLoss{share, field, 0.0, 0.0, {}};
    if (share > worst->share) {
      worst->share = share;
      worst->field = field;
    }
    worst->top_share = share;
    worst->top_field = field;
    worst->by_field.emplace_back(field, share);
  }
  return worst;
}

std::string peak_loss_text(const CoarseGridLoss& loss) {
  const auto percent = [](double share) {
    return share < 0.001 ? std::string("less than 0.1") : fmt::format("{:.2g}", 100 * share);
  };
  return (loss.field == loss.top_field
              ? fmt::format("the peaks may be up to about {} % low (at {:g} T)",
                            percent(loss.share), loss.field / 1e4)
              : fmt::format("the peaks may be up to about {} % low (at {:g} T; {} % at the top "
                            "field, {:g} T)",
                            percent(loss.share), loss.field / 1e4, percent(loss.top_share),
                            loss.top_field / 1e4)) +
         ", against a direct Maxwell sum on the points read less its noise (noise beyond the "
         "bins' averaging, or steps between a smeared magnet's grains, make this err high)";
}

std::string grid_capacity_text(const Grid& grid) {
  std::vector<std::string> parts;
  if (grid.finer_step > 0.0f) {
    parts.push_back(fmt::format("the step grew: {} K would need {} temperatures, more than {}",
                                companion::engine_number(grid.finer_step), grid.finer_step_count,
                                kMostGridTemperatures));
  }
  if (grid.trimmed > 0) {
    parts.push_back(
        fmt::format("{} more at {} K left out at the ends of the range the curves share",
                    grid.trimmed, companion::engine_number(grid.step)));
  }
  if (grid.data_spacing > 0.0 &&
      static_cast<double>(grid.step) > kCoarseGridFactor * grid.data_spacing) {
    const std::string how_low =
        grid.coarse_loss ? peak_loss_text(*grid.coarse_loss)
        : grid.loss_not_estimated_for_jumps
            ? "how low its peaks come out is not estimated where the moment jumps (across a jump "
              "the Maxwell sum is a spike, not a peak: the report counts the jump once)"
            : "a peak only a few steps wide comes out low";
    parts.push_back(fmt::format(
        "coarser than the data, {:.3g} K apart: {}; --grid focus puts the temperatures on the "
        "transition at the data's spacing",
        grid.data_spacing, how_low));
  }
  return parts.empty() ? std::string() : fmt::format(" ({})", fmt::join(parts, "; "));
}

void check_bracketing(const std::vector<Curve>& curves, const Grid& grid) {
  for (const Curve& c : curves) {
    for (float t : grid.temperatures) {
      if (!brackets(c, t)) {
        fail_data(fmt::format(
            "{} K is outside the points written for the curve {}, though within the points "
            "read; give a grid inside the written points with --grid, or use --bins uniform",
            t, curve_label(c, GridBasis::points_written)));
      }
    }
  }
}

}  // namespace quelvar::importer
