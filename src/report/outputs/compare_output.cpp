/*
 * Renders a Comparison of several runs in three forms. The JSON holds one single-report object per
 * sample, with its label added. The CSV puts a sample column before the union of the samples'
 * columns. The text summary is a table at the comparison's field, followed by leader lines that
 * rank peak, RCP and RC. comparison_summary_parts builds the summary's pieces once, with every
 * missing figure's reason gathered as a numbered footnote, and format_comparison_summary joins
 * them into text. Samples whose report failed appear as a "failed" array, as rows with only a
 * label and a reason, and as a "Not compared" list.
 */
#include "report/outputs/compare_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "companion/byte_text.h"
#include "report/outputs/csv_output.h"
#include "report/outputs/json_output.h"
#include "report/outputs/text_layout.h"
#include "report/outputs/transition_output.h"

namespace quelvar::report {

// Each sample's object is report_to_json's object for its report and table, with "label" added.
// The field goes through optional_number.
nlohmann::json comparison_to_json(const Comparison& comparison) {
  nlohmann::json samples = nlohmann::json::array();
  for (const ComparedSample& sample : comparison.samples) {
    nlohmann::json json = report_to_json(sample.report, sample.table_path);
    json["label"] = sample.label;
    samples.push_back(std::move(json));
  }
  nlohmann::json failed = nlohmann::json::array();
  for (const FailedSample& sample : comparison.failed) {
    failed.push_back(
        {{"label", sample.label}, {"table", sample.table_path}, {"reason", sample.reason}});
  }
  return {{"compare_field", optional_number(comparison.field)},
          {"samples", samples},
          {"failed", failed}};
}

std::string format_comparison_json(const Comparison& comparison) {
  // The text is indented by two and ends with a newline, as format_json does for one report.
  return companion::json_text(comparison_to_json(comparison), 2) + "\n";
}

std::string format_comparison_csv(const Comparison& comparison) {
  std::vector<CsvTable> tables;
  for (const ComparedSample& sample : comparison.samples) {
    tables.push_back(csv_table(sample.report));
  }
  // The union of the samples' columns in the single report's order: each header is that order
  // with some columns left out, so a column new to the union goes after the last one known.
  std::vector<std::string> columns;
  // Worked merge: with columns [a, c] and a header [a, b, c], a is found and next becomes 1. b is
  // new and is inserted at 1, giving [a, b, c], and next becomes 2. c is found, and next becomes
  // 3.
  for (const CsvTable& table : tables) {
    std::size_t next = 0;
    for (const std::string& name : table.header) {
      const auto known = std::find(columns.begin(), columns.end(), name);
      if (known != columns.end()) {
        next = static_cast<std::size_t>(known - columns.begin()) + 1;
      } else {
        columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(next), name);
        ++next;
      }
    }
  }
  // With no reported sample there is no column at all, so a single "reasons" column gives the
  // failed rows' reasons a place.
  if (columns.empty()) columns.push_back("reasons");
  std::vector<std::string> header{"sample"};
  header.insert(header.end(), columns.begin(), columns.end());
  std::string out = csv_record(header);
  for (std::size_t s = 0; s < tables.size(); ++s) {
    for (const std::vector<std::string>& row : tables[s].rows) {
      // Cells are looked up by column name, so each sample's row lines up with the union. A column
      // the sample lacks gets the empty string that the map's operator[] creates.
      std::map<std::string, std::string> cells;
      for (std::size_t c = 0; c < row.size() && c < tables[s].header.size(); ++c) {
        cells[tables[s].header[c]] = row[c];
      }
      std::vector<std::string> record{comparison.samples[s].label};
      for (const std::string& name : columns) record.push_back(cells[name]);
      out += csv_record(record);
    }
  }
  for (const FailedSample& failed : comparison.failed) {
    // A failed sample's row has its label first, its reason in the last column, and every other
    // cell empty.
    std::vector<std::string> record(header.size());
    record.front() = failed.label;
    record.back() = "not reported: " + failed.reason;
    out += csv_record(record);
  }
  return out;
}

