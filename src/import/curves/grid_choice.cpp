#include "import/curves/grid_choice.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "companion/run_files.h"
#include "import/exports/quantities.h"
#include "import/failure.h"

namespace quelvar::importer {
namespace {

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
    Grid grid{
        static_cast<float>(start), static_cast<float>(step), static_cast<float>(end), {}, false};
    grid.temperatures = grid_temperatures(grid.start, grid.step, grid.end);
    grid.trimmed = static_cast<std::size_t>(surplus);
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

Grid check_grid(const std::vector<Curve>& curves, const GridRequest& request, GridBasis basis) {
  if (!(request.step > 0.0)) {
    fail_usage(fmt::format("--grid: the step must be above 0 K, not {:g}", request.step));
  }
  if (request.end < request.start) {
    fail_usage(fmt::format("--grid: the end {:g} K is below the start {:g} K", request.end,
                           request.start));
  }
  Grid grid{static_cast<float>(request.start),
            static_cast<float>(request.step),
            static_cast<float>(request.end),
            {},
            true};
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
