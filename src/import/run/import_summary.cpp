/*
 * Builds the text an import prints once its run is written, from the ImportResult and the output
 * folder. It reports, in order: the files read, the curves, the isotherm plan, the transitions,
 * the bin rule, the grid, the divisor and where it came from, the demagnetising correction, the
 * heat capacity, and the files written. summary_text appends lines through a local lambda, and
 * appends the helpers' texts, which carry their own line ends, directly. Numbers and wordings come
 * from run_texts (format_number, error_origin, smoothing_text), so the summary says what the curve
 * files' headers say. The whole text goes through shown before it is returned.
 */
#include "import/run/import_summary.h"

#include <fmt/format.h>

#include <algorithm>

#include "companion/heat_capacity_file.h"
#include "import/curves/jump_search.h"
#include "import/failure.h"
#include "import/run/import_record.h"
#include "import/run/isotherms_file.h"
#include "import/run/run_texts.h"

namespace quelvar::importer {
namespace {

// The narrowest and widest bin to two significant digits: the summary's figures, not the data.
std::string bin_widths_text(const Curve& curve) {
  // The two widths are compared as printed text, not as values. 0.1234 K and 0.1249 K both print
  // as "0.12", so the line reads "bins 0.12 K wide" even though the data's widths differ.
  const std::string narrowest = fmt::format("{:.2g}", curve.narrowest_bin);
  const std::string widest = fmt::format("{:.2g}", curve.widest_bin);
  return narrowest == widest ? fmt::format("  bins {} K wide", narrowest)
                             : fmt::format("  bins {} K to {} K wide", narrowest, widest);
}

// How far apart the isotherms are, what that limits, and which fields were taken.
std::string isotherm_plan_text(const IsothermPlan& plan, const std::vector<Curve>& curves) {
  // The isotherms' count and temperature range are given to two decimals.
  std::string text = fmt::format("isotherms: {} from {:.2f} K to {:.2f} K", plan.isotherms,
                                 plan.lowest, plan.highest);
  // Gaps exist only between two or more isotherms. The spread is shown only when it exceeds 5% of
  // the median gap: with a median of 1.0, gaps from 0.98 to 1.04 (spread 0.06) show it, and gaps
  // from 0.99 to 1.03 (spread 0.04) do not.
  if (plan.isotherms > 1) {
    text += fmt::format(
        ", {:.2g} K apart{}", plan.median_gap,
        plan.widest_gap - plan.narrowest_gap > 0.05 * plan.median_gap
            ? fmt::format(" ({:.2g} K to {:.2g} K)", plan.narrowest_gap, plan.widest_gap)
            : std::string());
  }
  text += '\n';
  // The widest gap is quoted as the resolution, since the interpolation between isotherms is
  // coarsest there.
  if (plan.isotherms > 1) {
    text += fmt::format(
        "  each curve has one point per isotherm: -dS between them is interpolated, so its peak, "
        "the peak's temperature and the half-maximum crossings (FWHM, RCP, RC) are resolved to "
        "about {:.2g} K, and a peak narrower than about twice that comes out low and wide\n",
        plan.widest_gap);
  }
  // There are three cases: the fields were named by --fields; there were more fields measured than
  // curves written, so they were thinned; or every measured field was kept.
  if (plan.fields_given) {
    text += fmt::format("fields: {} from --fields\n", curves.size());
  } else if (plan.measured_fields > curves.size()) {
    text += fmt::format(
        "fields: {} of the {} measured, thinned evenly to the {} curves a run holds (--fields "
        "chooses others)\n",
        curves.size(), plan.measured_fields, curves.size());
  } else {
    text +=
        fmt::format("fields: every measured field, {} (--fields chooses fewer)\n", curves.size());
  }
  return text;
}

}  // namespace

std::string summary_text(const ImportResult& result, const std::string& folder) {
  std::string text;
  // The lambda adds the line end. Helper texts appended with += already end their own lines.
  const auto line = [&text](const std::string& s) {
    text += s;
    text += '\n';
  };
  line(fmt::format("files read: {}", result.files.size()));
  for (const FileReport& file : result.files) {
    // A file read by grid layout counts the cells used rather than the rows used.
    line(file.grid_layout.empty()
             ? fmt::format("  {}: {} rows, {} used, {} skipped", file.name, file.rows, file.used,
                           file.skipped.total())
             : fmt::format("  {}: {} rows, {} cells used, {} skipped", file.name, file.rows,
                           file.used, file.skipped.total()));
    // Only reasons with a nonzero count are listed, each with the line where it first occurred.
    for (size_t r = 0; r < kSkipReasons; ++r) {
      if (file.skipped.count[r] == 0) continue;
      line(fmt::format("    {} {} (first at line {})", file.skipped.count[r],
                       skip_reason_text(static_cast<SkipReason>(r)), file.skipped.first_line[r]));
    }
    // The density part is built once, because it joins either the grid-layout line or the columns
    // line, whichever the file gets.
    const std::string density = file.density_g_per_cm3
                                    ? fmt::format(", divided by the density {} g/cm3",
                                                  format_number(*file.density_g_per_cm3))
                                    : std::string();
    // A grid-layout file has no named columns, so continue skips the columns line.
    if (!file.grid_layout.empty()) {
      line(fmt::format("    {}{}", file.grid_layout, density));
      continue;
    }
    // The error column is named only when the file had one.
    line(fmt::format("    columns: temperature \"{}\", field \"{}\" ({}), moment \"{}\" ({}{}){}",
                     file.temperature_column, file.field_column, field_unit_name(file.field_unit),
                     file.moment_column, moment_unit_name(file.moment_unit), density,
                     file.error_column.empty() ? std::string()
                                               : fmt::format(", error \"{}\"", file.error_column)));
  }
  line(fmt::format("curves: {}", result.curves.size()));
  for (const Curve& curve : result.curves) {
    // The padded widths ({:>8g}, {:<9}, {:>5}, {:>2}) line the curves up in columns.
    line(fmt::format("  {:>8g} Oe  {:<9}  {:>5} points read, {:>2} written  {}{}  errors {}{}",
                     curve.field, direction_name(curve.direction), curve.points.size(),
                     curve.written.size(), curve.file_name,
                     curve.binned ? bin_widths_text(curve) : std::string(), error_origin(curve),
                     curve.smoothing ? ", " + smoothing_text(curve) : std::string()));
  }
  if (const auto& plan = result.isotherm_plan) text += isotherm_plan_text(*plan, result.curves);
  text += transitions_summary(result.curves, result.transitions);
  if (!result.other_direction_transitions.empty()) {
    text += other_direction_summary(result.other_direction_transitions);
  }
  // The arc-length rule is always explained. Uniform bins are mentioned only when some curve was
  // binned, and they quote the data's spacing and the peak loss when uniform_bins_loss is set.
  if (result.bin_rule == BinRule::arc_length) {
    line(
        "bins: by arc length over the grid and 1/48 of its span on each side, narrow where the "
        "curve bends (--bins uniform for equal widths over each curve)");
  } else if (std::any_of(result.curves.begin(), result.curves.end(),
                         [](const Curve& c) { return c.binned; })) {
    line(result.uniform_bins_loss
             ? fmt::format("bins: equal widths over each curve's range, coarser than the data "
                           "({:.3g} K apart): {}; the default bins follow the bends",
                           data_spacing(result.curves, GridBasis::points_read),
                           peak_loss_text(*result.uniform_bins_loss))
             : std::string("bins: equal widths over each curve's range"));
  }
  for (const std::string& out : result.left_out) line(fmt::format("  left out: {}", out));
  const Grid& grid = result.grid;
  // The end shown is the last temperature in the grid, not grid.end. A grid with a focus describes
  // the focus; any other grid describes its capacity.
  line(fmt::format("grid: {} K to {} K in steps of {} K, {} temperatures{}{}",
                   format_number(grid.start), format_number(grid.temperatures.back()),
                   format_number(grid.step), grid.temperatures.size(),
                   grid.from_user ? " (--grid)" : "",
                   grid.focus ? grid_focus_text(grid) : grid_capacity_text(grid)));
  const DivisorOrigin& origin = result.divisor_origin;
  // For a header key, SAMPLE_MASS or sample_mass, the value is quoted with its unit, mg. Any other
  // key is said to be read as milligrams: key MASS with value 12.5 prints "MASS 12.5 at <place>,
  // read as milligrams".
  switch (origin.kind) {
    case DivisorOrigin::Kind::per_mass:
      line("divisor: 1 (the moment is per mass)");
      break;
    case DivisorOrigin::Kind::option:
      line(fmt::format("divisor: {} (sample mass in grams, from --mass)",
                       format_number(result.divisor)));
      break;
    case DivisorOrigin::Kind::header:
      line(origin.key == "SAMPLE_MASS" || origin.key == "sample_mass"
               ? fmt::format("divisor: {} (sample mass in grams: {} {} mg at {})",
                             format_number(result.divisor), origin.key, origin.value, origin.place)
               : fmt::format("divisor: {} (sample mass in grams: {} {} at {}, read as milligrams)",
                             format_number(result.divisor), origin.key, origin.value,
                             origin.place));
      break;
  }
  if (result.demagnetising) {
    line("demagnetising correction: " + demagnetising_text(result.demagnetising) +
         "; the curves stand at internal fields");
  }
  // beside collects the companion files: the heat capacity opens with ", with". The rising
  // isotherms open with ", with" when beside is still empty and with " and" otherwise. The falling
  // isotherms always join with " and".
  std::string beside;
  if (const auto& hc = result.heat_capacity) {
    line(fmt::format(
        "heat capacity: {}: {} points at zero field from {:g} K to {:g} K, in "
        "J kg^-1 K^-1 ({}); {} rows, {} at other fields, {} without a value, {} "
        "merged into a neighbour within {:g} K",
        hc->name, hc->points.size(), hc->points.front().temperature, hc->points.back().temperature,
        hc->conversion, hc->rows, hc->other_fields, hc->no_value, hc->merged, kMergeDistance));
    beside = fmt::format(", with {}", companion::kHeatCapacityFileName);
  }
  if (!result.isotherm_readings.empty()) {
    beside += fmt::format("{} {} ({} readings of the isotherms' rising branches)",
                          beside.empty() ? ", with" : " and", kIsothermsFileName,
                          result.isotherm_readings.size());
  }
  if (!result.isotherm_falling_readings.empty()) {
    beside += fmt::format(" and {} ({} readings of their falling branches)",
                          kIsothermsFallingFileName, result.isotherm_falling_readings.size());
  }
  // Names the control file, the transitions file, the import record, the count of curve files and
  // the companions, all in the output folder.
  line(fmt::format("written: {}, {}, {} and {} curve files{} in {}", kControlFileName,
                   companion::kTransitionsFileName, kImportRecordFileName, result.curves.size(),
                   beside, folder));
  // Bytes of the files read (column titles, header values) are quoted: a NUL among them is shown,
  // so that the summary is not cut where it is printed.
  return shown(text);
}

}  // namespace quelvar::importer
