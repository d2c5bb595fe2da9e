/*
 * Builds self-contained HTML pages for one report and for a comparison of samples, reusing the
 * summary's parts (summary_parts, comparison_summary_parts) as tables and paragraphs. Text passes
 * through html_escape before it enters the markup. Figures go in as inline SVG, and inline_svg
 * prefixes their ids per page and per figure, the page prefix starting with a digest of all the
 * page's SVGs. page_start opens the document, its style and the qr div that every style rule is
 * scoped to; each format function closes that div, the body and the html itself.
 */
#include "report/outputs/html_page.h"

#include <fmt/format.h>

#include <string_view>

#include "companion/heat_capacity_file.h"
#include "companion/run_binding.h"
#include "report/outputs/compare_output.h"
#include "report/outputs/summary_text.h"

namespace quelvar::report {
namespace {

// The page's whole style: inline, no font or image fetched; tables that a spreadsheet takes as
// they are copied. Every rule is scoped to the page's own block, so that the page shown inside
// another document (a Jupyter notebook's output) styles nothing of it.
constexpr std::string_view kStyle =
    ".qr{font-family:'DejaVu Sans',sans-serif;margin:2em auto;max-width:1100px;padding:0 1em;"
    "color:#111;line-height:1.4}"
    ".qr h1{font-size:1.5em}.qr h2{font-size:1.2em;margin-top:1.8em;border-bottom:1px solid #ccc}"
    ".qr table{border-collapse:collapse;margin:0.6em 0}.qr .wide{overflow-x:auto}"
    ".qr th,.qr td{border:1px solid #bbb;padding:0.2em 0.5em;text-align:right;"
    "white-space:nowrap}"
    ".qr th{background:#eee}.qr td.text,.qr th.text{text-align:left;white-space:normal}"
    ".qr figure{margin:1em 0}.qr figure svg{max-width:100%;height:auto;border:1px solid #ddd}"
    ".qr figcaption{font-size:0.9em;color:#444}"
    ".qr .verdict{font-size:1.1em;font-weight:bold}.qr .note{color:#555}"
    ".qr ol.notes li{margin:0.3em 0}";

void replace_all(std::string* text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, not after `from`: each `to` used here contains
  // `from`, so resuming earlier would find the same match again without end. With from id=" and to
  // id="q1-, a match at 0 resumes the search at 7.
  for (std::size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

std::string paragraph(const std::string& text, const char* css_class = nullptr) {
  // Empty text yields nothing at all, not an empty <p>, so optional parts can be passed in without
  // a check.
  if (text.empty()) return {};
  return css_class == nullptr
             ? "<p>" + html_escape(text) + "</p>\n"
             : fmt::format("<p class=\"{}\">{}</p>\n", css_class, html_escape(text));
}

// Rows of cells as a table: the first `header_rows` as headers, and the first `text_columns`
// columns as text (left-aligned), the others as numbers.
std::string html_table(const std::vector<std::vector<std::string>>& rows, std::size_t header_rows,
                       std::size_t text_columns) {
  // A wide table scrolls within the page rather than widening it.
  std::string out = "<div class=\"wide\"><table>\n";
  // With header_rows 2 and four rows, rows 0 and 1 go in <thead> and rows 2 and 3 in <tbody>. With
  // header_rows 0 the tbody opens at row 0, and a table of header rows only gets no tbody.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const bool header = r < header_rows;
    if (r == 0 && header) out += "<thead>\n";
    if (r == header_rows) out += "<tbody>\n";
    out += "<tr>";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const char* tag = header ? "th" : "td";
      // Cells in the first text_columns columns get class text, which the style aligns left and
      // lets wrap; the others stay right-aligned and unwrapped, as numbers.
      out += c < text_columns ? fmt::format("<{} class=\"text\">", tag) : fmt::format("<{}>", tag);
      out += html_escape(rows[r][c]) + fmt::format("</{}>", tag);
    }
    out += "</tr>\n";
    if (header && r + 1 == header_rows) out += "</thead>\n";
  }
  if (rows.size() > header_rows) out += "</tbody>\n";
  return out + "</table></div>\n";
}

// A value of import.json as a cell: text as it is, numbers and lists as JSON writes them.
std::string json_cell(const nlohmann::json& value) {
  // Lists and objects are flattened recursively: ["a", 2] becomes "a, 2" and {"x": 1} becomes "x
  // 1"; numbers, booleans and null fall through to dump().
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string text;
    for (const nlohmann::json& item : value) text += (text.empty() ? "" : ", ") + json_cell(item);
    return text;
  }
  if (value.is_object()) {
    std::string text;
    for (const auto& [key, item] : value.items()) {
      text += (text.empty() ? "" : ", ") + key + " " + json_cell(item);
    }
    return text;
  }
  return value.dump();
}

// Where the run came from: the files read, the options given, the grid and the divisor.
std::string origin_section(const RunOrigin& origin) {
  // A null record means there is no import.json to show, so only the origin's note is written.
  // nlohmann's at() throws when a key is missing, so a non-null record must carry exports,
  // heat_capacity, result (with its grid) and options.
  if (origin.record.is_null()) return paragraph(origin.note, "note");
  const nlohmann::json& record = origin.record;
  std::string out;
  std::vector<std::vector<std::string>> files{{"file", "read as", "size (bytes)", "checksum"}};
  const auto add_file = [&](const nlohmann::json& file, const char* role) {
    files.push_back({json_cell(file.at("name")), role, json_cell(file.at("size")),
                     json_cell(file.at("checksum"))});
  };
  for (const nlohmann::json& file : record.at("exports")) add_file(file, "magnetometer export");
  // heat_capacity may be null, and only then is its row left out.
  if (!record.at("heat_capacity").is_null()) add_file(record.at("heat_capacity"), "heat capacity");
  out += html_table(files, 1, 2);
  const nlohmann::json& result = record.at("result");
  const nlohmann::json& grid = result.at("grid");
  std::vector<std::vector<std::string>> made{
      {"what the import made", "value"},
      {"temperature grid",
       fmt::format("{} K to {} K by {} K ({} temperatures)", json_cell(grid.at("start")),
                   json_cell(grid.at("end")), json_cell(grid.at("step")),
                   json_cell(grid.at("temperatures")))},
      {"divisor", json_cell(result.at("divisor"))},
      {"divisor from", json_cell(result.at("divisor_origin"))},
      {"bins", json_cell(result.at("bin_rule"))}};
  out += html_table(made, 1, 2);
  // The options as given; those left to their defaults (null, false, empty) are not shown.
  std::vector<std::vector<std::string>> options{{"option", "value"}};
  for (const auto& [key, value] : record.at("options").items()) {
    // An option left at null, false, an empty string or an empty list is skipped; only when no row
    // remains besides the header does the note replace the table.
    if (value.is_null() || value == false ||
        (value.is_string() && value.get<std::string>().empty()) ||
        (value.is_array() && value.empty())) {
      continue;
    }
    options.push_back({key, json_cell(value)});
  }
  if (options.size() > 1) {
    out += html_table(options, 1, 2);
  } else {
    out += paragraph("Every option of the import but its files was left to its default.", "note");
  }
  return out;
}

std::string transition_section(const Report& report) {
  // The verdict "undecided" reads "Order undecided", and any other verdict v reads "v-order
  // transition"; each reason then follows as a list item.
  if (!report.transition) return paragraph("The order of the transition was not assessed.");
  const TransitionAssessment& transition = *report.transition;
  std::string out =
      paragraph(transition.verdict == "undecided" ? std::string("Order undecided")
                                                  : transition.verdict + "-order transition",
                "verdict");
  out += "<ul>\n";
  for (const std::string& reason : transition.reasons) {
    out += "<li>" + html_escape(reason) + "</li>\n";
  }
  return out + "</ul>\n";
}

std::string inline_figures(const std::vector<PageFigure>& figures, const std::string& id_prefix) {
  std::string out;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const PageFigure& figure = figures[i];
    // Each figure's ids get the section prefix plus its 1-based index, so figure 2 under prefix P
    // becomes P2-, which keeps apart the ids of figures that were numbered alike.
    out += "<figure>\n" + inline_svg(figure.svg, fmt::format("{}{}-", id_prefix, i + 1)) +
           "\n<figcaption>" + html_escape(figure.title) + "</figcaption>\n</figure>\n";
  }
  return out;
}

