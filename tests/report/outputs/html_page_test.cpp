// The HTML page as text: the summary's parts as real tables with every footnote, the run's origin
// from its import record, the verdict with its reasons, the figures inline with ids of their own,
// and nothing that reaches outside the page. Built and run on Windows too (no drawing here: the
// figures are given).
#include "report/outputs/html_page.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "report/analysis/report.h"
#include "report/outputs/summary_text.h"

namespace quelvar::report {
namespace {

// Field 1 T: a triangle with its width; field 2 T: a right side that never drops below half its
// peak, so its width is n/a with a footnote.
ResultTable sample_table() {
  ResultTable table;
  table.fields = {1, 2};
  table.temperatures = {0, 1, 2, 3, 4};
  table.columns = {{0, 1, 3, 1, 0}, {0, 1, 4, 3, 2.5}};
  return table;
}

// import.json as quelvar-import writes it, with what the page shows.
nlohmann::json import_record() {
  return nlohmann::json::parse(R"json({
    "format": "quelvar-import run record 1", "run_digest": "00ff",
    "exports": [{"name": "sweeps <A&B>.dat", "path": "../sweeps.dat", "absolute_path": "/x",
                 "size": 12345, "checksum": "9f86d081884c7d65"}],
    "heat_capacity": null,
    "options": {"mass_grams": 0.0125, "isotherms": false, "direction": null, "fields_tesla": [],
                "temperature_column": "Temperature (K)", "field_column": ""},
    "result": {"grid": {"start": 250, "step": 1, "end": 340, "temperatures": 91},
               "divisor": 0.0125, "divisor_origin": "the mass given by --mass",
               "bin_rule": "arc-length", "curve_files": []}})json");
}

// Every reference of the page that could leave it: src=, href= and url( not to "#" within it,
// and the elements that fetch (script, link, import, object, iframe, img).
std::vector<std::string> external_references(const std::string& page) {
  std::vector<std::string> found;
  for (const std::string& opener :
       {std::string("src="), std::string("href=\""), std::string("href='"), std::string("url(")}) {
    for (std::size_t at = page.find(opener); at != std::string::npos;
         at = page.find(opener, at + 1)) {
      const std::size_t target = at + opener.size();
      if (opener == "src=" || page.compare(target, 1, "#") != 0) {
        found.push_back(page.substr(at, 40));
      }
    }
  }
  for (const char* element :
       {"<script", "<link", "@import", "<object", "<iframe", "<img", "<embed"}) {
    if (page.find(element) != std::string::npos) found.push_back(element);
  }
  return found;
}

// The ids of the page, each once.
bool ids_are_unique(const std::string& page) {
  std::set<std::string> ids;
  for (std::size_t at = page.find(" id=\""); at != std::string::npos;
       at = page.find(" id=\"", at + 1)) {
    const std::size_t start = at + 5;
    if (!ids.insert(page.substr(start, page.find('"', start) - start)).second) return false;
  }
  return true;
}

// A figure as cairo writes one: an XML declaration, glyphs and a clip referred to by id.
std::string cairo_like_svg(const std::string& mark) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"480pt\" height=\"360pt\">\n"
         "<defs><g><symbol id=\"glyph0-1\"><path d=\"M 0 0\"/></symbol></g>"
         "<clipPath id=\"clip1\"><path d=\"M 0 0 L 1 1\"/></clipPath></defs>"
         "<g clip-path=\"url(#clip1)\"><use xlink:href=\"#glyph0-1\" x=\"1\"/></g>" +
         mark + "</svg>\n";
}

