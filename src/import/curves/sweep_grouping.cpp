#include "import/curves/sweep_grouping.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "import/exports/quantities.h"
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
    size_t lowest = start, highest = start, extreme = start;
    int direction = 0;  // +1 warming, -1 cooling, 0 not yet known
    size_t turn = end;
    for (size_t k = start + 1; k < end; ++k) {
      const double t = r[k].temperature;
      if (direction == 0) {
        if (t < r[lowest].temperature) lowest = k;
        if (t > r[highest].temperature) highest = k;
        if (r[highest].temperature - r[lowest].temperature >= kSweepSpan) {
          direction = highest > lowest ? 1 : -1;
          extreme = direction > 0 ? highest : lowest;
        }
      } else if (direction > 0) {
        if (t > r[extreme].temperature) extreme = k;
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
    pieces.emplace_back(start, turn + 1);
    start = turn;  // turn > start: the extreme lies after the first point of its direction
  }
}

std::string oersted_text(double field) { return fmt::format("{:g} Oe", field); }

// [begin, end) of each run of consecutive readings of one file whose field stays within the
// tolerance of the run's mean field.
std::vector<std::pair<size_t, size_t>> field_groups(const std::vector<Reading>& readings) {
  std::vector<std::pair<size_t, size_t>> groups;
  size_t i = 0;
  while (i < readings.size()) {
    const std::uint32_t file = readings[i].file;
    double sum = readings[i].field;
    size_t count = 1;
    size_t j = i + 1;
    while (j < readings.size() && readings[j].file == file) {
      const double mean = sum / static_cast<double>(count);
      if (std::fabs(readings[j].field - mean) > field_tolerance(mean)) break;
      sum += readings[j].field;
      ++count;
      ++j;
    }
    groups.emplace_back(i, j);
    i = j;
  }
  return groups;
}

struct GroupFacts {
  size_t begin = 0, end = 0;
  double mean_field = 0.0;
  double lowest = 0.0, highest = 0.0;
  bool sweep() const { return highest - lowest >= kSweepSpan; }
};

std::vector<GroupFacts> group_facts(const std::vector<Reading>& readings) {
  std::vector<GroupFacts> facts;
  for (const auto& [begin, end] : field_groups(readings)) {
    GroupFacts f{begin, end, 0.0, readings[begin].temperature, readings[begin].temperature};
    for (size_t k = begin; k < end; ++k) {
      f.mean_field += readings[k].field;
      f.lowest = std::min(f.lowest, readings[k].temperature);
      f.highest = std::max(f.highest, readings[k].temperature);
    }
    f.mean_field /= static_cast<double>(end - begin);
    facts.push_back(f);
  }
  return facts;
}

std::string lines_text(const std::vector<Reading>& readings, size_t begin, size_t end,
                       const std::vector<std::string>& file_names) {
  return place_of(CurveSource{readings[begin].file, readings[begin].line, readings[end - 1].line},
                  file_names);
}

// Refuses a file of M(H) measurements: more of its rows between sweeps than in sweeps, and among
// them kIsothermFields fields or more, kIsothermFieldSpan apart or more, in consecutive field
// groups (at most kIsothermWindow of them) within kSweepSpan in temperature.
void refuse_isotherm_files(const std::vector<Reading>& readings,
                           const std::vector<GroupFacts>& groups,
                           const std::vector<std::string>& file_names) {
  size_t first = 0;
  while (first < groups.size()) {
    const std::uint32_t file = readings[groups[first].begin].file;
    size_t last = first;
    size_t stray = 0, swept = 0;
    while (last < groups.size() && readings[groups[last].begin].file == file) {
      (groups[last].sweep() ? swept : stray) += groups[last].end - groups[last].begin;
      ++last;
    }
    if (stray > swept) {
      for (size_t a = first; a < last; ++a) {
        if (groups[a].sweep()) continue;
        // The groups from a on, while the temperature stays within kSweepSpan: their fields,
        // each once (within the tolerance), and the span of them.
        double lowest = groups[a].lowest, highest = groups[a].highest;
        std::vector<double> fields;
        for (size_t b = a; b < last && !groups[b].sweep() && b - a < kIsothermWindow; ++b) {
          const double low = std::min(lowest, groups[b].lowest);
          const double high = std::max(highest, groups[b].highest);
          if (high - low >= kSweepSpan) break;
          lowest = low;
          highest = high;
          const double field = groups[b].mean_field;
          if (std::none_of(fields.begin(), fields.end(), [field](double f) {
                return std::fabs(f - field) <= field_tolerance(f);
              })) {
            fields.push_back(field);
          }
          const auto [low_field, high_field] = std::minmax_element(fields.begin(), fields.end());
          if (fields.size() >= kIsothermFields && *high_field - *low_field >= kIsothermFieldSpan) {
            fail_data(fmt::format(
                "{}: the field changes from reading to reading ({} to {}) while the temperature "
                "stays within {:.3g} K, and most rows of the file are like these: it holds M(H) "
                "measurements (isotherms), not M(T) sweeps; import it with --isotherms",
                lines_text(readings, groups[a].begin, groups[b].end, file_names),
                oersted_text(std::round(*low_field)), oersted_text(std::round(*high_field)),
                highest - lowest));
          }
        }
      }
    }
    first = last;
  }
}