// The figures' ids start with a digest of the figures, so that two pages shown in one document
// (two reports in a notebook) do not take each other's glyphs either.
std::string page_id_prefix(const PageFacts& facts,
                           const std::vector<std::vector<PageFigure>>& more = {}) {
  // The digest covers every SVG on the page, the page's own figures and each sample's, so pages
  // with different figures get different prefixes. Only the first eight characters of its text are
  // kept.
  companion::ContentDigest digest;
  for (const PageFigure& figure : facts.figures) digest.add(figure.svg);
  for (const auto& figures : more) {
    for (const PageFigure& figure : figures) digest.add(figure.svg);
  }
  return fmt::format("q{}-", digest.text().substr(0, 8));
}

std::string figures_section(const PageFacts& facts, const std::string& id_prefix) {
  const std::string out = "<h2>Figures</h2>\n";
  // With no figures, the note saying why is shown under the same heading instead.
  if (facts.figures.empty()) return out + paragraph(facts.no_figures_note, "note");
  return out + inline_figures(facts.figures, id_prefix);
}

std::string notes_section(const std::vector<std::string>& footnotes) {
  // Without footnotes there is no Notes heading either; the list's order is the footnote
  // numbering, with the i-th entry being mark [i + 1].
  if (footnotes.empty()) return {};
  std::string out = "<h2>Notes</h2>\n<ol class=\"notes\">\n";
  for (const std::string& note : footnotes) out += "<li>" + html_escape(note) + "</li>\n";
  return out + "</ol>\n";
}

