/*
 * Computes each field's figures column by column, then passes the collected peaks and inverse
 * flags to the power-law fit and the exponent, and the figures to the first stretch.
 */
#include "report/analysis/report.h"

namespace quelvar::report {

Report compute_report(const ResultTable& table, std::span<const double> lifts,
                      const std::vector<FieldFigures>* run_fields) {
  Report report;
  std::vector<double> peaks;
  std::vector<bool> inverse_flags;
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    // Null for a table read on its own; a field beyond the run's count is estimated from its own
    // rows.
    const PeakEstimate* run_peak =
        run_fields != nullptr && k < run_fields->size() ? &(*run_fields)[k].peak_estimate : nullptr;
    report.fields.push_back(compute_field_figures(table.fields[k], table.temperatures,
                                                  table.columns[k], lifts, run_peak));
    peaks.push_back(report.fields.back().peak);
    inverse_flags.push_back(report.fields.back().inverse);
  }
  report.peak_fit = fit_peak_power_law(table.fields, peaks);
  report.exponent = compute_exponent(table, inverse_flags);
  report.first_stretch = compute_first_stretch(table, report.fields);
  return report;
}

}  // namespace quelvar::report
