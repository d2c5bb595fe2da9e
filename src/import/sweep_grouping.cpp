/*
 * Splits a sequence of readings into temperature sweeps and gathers sweeps of one field into
 * curves. split_into_sweeps takes consecutive readings of one file while the field stays within
 * field_tolerance of their running mean. It cuts each such group at its temperature turning points
 * with cut_at_turns and records each piece's mean field, temperature range and direction.
 * curves_from_sweeps rejects any sweep spanning less than kSweepSpan, clusters sweeps by mean
 * field across files, and applies the field and direction selection. It then copies the chosen
 * readings into Curve points, listing dropped fields in left_out and stopping through fail_data or
 * fail_usage.
 */
#include "import/sweep_grouping.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "import/failure.h"

namespace quelvar::importer {
namespace {

// [begin, end) of one field group cut at every turning point: once the temperature has moved by
// kSweepSpan the direction is known, and a move back from the extreme by more than kSweepSpan
// ends the sweep at the extreme, which also starts the next one.
std::vector<std::pair<size_t, size_t>> cut_at_turns(const std::vector<Reading>& r, size_t begin,
                                                    size_t end) {
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t start = begin;
  for (;;) {
    // lowest and highest track the range until it first reaches kSweepSpan; from then on only the
    // extreme in the found direction is followed.
    size_t lowest = start, highest = start, extreme = start;
    int direction = 0;  // +1 warming, -1 cooling, 0 not yet known
    size_t turn = end;
    for (size_t k = start + 1; k < end; ++k) {
      const double t = r[k].temperature;
      if (direction == 0) {
        if (t < r[lowest].temperature) lowest = k;
        if (t > r[highest].temperature) highest = k;
        if (r[highest].temperature - r[lowest].temperature >= kSweepSpan) {
          // The extreme that came later in the readings gives the direction: a rise from the low
          // point means warming, a fall from the high point means cooling.
          direction = highest > lowest ? 1 : -1;
          extreme = direction > 0 ? highest : lowest;
        }
      } else if (direction > 0) {
        if (t > r[extreme].temperature) extreme = k;
        // The start needs a span of at least kSweepSpan (>=), while a turn needs a move back of
        // more than kSweepSpan (>).
        if (r[extreme].temperature - t > kSweepSpan) {
          turn = extreme;
          break;
        }
      } else {
        if (t < r[extreme].temperature) extreme = k;
        if (t - r[extreme].temperature > kSweepSpan) {
          turn = extreme;
          break;
        }
      }
    }
    if (turn == end) {
      pieces.emplace_back(start, end);
      return pieces;
    }
    // The turning point ends this piece and also starts the next, so it is shared by two sweeps.
    pieces.emplace_back(start, turn + 1);
    start = turn;  // turn > start: the extreme lies after the first point of its direction
  }
}

// Six significant digits: 1000 gives "1000 Oe" and 1000000 gives "1e+06 Oe".
std::string oersted_text(double field) { return fmt::format("{:g} Oe", field); }

}  // namespace

std::string_view direction_name(Direction direction) {
  switch (direction) {
    case Direction::warming:
      return "warming";
    case Direction::cooling:
      return "cooling";
    case Direction::isotherms:
      return "isotherms";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

// 0.5% of the field with a floor of 5 Oe: 500 Oe gives 5 Oe, 10000 Oe gives 50 Oe, and the two
// rules meet at 1000 Oe.
double field_tolerance(double field_oe) { return std::max(0.005 * std::fabs(field_oe), 5.0); }

std::string place_of(const CurveSource& source, const std::vector<std::string>& file_names) {
  const std::string& name = source.file < file_names.size() ? file_names[source.file] : "?";
  // "name:12" for a single line, "name:12-40" for a range.
  if (source.first_line == source.last_line) return fmt::format("{}:{}", name, source.first_line);
  return fmt::format("{}:{}-{}", name, source.first_line, source.last_line);
}

std::vector<Sweep> split_into_sweeps(const std::vector<Reading>& readings) {
  std::vector<Sweep> sweeps;
  size_t i = 0;
  while (i < readings.size()) {
    const std::uint32_t file = readings[i].file;
    double sum = readings[i].field;
    size_t count = 1;
    size_t j = i + 1;
    // A group never crosses into another file.
    while (j < readings.size() && readings[j].file == file) {
      const double mean = sum / static_cast<double>(count);
      // Each reading is compared with the mean of those before it: 1000 and 1002 give a mean of
      // 1001 and a tolerance of 5.005, so a following 1010, off by 9, starts a new group.
      if (std::fabs(readings[j].field - mean) > field_tolerance(mean)) break;
      sum += readings[j].field;
      ++count;
      ++j;
    }
    for (const auto& [begin, end] : cut_at_turns(readings, i, j)) {
      Sweep sweep;
      sweep.file = file;
      sweep.begin = begin;
      sweep.end = end;
      double field_sum = 0.0;
      size_t lowest = begin, highest = begin;
      for (size_t k = begin; k < end; ++k) {
        field_sum += readings[k].field;
        if (readings[k].temperature < readings[lowest].temperature) lowest = k;
        if (readings[k].temperature > readings[highest].temperature) highest = k;
      }
      sweep.mean_field = field_sum / static_cast<double>(end - begin);
      sweep.lowest = readings[lowest].temperature;
      sweep.highest = readings[highest].temperature;
      // Direction follows the index order of the lowest and highest temperatures; a tie, such as a
      // single reading, counts as warming.
      sweep.direction = highest >= lowest ? Direction::warming : Direction::cooling;
      sweeps.push_back(sweep);
    }
    i = j;
  }
  return sweeps;
}

std::vector<Curve> curves_from_sweeps(const std::vector<Reading>& readings,
                                      const std::vector<Sweep>& sweeps,
                                      const SweepSelection& selection,
                                      const std::vector<std::string>& file_names,
                                      std::vector<std::string>& left_out) {
  const auto source_of = [&](const Sweep& s) {
    return CurveSource{s.file, readings[s.begin].line, readings[s.end - 1].line};
  };
  for (const Sweep& sweep : sweeps) {
    // The first sweep whose range stays below kSweepSpan stops the whole import, with a hint to
    // import it as isotherms.
    if (sweep.highest - sweep.lowest < kSweepSpan) {
      fail_data(fmt::format(
          "{}: the temperature stays within {:.3g} K over {} row{} at {}: this looks like an M(H) "
          "measurement (isotherms), not M(T) sweeps; import it with --isotherms",
          place_of(source_of(sweep), file_names), sweep.highest - sweep.lowest,
          sweep.end - sweep.begin, sweep.end - sweep.begin == 1 ? "" : "s",
          oersted_text(std::round(sweep.mean_field))));
    }
  }

  // Sweeps of one field, from any file: clusters of mean fields within the tolerance.
  struct Cluster {
    double weighted_sum = 0.0;
    double rows = 0.0;
    std::vector<const Sweep*> members;
    double field() const { return weighted_sum / rows; }
  };
  std::vector<const Sweep*> by_field;
  for (const Sweep& sweep : sweeps) by_field.push_back(&sweep);
  // stable_sort keeps sweeps of equal mean field in reading order, so each cluster's members and
  // sources stay in that order.
  std::stable_sort(by_field.begin(), by_field.end(),
                   [](const Sweep* a, const Sweep* b) { return a->mean_field < b->mean_field; });
  std::vector<Cluster> clusters;
  for (const Sweep* sweep : by_field) {
    const double rows = static_cast<double>(sweep->end - sweep->begin);
    // Each sweep is compared with the row-weighted mean of the current cluster: 1000 and 1004 give
    // a mean of 1002, so 1008, off by 6 against a tolerance of 5.01, opens a new cluster.
    if (clusters.empty() || std::fabs(sweep->mean_field - clusters.back().field()) >
                                field_tolerance(clusters.back().field())) {
      clusters.emplace_back();
    }
    clusters.back().weighted_sum += sweep->mean_field * rows;
    clusters.back().rows += rows;
    clusters.back().members.push_back(sweep);
  }

  // With no --fields every cluster is selected.
  std::vector<bool> selected(clusters.size(), selection.fields_tesla.empty());
  for (double tesla : selection.fields_tesla) {
    const double wanted = tesla * 1e4;
    bool found = false;
    for (size_t c = 0; c < clusters.size(); ++c) {
      // The tolerance comes from the requested field, and one request may select several clusters.
      if (std::fabs(clusters[c].field() - wanted) <= field_tolerance(wanted)) {
        selected[c] = true;
        found = true;
      }
    }
    if (!found) {
      std::vector<std::string> measured;
      for (const Cluster& cluster : clusters) {
        measured.push_back(fmt::format("{:g}", std::round(cluster.field()) * 1e-4));
      }
      fail_usage(fmt::format("--fields: no sweep at {:g} T; the fields measured are (T): {}", tesla,
                             fmt::join(measured, ", ")));
    }
  }

  // Directions: by default each field comes in one; where both exist, --direction decides.
  std::vector<std::string> both;
  for (size_t c = 0; c < clusters.size(); ++c) {
    if (!selected[c]) continue;
    std::vector<std::string> warming, cooling;
    for (const Sweep* sweep : clusters[c].members) {
      (sweep->direction == Direction::warming ? warming : cooling)
          .push_back(place_of(source_of(*sweep), file_names));
    }
    // Only selected clusters holding both directions are listed, and the run stops over them only
    // when --direction was not given.
    if (!warming.empty() && !cooling.empty()) {
      both.push_back(fmt::format("{}: warming in {}; cooling in {}",
                                 oersted_text(std::round(clusters[c].field())),
                                 fmt::join(warming, ", "), fmt::join(cooling, ", ")));
    }
  }
  if (!both.empty() && !selection.direction) {
    fail_data(
        fmt::format("fields measured both warming and cooling:\n  {}\nchoose one with "
                    "--direction warming or --direction cooling",
                    fmt::join(both, "\n  ")));
  }

  std::vector<Curve> curves;
  for (size_t c = 0; c < clusters.size(); ++c) {
    const std::string field_text = oersted_text(std::round(clusters[c].field()));
    if (!selected[c]) {
      left_out.push_back(fmt::format("{}: not in --fields", field_text));
      continue;
    }
    Curve curve;
    double field_sum = 0.0;
    for (const Sweep* sweep : clusters[c].members) {
      // Without --direction, every member of a kept cluster has one direction (checked above), so
      // curve.direction is that direction.
      if (selection.direction && sweep->direction != *selection.direction) continue;
      curve.direction = sweep->direction;
      curve.sources.push_back(source_of(*sweep));
      for (size_t k = sweep->begin; k < sweep->end; ++k) {
        const Reading& r = readings[k];
        curve.points.push_back({r.temperature, r.moment, r.moment_error, r.field, 1});
        field_sum += r.field;
      }
    }
    // Empty only when every member had the other direction; the message names the first member's
    // direction.
    if (curve.points.empty()) {
      left_out.push_back(fmt::format("{}: measured {} only, --direction {}", field_text,
                                     direction_name(clusters[c].members.front()->direction),
                                     direction_name(*selection.direction)));
      continue;
    }
    // The mean over the kept readings only, rounded to whole oersted, so it can differ from the
    // cluster's field when a direction was filtered out.
    curve.field = std::round(field_sum / static_cast<double>(curve.points.size()));
    curves.push_back(std::move(curve));
  }
  if (curves.empty()) {
    fail_data(fmt::format(
        "no curve is left to write{}",
        left_out.empty() ? std::string() : fmt::format(" ({})", fmt::join(left_out, "; "))));
  }
  // The limit applies after selection, so --fields can bring a run under it.
  if (curves.size() > kMostCurves) {
    fail_data(
        fmt::format("{} fields found, but a run holds at most {} curves; choose the fields "
                    "with --fields (tesla, comma-separated)",
                    curves.size(), kMostCurves));
  }
  return curves;
}

}  // namespace quelvar::importer
