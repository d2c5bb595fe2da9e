// The summary a person reads on standard output: one line per field with units in the header,
// "n/a" with a numbered footnote for every figure that is not available, then the peak fit and
// the first stretch; a sampled report adds a sigma column after each figure that has one, and
// says what sigma covers.
#pragma once

#include <string>
#include <vector>

#include "report/analysis/report.h"

namespace quelvar::report {

// The summary's content before it is laid out as text: what the console shows and what the HTML
// page (html_page.h) shows in tables, in the same words, with the same footnote marks.
struct SummaryParts {
  std::string heading;  // "TABLE: N field(s), M temperatures from A K to B K"
  // The figures of each field: a row of names, a row of units, then one row per field; a cell
  // that carries a footnote ends in its mark "[n]".
  std::vector<std::vector<std::string>> figures;
  std::string peak_fit;  // "Peak against field: ..."
  // The first stretch, when any field has one: its introduction, and rows as the figures'
  // (names, units, one per field).
  std::string first_stretch_intro;
  std::vector<std::vector<std::string>> first_stretch;
  std::string transition;  // "Transition: ...", empty without an assessment
  // For a first-order verdict: -dS with the jump counted once, its heading (or why there is none)
  // and rows as the figures'.
  std::string jump_counted_intro;
  std::vector<std::vector<std::string>> jump_counted;
  std::string hysteresis_intro;  // with both directions: the heading, or why there is no table
  std::vector<std::vector<std::string>> hysteresis;
  // With a heat capacity: where it came from, then the adiabatic change's reasons and notes.
  std::string adiabatic_intro;
  std::vector<std::string> adiabatic_notes;
  std::string isotherm_analysis;       // with the run's isotherms: their section, lines ending LF
  std::string uncertainty;             // with --samples: what sigma covers
  std::vector<std::string> footnotes;  // the text of note [i + 1]
};

SummaryParts summary_parts(const Report& report, const std::string& table_name);

// `table_name` is the table's path as the user gave it. The text ends with a newline.
std::string format_summary(const Report& report, const std::string& table_name);

}  // namespace quelvar::report
