#include "import/importer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "companion/heat_capacity_file.h"
#include "import/curves/bin_placement.h"
#include "import/curves/binning.h"
#include "import/curves/isotherm_curves.h"
#include "import/curves/jump_search.h"
#include "import/curves/smoother.h"
#include "import/curves/sweep_grouping.h"
#include "import/exports/grid_table.h"
#include "import/failure.h"
#include "import/run/folder_commit.h"
#include "import/run/import_record.h"
#include "import/run/isotherms_file.h"
#include "import/run/run_texts.h"

namespace quelvar::importer {
namespace {

// The divisor: the mass in grams (moment in emu times field in tesla over grams is J/kg, the
// integral over temperature J kg^-1 K^-1), or 1 for a moment already per mass.
void choose_divisor(const ImportOptions& options, ImportResult& result) {
  result.per_mass = is_per_mass(result.files.front().moment_unit);
  for (const FileReport& file : result.files) {
    if (is_per_mass(file.moment_unit) != result.per_mass) {
      fail_usage(
          fmt::format("{}: its moment is in {}, but {} has it in {}; import files of one "
                      "kind together",
                      file.name, moment_unit_name(file.moment_unit), result.files.front().name,
                      moment_unit_name(result.files.front().moment_unit)));
    }
  }
  if (result.per_mass) {
    if (options.mass_grams) {
      fail_usage(
          "--mass is not used with a moment per mass (emu/g, A m2/kg) or per volume (A/m, "
          "emu/cm3, with --density); leave it out, or give the moment in emu");
    }
    result.divisor = 1.0;
    result.divisor_origin.kind = DivisorOrigin::Kind::per_mass;
    return;
  }
  if (options.mass_grams) {
    if (const std::optional<std::string> problem = divisor_problem(*options.mass_grams)) {
      fail_usage(
          fmt::format("--mass: {}; give the sample mass with its unit, as in 12.5mg", *problem));
    }
    result.divisor = *options.mass_grams;
    result.divisor_origin.kind = DivisorOrigin::Kind::option;
    return;
  }
  const FileReport* first = nullptr;
  for (const FileReport& file : result.files) {
    const std::optional<double> milligrams =
        file.mass ? parse_number(file.mass->value) : std::nullopt;
    if (!file.mass || !milligrams || !(*milligrams > 0.0)) {
      fail_data(fmt::format(
          "{}{}: no sample mass{}; give it with --mass (for example --mass 12.5mg)", file.name,
          file.mass ? fmt::format(":{}", file.mass->line) : std::string(),
          file.mass ? fmt::format(" ({} is \"{}\")", file.mass->key, file.mass->value)
                    : std::string(file.is_export ? " in the header" : " in a plain text file")));
    }
    if (const std::optional<std::string> problem = divisor_problem(*milligrams / 1000.0)) {
      fail_data(
          fmt::format("{}:{}: {} {} mg: {}; give the sample mass with --mass (for example "
                      "--mass 12.5mg)",
                      file.name, file.mass->line, file.mass->key, file.mass->value, *problem));
    }
    if (first == nullptr) {
      first = &file;
      result.divisor = *milligrams / 1000.0;
      result.divisor_origin = {DivisorOrigin::Kind::header, file.mass->key, file.mass->value,
                               fmt::format("{}:{}", file.name, file.mass->line)};
    } else if (*milligrams / 1000.0 != result.divisor) {
      fail_data(
          fmt::format("{}:{}: sample mass {} mg, but {}:{} says {} mg; a run has one "
                      "sample: import the files separately, or give --mass",
                      file.name, file.mass->line, file.mass->value, first->name, first->mass->line,
                      first->mass->value));
    }
  }
}

}  // namespace

std::vector<double> parse_field_list(std::string_view text) {
  std::vector<double> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view item =
        text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    const std::optional<double> tesla = parse_number(item);
    if (!tesla || !(*tesla > 0.0)) {
      fail_usage(
          fmt::format("--fields {}: \"{}\" is not a field above 0 T; give tesla values "
                      "separated by commas, as in 0.5,1,2",
                      text, trim(item)));
    }
    fields.push_back(*tesla);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::sort(fields.begin(), fields.end());
  for (size_t i = 1; i < fields.size(); ++i) {
    if (std::llround(fields[i] * 1e4) == std::llround(fields[i - 1] * 1e4)) {
      fail_usage(
          fmt::format("--fields {}: {:g} T is given twice; give each field once", text, fields[i]));
    }
  }
  return fields;
}

ImportResult plan_import(const ImportOptions& options, const std::vector<ImportInput>& inputs,
                         std::vector<std::pair<std::string, std::string>>& texts,
                         const std::set<std::string>& names_in_use,
                         const ImportInput* heat_capacity,
                         const ReadingsAdjustment& adjust_readings) {
  ImportResult result;
  std::vector<std::string> names;
  std::vector<Reading> readings;
  ColumnRequest columns = options.columns;
  columns.mass_given = options.mass_grams.has_value();
  for (const ImportInput& input : inputs) {
    std::unique_ptr<std::istream> stream = input.open();
    if (!stream || !*stream) {
      fail_data(fmt::format("{}: cannot open the file: {}", input.name, std::strerror(errno)));
    }
    names.push_back(input.name);
    const auto file_index = static_cast<std::uint32_t>(names.size() - 1);
    result.files.push_back(
        columns.grid_rows
            ? read_grid_readings(*stream, input.name, file_index, columns, readings)
            : read_readings(*stream, input.name, file_index, columns, readings, input.open));
    if (result.files.back().used == 0) {
      const FileReport& file = result.files.back();
      std::vector<std::string> reasons;
      for (size_t r = 0; r < kSkipReasons; ++r) {
        if (file.skipped.count[r] > 0) {
          reasons.push_back(fmt::format("{} {} (first at line {})", file.skipped.count[r],
                                        skip_reason_text(static_cast<SkipReason>(r)),
                                        file.skipped.first_line[r]));
        }
      }
      fail_data(fmt::format(
          "{}: no usable row among {}{}; check the columns (temperature \"{}\", "
          "field \"{}\", moment \"{}\")",
          file.name, file.rows,
          reasons.empty() ? std::string() : fmt::format(": {}", fmt::join(reasons, ", ")),
          file.temperature_column, file.field_column, file.moment_column));
    }
  }
  if (adjust_readings) adjust_readings(readings);
  choose_divisor(options, result);
  // A run at zero field has no entropy change: the integral over field is empty.
  if (std::all_of(readings.begin(), readings.end(),
                  [](const Reading& r) { return std::fabs(r.field) <= field_tolerance(0.0); })) {
    std::vector<std::string> files;
    for (const FileReport& file : result.files) files.push_back(file.name);
    fail_data(fmt::format(
        "{}: the field is 0 in every row (within {:g} Oe): a run at zero field has no entropy "
        "change; import the measurements made at the fields of the run (check the field column, "
        "\"{}\")",
        fmt::join(files, ", "), field_tolerance(0.0), result.files.front().field_column));
  }

  std::vector<Curve> other_direction_curves;  // --direction both: cooling, for their jumps
  if (options.isotherms) {
    if (options.direction) {
      fail_usage("--direction applies to temperature sweeps, not to --isotherms; leave one out");
    }
    if (options.bins) {
      fail_usage(
          "--bins applies to temperature sweeps, not to --isotherms (one point per isotherm); "
          "leave one out");
    }
    const std::vector<double> applied_oersted = [&] {
      std::vector<double> fields;
      for (const Reading& r : readings) fields.push_back(r.field);
      return fields;
    }();
    if (options.demagnetising) {
      result.demagnetising = correct_fields(readings, result.divisor, *options.demagnetising);
    }
    const std::vector<Isotherm> isotherms = split_into_isotherms(readings);
    IsothermPlan plan;
    result.curves = curves_from_isotherms(readings, isotherms, options.fields_tesla, names, &plan);
    result.isotherm_plan = plan;
    result.isotherm_readings =
        isotherm_readings(readings, isotherms, applied_oersted, result.divisor);
    result.isotherm_falling_readings = isotherm_readings(readings, isotherms, applied_oersted,
                                                         result.divisor, IsothermBranch::falling);
  } else {
    // Readings between sweeps are skipped, and counted with their file's skipped rows.
    for (const Reading& r : set_aside_readings_between_sweeps(readings, names)) {
      FileReport& file = result.files[r.file];
      file.skipped.add(SkipReason::between_sweeps, r.line);
      --file.used;
    }
    const std::vector<Sweep> sweeps = split_into_sweeps(readings);
    if (options.both_directions && options.demagnetising) {
      fail_usage(
          "--direction both and --demag or --shape: the correction of sweeps is made for one "
          "direction; choose --direction warming or --direction cooling");
    }
    // With the demagnetising correction, --fields are the internal fields to stand at, and every
    // applied field is read to interpolate across.
    result.curves = curves_from_sweeps(
        readings, sweeps,
        {options.direction, options.demagnetising ? std::vector<double>{} : options.fields_tesla,
         options.both_directions},
        names, result.left_out);
    if (options.both_directions) {
      // The other direction's curves are searched for their jumps only: the run holds one curve
      // per field.
      std::vector<std::string> other_left_out;
      other_direction_curves =
          curves_from_sweeps(readings, sweeps, {Direction::cooling, options.fields_tesla, true},
                             names, other_left_out);
    }
    if (options.demagnetising) {
      result.demagnetising = demagnetise_sweeps(result.curves, result.divisor,
                                                *options.demagnetising, options.fields_tesla);
    }
    result.other_direction_left_out =
        options.direction && !options.both_directions &&
        std::any_of(sweeps.begin(), sweeps.end(),
                    [&](const Sweep& sweep) { return sweep.direction != *options.direction; });
  }
  readings.clear();
  readings.shrink_to_fit();

  // Jumps of the moment are searched in the points as read: smoothing rounds a step off.
  const auto jumps = find_moment_jumps(result.curves, result.divisor);
  if (!other_direction_curves.empty()) {
    const auto other_jumps = find_moment_jumps(other_direction_curves, result.divisor);
    for (std::size_t c = 0; c < other_direction_curves.size(); ++c) {
      // Not written: no interval of the run's points lies around its T_t.
      result.other_direction_transitions.push_back(
          {other_direction_curves[c].field * 1e-4, other_jumps[c],
           std::string(companion::kNoCurveFile), companion::SweepDirection::cooling});
    }
    other_direction_curves.clear();
  }
  if (options.smooth) {
    // Before any binning rule: the bins (and, by arc length, where they go) see the smoothed
    // curve, and each point keeps what was smoothed away for the bins' error estimates.
    for (std::size_t c = 0; c < result.curves.size(); ++c) {
      Curve& curve = result.curves[c];
      // Each side of a jump found is smoothed apart: a penalty across the step would round it.
      curve.smoothing = smooth_curve(
          curve.points,
          c < options.smoothing_near_lambdas.size()
              ? std::optional(options.smoothing_near_lambdas[c])
              : std::nullopt,
          c < jumps.size() && jumps[c] ? std::optional(jumps[c]->temperature) : std::nullopt);
      for (const CurvePoint& p : curve.points) {
        if (!(std::fabs(p.moment) <= static_cast<double>(std::numeric_limits<float>::max()))) {
          fail_data(fmt::format(
              "the {:g} Oe curve smoothed goes beyond single precision at {:g} K; import it "
              "without --smooth",
              curve.field, p.temperature));
        }
      }
    }
  }
  std::set<std::string> taken = names_in_use;
  for (std::size_t c = 0; c < result.curves.size(); ++c) {
    result.curves[c].file_name = c < options.curve_file_names.size()
                                     ? options.curve_file_names[c]
                                     : curve_file_name(result.curves[c], taken);
  }
  result.bin_rule =
      options.isotherms ? BinRule::uniform : options.bins.value_or(BinRule::arc_length);
  // A jump the search found is an edge of the curve's bins under either rule: a bin across it
  // would average the two sides into a point halfway up the step.
  const auto jump_of = [&](std::size_t c) {
    return c < jumps.size() && jumps[c] ? std::optional(jumps[c]->temperature) : std::nullopt;
  };
  // Across a jump the direct Maxwell sum on the points read is a spike, so what a coarse grid or
  // coarse bins cost the peaks is estimated only where no curve has one.
  bool any_jump = false;
  for (std::size_t c = 0; c < result.curves.size(); ++c) any_jump = any_jump || jump_of(c);
  if (result.bin_rule == BinRule::uniform) {
    // The bins first, over each curve's whole range; the grid within the points written.
    for (std::size_t c = 0; c < result.curves.size(); ++c) {
      Curve& curve = result.curves[c];
      BinWidths widths;
      curve.written = points_to_write(curve.points, curve.binned, widths, jump_of(c));
      curve.bin_rule = BinRule::uniform;
      curve.narrowest_bin = widths.narrowest;
      curve.widest_bin = widths.widest;
    }
    result.grid = options.grid         ? check_grid(result.curves, *options.grid)
                  : options.grid_focus ? focus_grid(result.curves)
                                       : choose_grid(result.curves);
    // What equal-width bins wider than the data's spacing cost the peaks.
    if (!options.isotherms && !any_jump) {
      double widest = 0.0;
      for (const Curve& curve : result.curves) {
        if (curve.binned) widest = std::max(widest, curve.widest_bin);
      }
      result.uniform_bins_loss = coarse_grid_loss(
          result.curves, result.grid, data_spacing(result.curves, GridBasis::points_read),
          std::max(static_cast<double>(result.grid.step), widest));
    }
  } else {
    // The grid first, within the points read; then the bins around it. On a curve without a jump
    // none is narrower than the grid's step (bin_placement.h: the table could not show what
    // narrower bins resolve, and would alias it); a curve with one keeps its narrow bins at the
    // jump, which the report then counts itself (transitions.dat, the jump counted once).
    result.grid = options.grid ? check_grid(result.curves, *options.grid, GridBasis::points_read)
                  : options.grid_focus ? focus_grid(result.curves, GridBasis::points_read)
                                       : choose_grid(result.curves, GridBasis::points_read);
    for (std::size_t c = 0; c < result.curves.size(); ++c) {
      Curve& curve = result.curves[c];
      BinWidths widths;
      curve.written =
          points_by_arc_length(curve.points, result.grid.start, result.grid.temperatures.back(),
                               jump_of(c) ? 0.0 : static_cast<double>(result.grid.step),
                               curve.binned, widths, jump_of(c));
      curve.bin_rule = BinRule::arc_length;
      curve.narrowest_bin = widths.narrowest;
      curve.widest_bin = widths.widest;
    }
    check_bracketing(result.curves, result.grid);
    // What the default grid costs the peaks when it is coarser than the data.
    if (!options.grid && !result.grid.focus) {
      if (any_jump) {
        result.grid.loss_not_estimated_for_jumps = true;
      } else {
        result.grid.coarse_loss = coarse_grid_loss(result.curves, result.grid);
      }
    }
  }

  const std::string_view unit = result.per_mass ? "emu/g" : "emu";
  for (const Curve& curve : result.curves) {
    texts.emplace_back(curve.file_name, curve_file_text(curve, names, unit));
  }
  // The extra files are bound to the run's content (companion/run_binding.h).
  std::string control = control_file_text(result.divisor, result.grid, result.curves);
  const std::string run = texts_run_digest(control, texts);
  result.transitions = curve_transitions(result.curves, jumps);
  if (options.both_directions) {
    for (companion::CurveTransition& curve : result.transitions) {
      curve.direction = companion::SweepDirection::warming;
    }
  }
  texts.emplace_back(std::string(companion::kTransitionsFileName),
                     companion::bind_to_run(
                         companion::format_transitions_file(result.transitions, kTransitionsOrigin,
                                                            result.other_direction_transitions),
                         run));
  if (heat_capacity != nullptr) {
    std::unique_ptr<std::istream> stream = heat_capacity->open();
    if (!stream || !*stream) {
      fail_data(
          fmt::format("{}: cannot open the file: {}", heat_capacity->name, std::strerror(errno)));
    }
    // The calorimeter measured the same sample unless --heat-capacity-mass says otherwise.
    HeatCapacityRequest request = options.heat_capacity;
    if (!request.mass_grams && !result.per_mass) {
      request.mass_grams = result.divisor;
      request.mass_is_the_runs = true;
    }
    result.heat_capacity = read_heat_capacity(*stream, heat_capacity->name, request);
    texts.emplace_back(
        std::string(companion::kHeatCapacityFileName),
        companion::bind_to_run(
            companion::format_heat_capacity_file(result.heat_capacity->points, heat_capacity->name),
            run));
  }
  if (options.isotherms) {
    const std::string origin = fmt::format("{}", fmt::join(names, ", "));
    const std::string correction = demagnetising_text(result.demagnetising);
    texts.emplace_back(
        std::string(kIsothermsFileName),
        companion::bind_to_run(isotherms_file_text(result.isotherm_readings, origin, correction,
                                                   IsothermBranch::rising),
                               run));
    if (!result.isotherm_falling_readings.empty()) {
      texts.emplace_back(
          std::string(kIsothermsFallingFileName),
          companion::bind_to_run(isotherms_file_text(result.isotherm_falling_readings, origin,
                                                     correction, IsothermBranch::falling),
                                 run));
    }
  }
  // The control file last: writing it is the run's commit.
  texts.emplace_back(std::string(kControlFileName), std::move(control));
  for (const auto& text : texts) result.written.push_back(text.first);
  return result;
}

namespace {

// A file of the file system as an input: opened, in binary, when the import reads it.
ImportInput file_input(const std::string& name) {
  return {name, [name]() -> std::unique_ptr<std::istream> {
            auto stream = std::make_unique<std::ifstream>(name, std::ios::binary);
            if (!stream->is_open()) return nullptr;
            return stream;
          }};
}

}  // namespace

ImportResult run_import(const ImportOptions& options) {
  // A folder that would refuse the control file is found before any reading.
  check_folder(options.output, {std::string(kControlFileName)}, options.force);
  std::vector<ImportInput> inputs;
  for (const std::string& name : options.files) {
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) {
      fail_data(fmt::format("{}: is a folder, not an export file; give the files in it", name));
    }
  }
  for (const std::string& name : options.files) inputs.push_back(file_input(name));
  std::optional<ImportInput> heat_capacity;
  if (!options.heat_capacity_file.empty()) {
    const std::string name = options.heat_capacity_file;
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) {
      fail_data(fmt::format("{}: is a folder, not a heat-capacity file", name));
    }
    heat_capacity = file_input(name);
  }
  ImportResult result;
  // The run's texts, its curve files named apart from `in_use`, with the record of how it was made
  // (import_record.h) before the control file, whose writing is the commit.
  const auto make_run = [&](const ListedNames& in_use) {
    RunFileTexts texts;
    result = plan_import(options, inputs, texts, in_use, heat_capacity ? &*heat_capacity : nullptr);
    std::vector<RecordedFile> exports;
    for (const std::string& name : options.files) {
      exports.push_back(describe_file(name, options.output));
    }
    std::optional<RecordedFile> heat_capacity_file;
    if (heat_capacity) heat_capacity_file = describe_file(heat_capacity->name, options.output);
    texts.insert(texts.end() - 1,
                 {std::string(kImportRecordFileName),
                  import_record_text(options, result, exports, heat_capacity_file,
                                     texts_run_digest(texts.back().second, texts))});
    result.written.insert(result.written.end() - 1, std::string(kImportRecordFileName));
    return texts;
  };
  // Planned before the folder is locked, so that what the exports hold is refused first; made
  // again under the lock only when another import took the names meanwhile.
  write_run(options.output, make_run(names_in_use(options.output)), options.force, make_run);
  return result;
}

}  // namespace quelvar::importer
