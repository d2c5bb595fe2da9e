// The report as one self-contained HTML page, to open offline or send by mail: no script, no
// stylesheet, font or image by reference; the style is inline and every figure an inline SVG, so
// the page reads the same without JavaScript and without a network. It shows what the summary
// shows (the same parts, summary_text.h, as real tables), where the run came from (import.json),
// the transition's verdict with its reasons, the figures and every footnote.
#pragma once

#include <string>
#include <vector>

#include "report/analysis/comparison.h"
#include "report/analysis/report.h"
#include "report/inputs/run_origin.h"

namespace quelvar::report {

// A figure of the page: its title and the SVG document that draws it (cairo's, as --plot writes
// it).
struct PageFigure {
  std::string title;
  std::string svg;
};

// What the page shows beside the report: the program and when it ran, and the figures, or why
// there are none (a build without cairo).
struct PageFacts {
  std::string program;  // "quelvar-report 1.0.0"
  std::string date;     // as it is to be shown, such as "2026-12-13 18:10 UTC"
  std::vector<PageFigure> figures;
  std::string no_figures_note;  // shown instead of the figures when there are none
};

// The page of one report; `origin` is where its run came from.
std::string format_html_page(const Report& report, const std::string& table_path,
                             const RunOrigin& origin, const PageFacts& facts);

// The page of a comparison: its summary's table and lines, its figures (`facts`), and per sample
// its verdict, origin and own figures. `origins` and `sample_figures` hold one entry per compared
// sample, in order.
std::string format_comparison_html_page(const Comparison& comparison,
                                        const std::vector<RunOrigin>& origins,
                                        const std::vector<std::vector<PageFigure>>& sample_figures,
                                        const PageFacts& facts);

// `svg` as an element of an HTML page: without its XML declaration, and with every id and every
// reference to one (href="#...", url(#...)) given `prefix`, so that the figures of one page, whose
// ids cairo numbers alike, do not take each other's glyphs and clips.
std::string inline_svg(const std::string& svg, const std::string& prefix);

// Text with &, <, > and " written as character references.
std::string html_escape(const std::string& text);

}  // namespace quelvar::report