std::string page_start(const std::string& title) {
  // The title fills both <title> and <h1>, escaped each time; kStyle is inserted as it is.
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>{}</title>\n<style>{}</style>\n</head>\n<body>\n<div class=\"qr\">\n<h1>{}</h1>\n",
      html_escape(title), kStyle, html_escape(title));
}

std::string made_by(const PageFacts& facts) {
  return paragraph(fmt::format("Made by {} on {}.", facts.program, facts.date), "note");
}

}  // namespace

// Works byte by byte, so UTF-8 sequences pass through unchanged; only &, <, > and " are rewritten.
std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string inline_svg(const std::string& svg, const std::string& prefix) {
  std::string out = svg;
  // The declaration is removed only when the text starts with <?xml, and without a closing ?>
  // everything is erased; the leading CR and LF left after it are then trimmed.
  if (out.rfind("<?xml", 0) == 0) {
    const std::size_t end = out.find("?>");
    out.erase(0, end == std::string::npos ? out.size() : end + 2);
  }
  while (!out.empty() && (out.front() == '\n' || out.front() == '\r')) out.erase(0, 1);
  // Every id=", href="# and url(# gets the same prefix, so each id and the references to it still
  // match after renaming.
  replace_all(&out, "id=\"", "id=\"" + prefix);
  replace_all(&out, "href=\"#", "href=\"#" + prefix);
  replace_all(&out, "url(#", "url(#" + prefix);
  return out;
}

