// Everything the report computes from one result table: the figures of each field, the peak's
// field dependence, the local exponent and the first stretch; and, when the run was sampled, the
// uncertainty of all of it.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "report/analysis/adiabatic.h"
#include "report/analysis/exponent.h"
#include "report/analysis/field_figures.h"
#include "report/analysis/first_stretch.h"
#include "report/analysis/isotherm_analysis.h"
#include "report/analysis/peak_fit.h"
#include "report/analysis/transition_order.h"
#include "report/analysis/uncertainty.h"
#include "report/inputs/table_file.h"

namespace quelvar::report {

// The lifts (K) used for the temperature-averaged entropy change when none are asked for.
inline constexpr double kDefaultLifts[] = {3.0, 10.0};

struct Report {
  std::vector<FieldFigures> fields;
  PeakFit peak_fit;
  ExponentTable exponent;
  std::vector<FirstStretch> first_stretch;   // one per field
  std::optional<Uncertainty> uncertainty;    // set when the run was sampled
  std::optional<AdiabaticReport> adiabatic;  // set when a heat capacity was given or found
  // The order of the transition, set for the table given (not for each sample): transition_order.h.
  std::optional<TransitionAssessment> transition;
  // The analysis of the run's isotherms (isotherm_analysis.h), set when isotherms.dat is beside
  // the table.
  std::optional<IsothermAnalysis> isotherm_analysis;
};

// A pure function of the table (no state, no input or output), so that it applies alike to a table
// read from a file and to each of several sampled tables of one run. Leaves `uncertainty` empty.
// For a sample of a run, `run_fields` are the run's figures: each peak is then found by the run's
// function of the rows (compute_field_figures' `run_peak`).
Report compute_report(const ResultTable& table, std::span<const double> lifts,
                      const std::vector<FieldFigures>* run_fields = nullptr);

}  // namespace quelvar::report
