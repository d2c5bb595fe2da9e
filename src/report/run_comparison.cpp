/*
 * Reports each table given to --compare as it would be reported alone, gathers the reports into
 * one Comparison and writes the outputs asked for, or a summary to standard output. run_comparison
 * drives the order: it checks the labels, plans every output (plan_comparison_outputs) and the
 * sampling before any work, reports each table through report_of_table, then picks the field to
 * compare at. Each output pairs a checked target with a maker that builds the bytes only once the
 * Comparison is complete. A table that cannot be reported is left out and recorded, so the outputs
 * still cover the others.
 */
#include "report/run_comparison.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "report/analysis/transition_order.h"
#include "report/inputs/run_origin.h"
#include "report/outputs/compare_output.h"
#include "report/outputs/output_check.h"
#include "report/plots/compare_plans.h"
#include "report/plots/drawing.h"
#include "report/run_report.h"
#include "report/sampling/sampling.h"

namespace quelvar::report {
namespace {

namespace fs = std::filesystem;

// An output planned before the work: the checked target, and the maker that fills `bytes` from the
// finished Comparison or says why in `err`.
struct ComparisonOutput {
  CheckedOutput checked;
  std::function<bool(const Comparison&, std::string* bytes, std::string* err)> make;
};

// The comparison's HTML page: its own figures, and each sample's origin and two of its own
// figures (-dS_M against T and the entropy map), as its report alone draws them.
bool comparison_page(const Comparison& comparison, std::string* bytes, std::string* err) {
  PageFacts facts = page_facts();
  std::vector<RunOrigin> origins;
  // Sized to the samples up front, so that sample_figures[i] belongs to samples[i], and stays
  // empty when nothing is drawn.
  std::vector<std::vector<PageFigure>> sample_figures(comparison.samples.size());
  for (const ComparedSample& sample : comparison.samples) {
    // The origin is read from the folder of each table's path, in the order of the samples.
    origins.push_back(read_run_origin(fs::path(sample.table_path).parent_path()));
  }
  // A build that draws nothing makes the page without figures (the page says so).
  if (can_draw()) {
    for (const ComparePlotKind kind :
         {ComparePlotKind::peak, ComparePlotKind::rcp, ComparePlotKind::entropy}) {
      std::string svg;
      if (!render_figure(compare_figure(kind, comparison), PlotFormat::svg, &svg, err)) {
        *err =
            fmt::format("--html: cannot draw the {} plot: {}", compare_plot_kind_name(kind), *err);
        return false;
      }
      facts.figures.push_back({compare_plot_kind_title(kind), std::move(svg)});
    }
    // Each sample adds the same two plots that its single report would draw.
    for (std::size_t i = 0; i < comparison.samples.size(); ++i) {
      const ComparedSample& sample = comparison.samples[i];
      for (const PlotKind kind : {PlotKind::entropy, PlotKind::entropy_map}) {
        std::string svg;
        if (!render_plot(kind, PlotFormat::svg, sample.table, sample.report, &svg, err)) {
          *err = fmt::format("--html: cannot draw {}'s {} plot: {}", sample.label,
                             plot_kind_name(kind), *err);
          return false;
        }
        sample_figures[i].push_back({plot_kind_title(kind), std::move(svg)});
      }
    }
  }
  *bytes = format_comparison_html_page(comparison, origins, sample_figures, facts);
  return true;
}

bool plan_comparison_outputs(const ReportOptions& options, std::vector<ComparisonOutput>* outputs,
                             ReportError* err) {
  std::vector<CheckedOutput> checked;
  // Each path is checked against those planned before it (the shared `checked` list); the first
  // refusal stops the planning with `err` already set.
  const auto add = [&](const std::string& option, const std::string& path, auto make) {
    if (!check_planned_output(option, path, &checked, err)) return false;
    outputs->push_back({checked.back(), std::move(make)});
    return true;
  };
  // Wraps a formatter that cannot fail in the maker's signature, leaving the error string
  // untouched.
  const auto text = [](auto format) {
    return [format](const Comparison& comparison, std::string* bytes, std::string*) {
      *bytes = format(comparison);
      return true;
    };
  };
  if (!options.json_path.empty() &&
      !add("--json", options.json_path, text(format_comparison_json))) {
    return false;
  }
  if (!options.csv_path.empty() && !add("--csv", options.csv_path, text(format_comparison_csv))) {
    return false;
  }
  if (!options.html_path.empty() && !add("--html", options.html_path, comparison_page)) {
    return false;
  }
  // Plots are planned only when a prefix is given and the build can draw; otherwise no plot output
  // is planned and none is refused.
  if (!options.plot_prefix.empty() && can_draw()) {
    for (const ComparePlotKind kind :
         {ComparePlotKind::peak, ComparePlotKind::rcp, ComparePlotKind::entropy}) {
      for (const PlotFile& file :
           plot_files(options.plot_prefix, options.plot_formats, {compare_plot_kind_name(kind)})) {
        // `kind` and `file` are captured by value because the maker runs after the loop has ended.
        const auto draw = [kind, file](const Comparison& comparison, std::string* bytes,
                                       std::string* why) {
          if (render_figure(compare_figure(kind, comparison), file.format, bytes, why)) {
            return true;
          }
          *why = fmt::format("{}: cannot draw: {}", file.path, *why);
          return false;
        };
        if (!add("--plot", file.path, draw)) return false;
      }
    }
  }
  return true;
}

// The folder a table is in, as a path with a name: "Quelvar.dat" alone is in the working folder.
fs::path run_folder_of(const std::string& table_path) {
  // A parent with a real name is the run folder: "runs/a/Quelvar.dat" gives "runs/a". An empty
  // parent, ".", "..", or a parent whose path ends in a separator falls through.
  const fs::path parent = fs::path(table_path).parent_path();
  if (!parent.empty() && !parent.filename().empty() && parent.filename() != "." &&
      parent.filename() != "..") {
    return parent;
  }
  std::error_code error;
  // "Quelvar.dat" or "./Quelvar.dat" becomes the working folder's absolute path, with "." and ".."
  // removed by lexically_normal before the parent is taken.
  const fs::path absolute = fs::absolute(table_path, error).lexically_normal().parent_path();
  // If the absolute path cannot be formed, the plain parent is returned, which may be empty.
  return error ? parent : absolute;
}

}  // namespace

// Two passes: the first names each table after its folder and counts each name, the second
// replaces every name used more than once.
std::vector<std::string> default_sample_labels(const std::vector<std::string>& table_paths) {
  std::vector<std::string> labels;
  std::map<std::string, std::size_t> uses;
  for (const std::string& path : table_paths) {
    const fs::path folder = run_folder_of(path);
    // A folder with no name of its own, such as a root, is labelled with its whole path.
    labels.push_back(folder.filename().empty() ? folder.string() : folder.filename().string());
    ++uses[labels.back()];
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // For example, "x/run/Q.dat" and "y/run/Q.dat" both give "run", so they become "x/run" and
    // "y/run".
    if (uses[labels[i]] > 1) labels[i] = run_folder_of(table_paths[i]).string();
  }
  return labels;
}

bool run_comparison(const ReportOptions& options, ReportError* err) {
  // Step 1: everything that can be checked before the work.
  const std::vector<std::string>& tables = options.compare_tables;
  // A count of labels that does not match the tables is a usage error (the flag `true`), found
  // before any table is read.
  if (!options.labels.empty() && options.labels.size() != tables.size()) {
    *err = {fmt::format("--label was given {} time(s) for {} table(s) of --compare: give one "
                        "label per table, in the same order, or none",
                        options.labels.size(), tables.size()),
            true};
    return false;
  }
  std::vector<ComparisonOutput> outputs;
  if (!plan_comparison_outputs(options, &outputs, err)) return false;
  SamplingRequest request;
  // Without --samples the request is left default and no engine is looked for.
  if (options.samples > 0 && !plan_sampling(options, &request, err)) return false;

  // Step 2: each table's report, as it would be alone.
  const std::vector<std::string> labels =
      options.labels.empty() ? default_sample_labels(tables) : options.labels;
  Comparison comparison;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // A copy of the options with the compare list cleared and this table as the single one, so
    // report_of_table sees one ordinary run.
    ReportOptions one = options;
    one.compare_tables.clear();
    one.table_path = tables[i];
    ComparedSample sample{labels[i], tables[i], {}, {}};
    ReportError why;
    // A failed report is recorded with its reason instead of stopping the comparison.
    if (!report_of_table(one, request, &sample.table, &sample.report, &why)) {
      comparison.failed.push_back({labels[i], tables[i], why.message});
      continue;
    }
    comparison.samples.push_back(std::move(sample));
  }
  std::string failures;
  for (const FailedSample& failed : comparison.failed) {
    failures += fmt::format("\n  {}: {}", failed.label, failed.reason);
  }
  if (comparison.samples.empty()) {
    *err = {fmt::format("no table of --compare could be reported:{}", failures), false};
    return false;
  }
  comparison.field_given = options.compare_field.has_value();
  comparison.field =
      options.compare_field ? options.compare_field : highest_common_field(comparison.samples);
  // A field given with --compare-field must be held by at least one reported table.
  if (options.compare_field &&
      std::none_of(comparison.samples.begin(), comparison.samples.end(), [&](const auto& sample) {
        return field_column(sample.table, *options.compare_field).has_value();
      })) {
    *err = {fmt::format(
                "--compare-field {:g}: no table holds that field (the first holds {})",
                *options.compare_field,
                fmt::format("{} T", fmt::join(comparison.samples.front().table.fields, " T, "))),
            false};
    return false;
  }

  // Step 3: every output made in memory, then written (as a single report's).
  std::string why;
  // Outputs are made and written one by one in plan order; the first failure stops, and files
  // already written stay.
  for (const ComparisonOutput& output : outputs) {
    std::string content;
    if (!output.make(comparison, &content, &why) ||
        !companion::write_output(output.checked.target, content, &why)) {
      *err = {why, false};
      return false;
    }
  }
  // The summary goes to standard output only when no output at all was asked for.
  if (outputs.empty()) {
    const std::string summary = format_comparison_summary(comparison);
    if (std::fwrite(summary.data(), 1, summary.size(), stdout) != summary.size() ||
        std::fflush(stdout) != 0) {
      *err = {"cannot write the summary to standard output", false};
      return false;
    }
  }
  // The outputs already cover the reported tables; false still signals that some tables were left
  // out, naming each with its reason.
  if (!comparison.failed.empty()) {
    *err = {fmt::format("{} of {} table(s) of --compare could not be reported, and are left out "
                        "of the comparison:{}",
                        comparison.failed.size(), tables.size(), failures),
            false};
    return false;
  }
  return true;
}

}  // namespace quelvar::report