std::string format_html_page(const Report& report, const std::string& table_path,
                             const RunOrigin& origin, const PageFacts& facts) {
  // Sections come in this order: heading, made-by line, origin, transition verdict, the optional
  // first-order tables, figures of merit, then the optional first stretch, adiabatic, isotherm and
  // uncertainty parts, then figures and notes. Each optional part is skipped when its intro text
  // is empty.
  const SummaryParts parts = summary_parts(report, table_path);
  std::string out = page_start("quelvar report: " + table_path);
  out += paragraph(parts.heading);
  out += made_by(facts);
  out += "<h2>Where the run came from</h2>\n" + origin_section(origin);
  out += "<h2>Transition</h2>\n" + transition_section(report);
  // A first-order run's -dS with the jump counted once and its thermal hysteresis, as in the
  // summary: their headings carry the footnote marks the notes below list.
  if (!parts.jump_counted_intro.empty()) {
    out += "<h3>-dS with the jump counted once</h3>\n" + paragraph(parts.jump_counted_intro);
    if (!parts.jump_counted.empty()) out += html_table(parts.jump_counted, 2, 0);
  }
  if (!parts.hysteresis_intro.empty()) {
    out += "<h3>Thermal hysteresis</h3>\n" + paragraph(parts.hysteresis_intro);
    if (!parts.hysteresis.empty()) out += html_table(parts.hysteresis, 2, 0);
  }
  out += "<h2>Figures of merit per field</h2>\n";
  out += html_table(parts.figures, 2, 0);
  out += paragraph(parts.peak_fit);
  if (!parts.first_stretch_intro.empty()) {
    out += "<h2>First stretch</h2>\n" + paragraph(parts.first_stretch_intro);
    out += html_table(parts.first_stretch, 2, 0);
  }
  if (!parts.adiabatic_intro.empty()) {
    out += "<h2>Adiabatic temperature change</h2>\n" + paragraph(parts.adiabatic_intro);
    for (const std::string& note : parts.adiabatic_notes) out += paragraph(note);
  }
  if (!parts.isotherm_analysis.empty()) {
    // The isotherm analysis is preformatted text with its own indents, so it is kept whole in
    // <pre> rather than split into paragraphs.
    out += "<h2>Isotherms</h2>\n<pre>" + html_escape(parts.isotherm_analysis) + "</pre>\n";
  }
  if (!parts.uncertainty.empty()) out += "<h2>Uncertainty</h2>\n" + paragraph(parts.uncertainty);
  // The "f" follows the comparison page's scheme, where page figures take "f" and each sample's
  // figures take "s1-", "s2-" and so on.
  out += figures_section(facts, page_id_prefix(facts) + "f");
  out += notes_section(parts.footnotes);
  return out + "</div>\n</body>\n</html>\n";
}

std::string format_comparison_html_page(const Comparison& comparison,
                                        const std::vector<RunOrigin>& origins,
                                        const std::vector<std::vector<PageFigure>>& sample_figures,
                                        const PageFacts& facts) {
  const ComparisonSummaryParts parts = comparison_summary_parts(comparison);
  std::string out = page_start("quelvar comparison");
  out += paragraph(parts.heading);
  out += made_by(facts);
  out += "<h2>Samples</h2>\n";
  // Two header rows (names and units) and two text columns (label and verdict), as
  // comparison_summary_parts lays out its rows.
  out += html_table(parts.rows, 2, 2);
  for (const std::string& line : parts.leaders) out += paragraph(line);
  if (!parts.uncertainty.empty()) out += paragraph(parts.uncertainty);
  if (!parts.not_compared.empty()) {
    out += "<h2>Not compared</h2>\n<p>Their reports could not be made:</p>\n<ul>\n";
    for (const std::string& line : parts.not_compared) {
      out += "<li>" + html_escape(line) + "</li>\n";
    }
    out += "</ul>\n";
  }
  out += paragraph(parts.closing, "note");
  // One prefix serves the whole page: page figures take prefix, "f" and their index, and sample
  // i's figures take prefix, "s", i + 1, "-" and their index. With prefix P, the first figure of
  // the second sample gets ids starting Ps2-1-.
  const std::string id_prefix = page_id_prefix(facts, sample_figures);
  out += figures_section(facts, id_prefix + "f");
  for (std::size_t i = 0; i < comparison.samples.size(); ++i) {
    const ComparedSample& sample = comparison.samples[i];
    out += fmt::format("<h2>{}</h2>\n", html_escape(sample.label));
    out += paragraph(fmt::format("Table {}", sample.table_path));
    out += "<h3>Transition</h3>\n" + transition_section(sample.report);
    out += "<h3>Where the run came from</h3>\n";
    // origins and sample_figures are read by the sample's index and may be shorter; a sample
    // beyond them gets no origin table or figures, but its heading and transition still show.
    out += i < origins.size() ? origin_section(origins[i]) : std::string();
    if (i < sample_figures.size() && !sample_figures[i].empty()) {
      out += "<h3>Figures</h3>\n" +
             inline_figures(sample_figures[i], fmt::format("{}s{}-", id_prefix, i + 1));
    }
  }
  out += notes_section(parts.footnotes);
  return out + "</div>\n</body>\n</html>\n";
}

}  // namespace quelvar::report