namespace {

std::string joined(const std::vector<std::string>& texts) {
  std::string text;
  // The parts are joined with "; ". An empty list gives an empty string.
  for (const std::string& part : texts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

// A figure of one sample at the comparison's field, and its sigma when sampled.
struct RankedValue {
  std::optional<double> value, sigma;
};

// The figures the summary ranks the samples by, at field column k.
struct Ranked {
  const char* name;
  const char* unit;
  int decimals;
  // Reads the figure at field column k. The sigma is filled only when the sample has an
  // uncertainty and k lies within its field_sigmas.
  std::function<RankedValue(const ComparedSample&, std::size_t)> of;
};

// The figures the leader lines rank, in the order they are printed. `decimals` sets the precision
// of both the values and the lead.
const Ranked kRanked[] = {
    {"peak", "J/kg/K", 4,
     [](const ComparedSample& s, std::size_t k) {
       const auto& u = s.report.uncertainty;
       return RankedValue{s.report.fields[k].peak,
                          u && k < u->field_sigmas.size() ? u->field_sigmas[k].peak : std::nullopt};
     }},
    {"RCP", "J/kg", 2,
     [](const ComparedSample& s, std::size_t k) {
       const auto& u = s.report.uncertainty;
       return RankedValue{s.report.fields[k].rcp,
                          u && k < u->field_sigmas.size() ? u->field_sigmas[k].rcp : std::nullopt};
     }},
    {"RC", "J/kg", 2,
     [](const ComparedSample& s, std::size_t k) {
       const auto& u = s.report.uncertainty;
       return RankedValue{s.report.fields[k].rc,
                          u && k < u->field_sigmas.size() ? u->field_sigmas[k].rc : std::nullopt};
     }},
};

// A peak counts as a result unless the transition analysis flags it unreliable at k. A sample with
// no transition, or with k beyond the flags, counts.
bool peak_is_result(const ComparedSample& sample, std::size_t k) {
  const auto& transition = sample.report.transition;
  return !(transition && k < transition->peak_unreliable.size() && transition->peak_unreliable[k]);
}

// "Largest peak at 5 T: b, 10.1337 J/kg/K, ahead of a (9.8765) by 0.2572 J/kg/K, 12.3 sigma."
std::string leader_line(const Ranked& ranked, const Comparison& comparison, double field) {
  struct Candidate {
    const ComparedSample* sample;
    RankedValue figure;
  };
  std::vector<Candidate> candidates;
  // Passed over for a first-order jump's marks, and for a first field step the rectangle from
  // 0 T cannot hold (the field's own peak reason).
  std::vector<std::string> passed_over, passed_over_steep;
  for (const ComparedSample& sample : comparison.samples) {
    // Samples with no column at this field, or without the figure there, are left out silently.
    // Only those whose peak is no result are named as passed over.
    const std::optional<std::size_t> k = field_column(sample.table, field);
    if (!k) continue;
    const RankedValue figure = ranked.of(sample, *k);
    if (!figure.value) continue;
    if (!peak_is_result(sample, *k)) {
      // transition is known to exist here, because peak_is_result is false only with it. A
      // non-empty peak reason at k marks the steep first field step; otherwise the case is a
      // first-order jump.
      const auto& reasons = sample.report.transition->peak_reasons;
      (*k < reasons.size() && !reasons[*k].empty() ? passed_over_steep : passed_over)
          .push_back(sample.label);
      continue;
    }
    candidates.push_back({&sample, figure});
  }
  std::string line = fmt::format("Largest {} at {:g} T: ", ranked.name, field);
  if (candidates.empty()) {
    line += "none (no sample has it at this field)";
  } else {
    // stable_sort keeps equal values in the comparison's order, so a tie goes to the earlier
    // sample.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
      return *a.figure.value > *b.figure.value;
    });
    const Candidate& first = candidates[0];
    line += fmt::format("{}, {:.{}f} {}", first.sample->label, *first.figure.value, ranked.decimals,
                        ranked.unit);
    if (candidates.size() == 1) {
      line += ", the only sample with one";
    } else {
      const Candidate& second = candidates[1];
      const double lead = *first.figure.value - *second.figure.value;
      line +=
          fmt::format(", ahead of {} ({:.{}f}) by {:.{}f} {}", second.sample->label,
                      *second.figure.value, ranked.decimals, lead, ranked.decimals, ranked.unit);
      if (first.figure.sigma && second.figure.sigma) {
        // The two sigmas add in quadrature. Worked: sigmas of 0.015 and 0.020 give 0.025, and a
        // lead of 0.2572 is then 10.3 sigma.
        const double sigma = std::hypot(*first.figure.sigma, *second.figure.sigma);
        line += sigma > 0 ? fmt::format(", {:.1f} sigma of the difference", lead / sigma)
                          : std::string(", sigma of the difference 0");
        // A lead below 2 sigma is flagged as within the noise. With a zero sigma no ratio is
        // printed.
        if (sigma > 0 && lead / sigma < 2) line += ": not beyond the noise";
      } else {
        line += " (without --samples: whether the lead is beyond the noise is not known)";
      }
    }
  }
  if (!passed_over.empty()) {
    line += fmt::format(
        "; passed over: {} (the peak at this field is no result of the field integral: a "
        "first-order jump; see the Clausius-Clapeyron value)",
        joined(passed_over));
  }
  if (!passed_over_steep.empty()) {
    line += fmt::format(
        "; passed over: {} (the peak at this field is no result: the first field step is too "
        "steep in field for the rectangle from 0 T, see the field's reason)",
        joined(passed_over_steep));
  }
  return line + "\n";
}

}  // namespace