// Refuses a field that drifts within a sweep: consecutive sweeps of one file that meet without a
// jump in field but stand more than the tolerance apart.
void refuse_drift(const std::vector<Reading>& readings, const std::vector<GroupFacts>& groups,
                  const std::vector<std::string>& file_names) {
  for (size_t g = 1; g < groups.size(); ++g) {
    const GroupFacts& before = groups[g - 1];
    const GroupFacts& after = groups[g];
    const Reading& last = readings[before.end - 1];
    const Reading& next = readings[after.begin];
    if (last.file != next.file) continue;
    const double step = std::fabs(next.field - last.field);
    const double apart = std::fabs(after.mean_field - before.mean_field);
    const double tolerance = field_tolerance(before.mean_field);
    if (step > field_tolerance(last.field) || apart <= tolerance) continue;
    // The whole drift: on through the sweeps that go on meeting without a jump.
    size_t end = g + 1;
    while (end < groups.size() && readings[groups[end].begin].file == last.file &&
           std::fabs(readings[groups[end].begin].field - readings[groups[end - 1].end - 1].field) <=
               field_tolerance(readings[groups[end - 1].end - 1].field)) {
      ++end;
    }
    const GroupFacts& final = groups[end - 1];
    fail_data(fmt::format(
        "{}: the field drifts within the sweep: from {} (lines {}-{}) to {} (lines {}-{}), by {} "
        "({:.2g} %), more than the {} that the readings of one sweep may stray from its mean; a "
        "sweep has one field: check the field readings, or measure again with the magnet holding "
        "its field",
        lines_text(readings, before.begin, final.end, file_names),
        oersted_text(std::round(before.mean_field)), readings[before.begin].line, last.line,
        oersted_text(std::round(final.mean_field)), readings[final.begin].line,
        readings[final.end - 1].line,
        oersted_text(std::round(std::fabs(final.mean_field - before.mean_field))),
        100.0 * std::fabs(final.mean_field - before.mean_field) /
            std::max(std::fabs(before.mean_field), 1.0),
        oersted_text(std::round(tolerance))));
  }
}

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
  return "?";
}

std::string place_of(const CurveSource& source, const std::vector<std::string>& file_names) {
  const std::string& name = source.file < file_names.size() ? file_names[source.file] : "?";
  if (source.first_line == source.last_line) return fmt::format("{}:{}", name, source.first_line);
  return fmt::format("{}:{}-{}", name, source.first_line, source.last_line);
}