TEST(InlineSvg, DropsTheDeclarationAndPrefixesEveryIdAndReference) {
  const std::string svg = inline_svg(cairo_like_svg(""), "f3-");
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u) << svg;
  EXPECT_EQ(svg.find("<?xml"), std::string::npos);
  EXPECT_NE(svg.find("id=\"f3-glyph0-1\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("id=\"f3-clip1\""), std::string::npos);
  EXPECT_NE(svg.find("url(#f3-clip1)"), std::string::npos);
  EXPECT_NE(svg.find("xlink:href=\"#f3-glyph0-1\""), std::string::npos);
  EXPECT_EQ(svg.find("\"#glyph"), std::string::npos);
  // The namespace declarations are no references and stay as they are.
  EXPECT_NE(svg.find("xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
}

TEST(HtmlPage, HoldsTheSummaryAsTablesTheOriginTheVerdictAndEveryNote) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{2};
  Report report = compute_report(table, lifts);
  TransitionAssessment transition;
  transition.verdict = "second";
  transition.reasons = {"no jump of the moment at any field", "n stays at or below 2"};
  report.transition = transition;
  PageFacts facts{"quelvar-report 9.9", "2026-01-02 03:04 UTC", {}, ""};
  for (int i = 0; i < 5; ++i) {
    facts.figures.push_back({"figure " + std::to_string(i), cairo_like_svg("")});
  }
  const std::string page =
      format_html_page(report, "run<1>/Quelvar.dat", {import_record(), ""}, facts);

  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(external_references(page), std::vector<std::string>{});
  EXPECT_TRUE(ids_are_unique(page));
  std::size_t figures = 0;
  for (std::size_t at = page.find("<svg "); at != std::string::npos;
       at = page.find("<svg ", at + 1))
    ++figures;
  EXPECT_EQ(figures, 5u);
  // Text is escaped wherever it comes from.
  EXPECT_NE(page.find("run&lt;1&gt;/Quelvar.dat"), std::string::npos);
  EXPECT_EQ(page.find("run<1>"), std::string::npos);
  EXPECT_NE(page.find("sweeps &lt;A&amp;B&gt;.dat"), std::string::npos);
  // The origin: size, checksum, grid, divisor and its origin, and the options given.
  for (const char* fact : {"<td>12345</td>", "9f86d081884c7d65", "250 K to 340 K by 1 K (91",
                           "the mass given by --mass", "mass_grams", "Temperature (K)"}) {
    EXPECT_NE(page.find(fact), std::string::npos) << fact;
  }
  // Left to their defaults: not listed.
  EXPECT_EQ(page.find("isotherms"), std::string::npos);
  EXPECT_EQ(page.find("field_column"), std::string::npos);
  EXPECT_NE(page.find("quelvar-report 9.9 on 2026-01-02 03:04 UTC"), std::string::npos);
  EXPECT_NE(page.find("second-order transition"), std::string::npos);
  EXPECT_NE(page.find("<li>n stays at or below 2</li>"), std::string::npos);
  // Every cell of the summary's figures is a cell of a table, and every footnote is listed.
  const SummaryParts parts = summary_parts(report, "run<1>/Quelvar.dat");
  for (std::size_t r = 0; r < parts.figures.size(); ++r) {
    const char* tag = r < 2 ? "th" : "td";
    for (const std::string& cell : parts.figures[r]) {
      const std::string escaped = html_escape(cell);
      EXPECT_TRUE(page.find("<" + std::string(tag) + ">" + escaped + "</" + tag + ">") !=
                      std::string::npos ||
                  page.find("class=\"text\">" + escaped + "</" + tag + ">") != std::string::npos)
          << cell;
    }
  }
  ASSERT_FALSE(parts.footnotes.empty());
  for (const std::string& note : parts.footnotes) {
    EXPECT_NE(page.find("<li>" + html_escape(note) + "</li>"), std::string::npos) << note;
  }
  EXPECT_NE(page.find(html_escape(parts.peak_fit)), std::string::npos);
}

// A sampled report: the figures' sigma columns are columns of the page's table, and the page says
// what sigma covers.
TEST(HtmlPage, SampledReportHasSigmaColumns) {
  const ResultTable table = sample_table();
  Report report = compute_report(table, std::vector<double>{2});
  Uncertainty uncertainty;
  uncertainty.samples = 10;
  uncertainty.field_sigmas.resize(table.fields.size());
  uncertainty.field_sigmas[0].peak = 0.125;
  report.uncertainty = uncertainty;
  const std::string page = format_html_page(report, "Quelvar.dat", {nullptr, "none"},
                                            PageFacts{"quelvar-report 9.9", "today", {}, ""});
  EXPECT_NE(page.find("<th>\u00b1</th>"), std::string::npos);
  EXPECT_NE(page.find("<td>0.1250</td>"), std::string::npos);
  EXPECT_NE(page.find("<h2>Uncertainty</h2>\n<p>Uncertainty: "), std::string::npos);
}

// Without figures (a build without cairo) the page says why, and without an import record it says
// where the run's origin went.
TEST(HtmlPage, SaysWhyFiguresOrOriginAreMissing) {
  const Report report = compute_report(sample_table(), std::vector<double>{2});
  const PageFacts facts{"quelvar-report 9.9", "today", {}, "This build has no cairo."};
  const std::string page =
      format_html_page(report, "Quelvar.dat", {nullptr, "no import.json beside the table"}, facts);
  EXPECT_EQ(page.find("<svg"), std::string::npos);
  EXPECT_NE(page.find("This build has no cairo."), std::string::npos);
  EXPECT_NE(page.find("no import.json beside the table"), std::string::npos);
  EXPECT_NE(page.find("The order of the transition was not assessed."), std::string::npos);
}

}  // namespace
}  // namespace quelvar::report