ComparisonSummaryParts comparison_summary_parts(const Comparison& comparison) {
  ComparisonSummaryParts parts;
  Footnotes notes;
  const auto& samples = comparison.samples;
  // The test runs over the reported samples only, and it is false when there are none.
  const auto any = [&](auto test) { return std::any_of(samples.begin(), samples.end(), test); };
  const bool sampled = any([](const auto& s) { return s.report.uncertainty.has_value(); });
  const bool with_adiabatic = any([](const auto& s) { return s.report.adiabatic.has_value(); });
  const std::optional<double> field = comparison.field;
  // Gives a sample's Clausius-Clapeyron value at the comparison's field. It gives null when there
  // is no field, no transition or no column, when k is out of range, or when there is no value at
  // k.
  const auto cc_at = [&](const ComparedSample& s) -> const ClausiusClapeyron* {
    if (!field || !s.report.transition) return nullptr;
    const std::optional<std::size_t> k = field_column(s.table, *field);
    if (!k || *k >= s.report.transition->clausius_clapeyron.size()) return nullptr;
    const auto& cc = s.report.transition->clausius_clapeyron[*k];
    return cc ? &*cc : nullptr;
  };
  const bool with_cc = any([&](const auto& s) { return cc_at(s) != nullptr; });

  SummaryHeader header({"sample", "order"}, {"", ""}, sampled);
  header.add(kPeakColumn);
  // The Clausius-Clapeyron and dT_ad columns appear only when at least one sample has such a
  // value.
  if (with_cc) header.add(kClausiusClapeyronColumn);
  for (const SummaryColumn& column :
       {kPeakTemperatureColumn, kWidthColumn, kRcpColumn, kRcColumn}) {
    header.add(column);
  }
  // A comparison gives no sigma of dT_ad: the summary of each sample alone does.
  if (with_adiabatic) header.add(kAdiabaticColumn, false);
  header.add(kExponentColumn);
  const std::vector<std::string>& names = header.names();
  // The first two rows are the column names and their units. Every sample's row must end up with
  // names.size() cells.
  std::vector<std::vector<std::string>> rows{names, header.units()};

  // Prints the value with `decimals` digits, or "n/a" followed by the footnote mark of `reason`.
  const auto number = [&](const std::optional<double>& value, int decimals,
                          const std::string& reason) {
    if (value) return fmt::format("{:.{}f}", *value, decimals);
    return "n/a" + notes.mark(reason);
  };
  for (const ComparedSample& sample : samples) {
    const Report& report = sample.report;
    std::vector<std::string> row{sample.label,
                                 report.transition ? report.transition->verdict : "n/a"};
    const std::optional<std::size_t> k =
        field ? field_column(sample.table, *field) : std::optional<std::size_t>();
    // With no column at this field, every cell but the last is n/a with the reason, and the
    // exponent cell pushed after the branch fills the last one. Worked: with 10 names, the row
    // starts with 2 cells, gets 7 n/a cells to reach 9, and the exponent makes 10.
    if (!k) {
      const std::string why =
          field ? fmt::format("the table has no column at {:g} T", *field)
                : std::string("no field is common to all tables: give --compare-field B");
      while (row.size() + 1 < names.size()) row.push_back("n/a" + notes.mark(why));
    } else {
      const FieldFigures& f = report.fields[*k];
      // sigma is an empty FieldSigma when this sample was not sampled or k lies beyond its sigmas.
      const FieldSigma sigma =
          sampled && report.uncertainty && *k < report.uncertainty->field_sigmas.size()
              ? report.uncertainty->field_sigmas[*k]
              : FieldSigma{};
      // A sigma cell is added only when some sample is sampled, to match the header's sigma
      // columns. A sample without uncertainty then shows n/a with "not sampled".
      const auto sigma_cell = [&](const std::optional<double>& value, int decimals,
                                  const std::string& reason) {
        if (sampled) row.push_back(number(value, decimals, reason));
      };
      const std::string sigma_reason =
          report.uncertainty ? joined(sigma.reasons()) : std::string("not sampled");
      const std::vector<std::string> marks = transition_field_reasons(report, *k);
      // The figures built on a peak that is no result carry its mark too.
      const std::string no_result = marks.empty() ? "" : notes.mark(joined(marks));
      const auto resting_on_peak = [&](const std::optional<double>& value,
                                       const std::string& reason) {
        // Only a printed number gets the no-result mark; an n/a already carries its own reason.
        return number(value, 2, reason) + (value ? no_result : "");
      };
      row.push_back(
          fmt::format("{:.4f}", f.peak) +
          (f.inverse ? notes.mark("inverse effect: the figures are those of -(-dS)") : "") +
          (f.peak_at_edge ? notes.mark("peak at the table's first or last row: the true peak may "
                                       "lie outside the table")
                          : "") +
          no_result);
      sigma_cell(sigma.peak, 4, sigma_reason);
      if (with_cc) {
        const ClausiusClapeyron* cc = cc_at(sample);
        row.push_back(number(cc ? std::optional<double>(cc->ds) : std::nullopt, 4,
                             "no jump of the moment at this field: no Clausius-Clapeyron value"));
      }
      row.push_back(fmt::format("{:.2f}", f.t_peak));
      sigma_cell(sigma.t_peak, 2, sigma_reason);
      const std::string width_reason = joined(f.width_reasons);
      row.push_back(resting_on_peak(f.fwhm, width_reason));
      // A missing sigma is explained by the width reason when the figure itself is missing, and
      // otherwise by the sampling's reasons.
      sigma_cell(sigma.fwhm, 2, f.fwhm ? sigma_reason : width_reason);
      row.push_back(resting_on_peak(f.rcp, width_reason));
      sigma_cell(sigma.rcp, 2, f.rcp ? sigma_reason : width_reason);
      row.push_back(resting_on_peak(f.rc, width_reason));
      sigma_cell(sigma.rc, 2, f.rc ? sigma_reason : width_reason);
      if (with_adiabatic) {
        // A sample with no adiabatic data, or with k beyond its peaks, gets an empty
        // AdiabaticPeak, so the cell shows n/a with a reason.
        const AdiabaticPeak peak = report.adiabatic && *k < report.adiabatic->peaks.size()
                                       ? report.adiabatic->peaks[*k]
                                       : AdiabaticPeak{};
        row.push_back(number(peak.value, 2,
                             report.adiabatic ? "dT_ad is known at no temperature of this field"
                                              : "no heat capacity beside this table"));
      }
    }
    // The fit over peaks that are no result (a first-order transition's) says so, as alone.
    row.push_back(
        number(report.peak_fit.n, 4, report.peak_fit.reason) +
        (report.peak_fit.n && report.transition && !report.transition->peak_fit_reason.empty()
             ? notes.mark(report.transition->peak_fit_reason)
             : ""));
    // The exponent cell is appended on both branches above, so every row ends with it.
    rows.push_back(std::move(row));
  }

  // Worked: with three samples and --compare-field 5, the heading is "Comparison of 3 sample(s) at
  // 5 T (--compare-field)".
  parts.heading = fmt::format(
      "Comparison of {} sample(s){}", samples.size(),
      field ? fmt::format(" at {:g} T ({})", *field,
                          comparison.field_given ? "--compare-field"
                                                 : "the highest field common to all tables")
            : std::string(": no field common to all tables"));
  parts.rows = std::move(rows);
  // Leader lines are made only with a field and at least one sample. leader_line's trailing
  // newline is stripped, so the parts hold bare lines.
  if (field && !samples.empty()) {
    for (const Ranked& ranked : kRanked) {
      std::string line = leader_line(ranked, comparison, *field);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      parts.leaders.push_back(std::move(line));
    }
  }
  // The uncertainty's scope text is taken from the first sampled sample only.
  if (sampled) {
    for (const ComparedSample& sample : samples) {
      if (!sample.report.uncertainty) continue;
      parts.uncertainty =
          "Uncertainty (each sample alone): " + uncertainty_scope_text(*sample.report.uncertainty) +
          ".";
      break;
    }
  }
  for (const FailedSample& failed : comparison.failed) {
    parts.not_compared.push_back(
        fmt::format("{} ({}): {}", failed.label, failed.table_path, failed.reason));
  }
  parts.closing =
      "Every field of every sample: --csv and --json; one sample alone: quelvar-report TABLE.";
  parts.footnotes = notes.texts();
  return parts;
}

std::string format_comparison_summary(const Comparison& comparison) {
  const ComparisonSummaryParts parts = comparison_summary_parts(comparison);
  // The labels and verdicts read from the left, the numbers from the right.
  std::string out = parts.heading + "\n\n" + aligned_rows(parts.rows, 2);
  if (!parts.leaders.empty()) {
    out += "\n";
    for (const std::string& line : parts.leaders) out += line + "\n";
  }
  if (!parts.uncertainty.empty()) out += "\n" + parts.uncertainty + "\n";
  if (!parts.not_compared.empty()) {
    out += "\nNot compared (their reports could not be made):\n";
    for (const std::string& line : parts.not_compared) out += "  " + line + "\n";
  }
  out += "\n" + parts.closing + "\n";
  // The footnotes are numbered from 1 in the order notes.texts() returns them.
  if (!parts.footnotes.empty()) {
    out += "\n";
    for (std::size_t i = 0; i < parts.footnotes.size(); ++i) {
      out += fmt::format("[{}] {}\n", i + 1, parts.footnotes[i]);
    }
  }
  return out;
}

}  // namespace quelvar::report