std::vector<Reading> set_aside_readings_between_sweeps(std::vector<Reading>& readings,
                                                       const std::vector<std::string>& file_names) {
  std::vector<Reading> set_aside;
  std::vector<GroupFacts> groups = group_facts(readings);
  refuse_isotherm_files(readings, groups, file_names);
  // Taking readings out joins the groups around them. Glitches first: readings between two
  // groups of one field (within a sweep) go, so that the sweep is whole again even where a piece
  // of it is short; then whatever is left that is no sweep. A joined group may break anew where
  // its mean moves, so the groups are made again until every one is a sweep.
  const auto same_file = [&](const GroupFacts& a, const GroupFacts& b) {
    return readings[a.begin].file == readings[b.begin].file;
  };
  for (bool glitches_only = true;;) {
    std::vector<bool> out(groups.size(), false);
    bool any = false;
    // Whether groups a and b (a before b) are of one file and one field.
    const auto alike = [&](size_t a, size_t b) {
      return same_file(groups[a], groups[b]) &&
             std::fabs(groups[b].mean_field - groups[a].mean_field) <=
                 field_tolerance(groups[a].mean_field);
    };
    // Each stretch of consecutive groups of one file that are no sweep: [first, end).
    std::vector<std::pair<size_t, size_t>> stretch(groups.size());
    for (size_t g = 0; g < groups.size();) {
      size_t end = g + 1;
      if (!groups[g].sweep()) {
        while (end < groups.size() && !groups[end].sweep() && same_file(groups[g], groups[end])) {
          ++end;
        }
      }
      for (size_t k = g; k < end; ++k) stretch[k] = {g, end};
      g = end;
    }
    for (size_t g = 0; g < groups.size(); ++g) {
      if (groups[g].sweep()) continue;
      // Glitches: a group between two groups of one field, or in a stretch between two.
      const auto [first, end] = stretch[g];
      const bool between_neighbours = g > 0 && g + 1 < groups.size() && alike(g - 1, g + 1);
      const bool within_stretch = first > 0 && end < groups.size() && alike(first - 1, end);
      if (!glitches_only || between_neighbours || within_stretch) {
        out[g] = true;
        any = true;
      }
    }
    if (!any) {
      if (!glitches_only) break;
      glitches_only = false;
      continue;
    }
    std::vector<Reading> kept;
    kept.reserve(readings.size());
    for (size_t g = 0; g < groups.size(); ++g) {
      std::vector<Reading>& to = out[g] ? set_aside : kept;
      to.insert(to.end(), readings.begin() + static_cast<std::ptrdiff_t>(groups[g].begin),
                readings.begin() + static_cast<std::ptrdiff_t>(groups[g].end));
    }
    readings = std::move(kept);
    groups = group_facts(readings);
    glitches_only = true;
  }
  std::stable_sort(set_aside.begin(), set_aside.end(), [](const Reading& a, const Reading& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  if (readings.empty()) {
    std::vector<std::string> files;  // where each file's rows start
    for (size_t k = 0; k < set_aside.size(); ++k) {
      if (k == 0 || set_aside[k].file != set_aside[k - 1].file) {
        files.push_back(
            place_of({set_aside[k].file, set_aside[k].line, set_aside[k].line}, file_names));
      }
    }
    fail_data(fmt::format(
        "{}: no temperature sweep: in all {} rows the field changes before the temperature has "
        "moved by {:g} K; a sweep holds one field while the temperature moves",
        fmt::join(files, ", "), set_aside.size(), kSweepSpan));
  }
  refuse_drift(readings, groups, file_names);
  return set_aside;
}

std::vector<Sweep> split_into_sweeps(const std::vector<Reading>& readings) {
  std::vector<Sweep> sweeps;
  for (const auto& [i, j] : field_groups(readings)) {
    const std::uint32_t file = readings[i].file;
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
      sweep.direction = highest >= lowest ? Direction::warming : Direction::cooling;
      sweeps.push_back(sweep);
    }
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
    if (sweep.highest - sweep.lowest < kSweepSpan) {
      fail_data(fmt::format(
          "{}: the temperature stays within {:.3g} K over {} row{} at {}: a sweep must move by "
          "1 K or more",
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
  std::stable_sort(by_field.begin(), by_field.end(),
                   [](const Sweep* a, const Sweep* b) { return a->mean_field < b->mean_field; });
  std::vector<Cluster> clusters;
  for (const Sweep* sweep : by_field) {
    const double rows = static_cast<double>(sweep->end - sweep->begin);
    if (clusters.empty() || std::fabs(sweep->mean_field - clusters.back().field()) >
                                field_tolerance(clusters.back().field())) {
      clusters.emplace_back();
    }
    clusters.back().weighted_sum += sweep->mean_field * rows;
    clusters.back().rows += rows;
    clusters.back().members.push_back(sweep);
  }

  std::vector<bool> selected(clusters.size(), selection.fields_tesla.empty());
  for (double tesla : selection.fields_tesla) {
    const double wanted = tesla * 1e4;
    bool found = false;
    for (size_t c = 0; c < clusters.size(); ++c) {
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
      fail_data(fmt::format("--fields: no sweep at {:g} T; the fields measured are (T): {}", tesla,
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
    if (!warming.empty() && !cooling.empty()) {
      both.push_back(fmt::format("{}: warming in {}; cooling in {}",
                                 oersted_text(std::round(clusters[c].field())),
                                 fmt::join(warming, ", "), fmt::join(cooling, ", ")));
    }
  }
  if (selection.both_directions) {
    std::vector<std::string> one_way;
    for (size_t c = 0; c < clusters.size(); ++c) {
      if (!selected[c]) continue;
      const Direction first = clusters[c].members.front()->direction;
      const bool has_both =
          std::any_of(clusters[c].members.begin(), clusters[c].members.end(),
                      [&](const Sweep* sweep) { return sweep->direction != first; });
      if (!has_both) {
        one_way.push_back(fmt::format("{} ({} only)", oersted_text(std::round(clusters[c].field())),
                                      direction_name(first)));
      }
    }
    if (!one_way.empty()) {
      fail_data(fmt::format(
          "--direction both needs sweeps warming and cooling at every field; swept one way only: "
          "{}. Choose --direction warming or --direction cooling, or --fields with both",
          fmt::join(one_way, ", ")));
    }
  }
  if (!both.empty() && !selection.direction) {
    // --direction both is a way out only where every field has both directions.
    const auto selected_count =
        static_cast<std::size_t>(std::count(selected.begin(), selected.end(), true));
    fail_data(fmt::format(
        "fields measured both warming and cooling:\n  {}\nchoose one with "
        "--direction warming or --direction cooling{}",
        fmt::join(both, "\n  "),
        both.size() == selected_count
            ? ", or keep both with --direction both (the run holds the warming sweeps; the "
              "cooling sweeps' jumps give the thermal hysteresis)"
            : ""));
  }
  // Each field swept one way, but not all fields the same way: where the magnet is hysteretic (a
  // first-order transition) its T_t lies apart in the two directions, and a run of both would mix
  // two transitions into one without a word.
  if (!selection.direction) {
    std::vector<std::string> warming_only, cooling_only;
    for (size_t c = 0; c < clusters.size(); ++c) {
      if (!selected[c]) continue;
      (clusters[c].members.front()->direction == Direction::warming ? warming_only : cooling_only)
          .push_back(oersted_text(std::round(clusters[c].field())));
    }
    if (!warming_only.empty() && !cooling_only.empty()) {
      fail_data(fmt::format(
          "each field was swept one way, but not all the same way: warming at {}; cooling at {}. "
          "A hysteretic magnet's transition lies at other temperatures in the two directions, so "
          "one run of both would mix two transitions: choose one with --direction warming or "
          "--direction cooling (the other direction's fields are then left out)",
          fmt::join(warming_only, ", "), fmt::join(cooling_only, ", ")));
    }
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
      if (selection.direction && sweep->direction != *selection.direction) continue;
      curve.direction = sweep->direction;
      curve.sources.push_back(source_of(*sweep));
      for (size_t k = sweep->begin; k < sweep->end; ++k) {
        const Reading& r = readings[k];
        curve.points.push_back({r.temperature, r.moment, r.moment_error, r.field, 1});
        field_sum += r.field;
      }
    }
    if (curve.points.empty()) {
      left_out.push_back(fmt::format("{}: measured {} only, --direction {}", field_text,
                                     direction_name(clusters[c].members.front()->direction),
                                     direction_name(*selection.direction)));
      continue;
    }
    curve.field = std::round(field_sum / static_cast<double>(curve.points.size()));
    curves.push_back(std::move(curve));
  }
  if (curves.empty()) {
    fail_data(fmt::format(
        "no curve is left to write{}",
        left_out.empty() ? std::string() : fmt::format(" ({})", fmt::join(left_out, "; "))));
  }
  if (curves.size() > kMostCurves) {
    fail_data(
        fmt::format("{} fields found, but a run holds at most {} curves; choose the fields "
                    "with --fields (tesla, comma-separated)",
                    curves.size(), kMostCurves));
  }
  return curves;
}

}  // namespace quelvar::importer
