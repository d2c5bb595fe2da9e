// The plots: each PNG is drawn and decoded again, and must show every field's colour inside the
// axes; SVG and PDF must be well-formed files of their kind.
#include "report/plot.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "report/colour_map.h"

namespace quelvar::report {
namespace {

// Five fields of a peaked curve growing as H^0.7 on a 2 K grid, 250 to 350 K.
ResultTable sample_table() {
  ResultTable table;
  table.fields = {0.5, 1, 2, 3, 5};
  for (double t = 250; t <= 350; t += 2) table.temperatures.push_back(t);
  for (const double h : table.fields) {
    std::vector<double> column;
    for (const double t : table.temperatures) {
      column.push_back(std::pow(h, 0.7) * (1 + 3 * std::exp(-(t - 300) * (t - 300) / (200 * h))));
    }
    table.columns.push_back(column);
  }
  return table;
}

struct PngReader {
  const std::string& bytes;
  std::size_t position = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  if (reader->position + length > reader->bytes.size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes.data() + reader->position, length);
  reader->position += length;
  return CAIRO_STATUS_SUCCESS;
}

// How many pixels inside the area (points, scaled to pixels, pulled in by 2 px off the frame)
// have the colour within one unit per channel.
int pixels_of_colour(cairo_surface_t* image, const PlotArea& area, const Rgb& colour) {
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const auto to_pixel = [](double points) { return static_cast<int>(points * kPngScale); };
  const int want[3] = {static_cast<int>(std::lround(colour.red * 255)),
                       static_cast<int>(std::lround(colour.green * 255)),
                       static_cast<int>(std::lround(colour.blue * 255))};
  int count = 0;
  for (int y = to_pixel(area.top) + 2; y < to_pixel(area.bottom) - 2; ++y) {
    for (int x = to_pixel(area.left) + 2; x < to_pixel(area.right) - 2; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      const int got[3] = {static_cast<int>((pixel >> 16) & 0xff),
                          static_cast<int>((pixel >> 8) & 0xff), static_cast<int>(pixel & 0xff)};
      if (std::abs(got[0] - want[0]) <= 1 && std::abs(got[1] - want[1]) <= 1 &&
          std::abs(got[2] - want[2]) <= 1) {
        ++count;
      }
    }
  }
  return count;
}

TEST(Plot, EveryPngShowsEachFieldsColourInsideTheAxes) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3, 10};
  const Report report = compute_report(table, lifts);
  for (const PlotKind kind : {PlotKind::entropy, PlotKind::exponent, PlotKind::peak}) {
    std::string error;
    const std::string png = render_plot(kind, PlotFormat::png, table, report, error);
    ASSERT_FALSE(png.empty()) << plot_kind_name(kind) << ": " << error;
    ASSERT_EQ(png.substr(1, 3), "PNG");
    PngReader reader{png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_png, &reader);
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), static_cast<int>(kPlotWidth * kPngScale));
    const PlotArea area = plot_area(kind, table, report);
    EXPECT_GT(area.right - area.left, kPlotWidth / 2) << plot_kind_name(kind);
    for (std::size_t k = 0; k < table.fields.size(); ++k) {
      // A curve 1.6 pt wide over the axes covers hundreds of pixels; a marker of radius 3.2 pt
      // about a hundred fully inside.
      EXPECT_GT(pixels_of_colour(image, area, field_colour(k, table.fields.size())), 40)
          << plot_kind_name(kind) << ", field " << table.fields[k];
    }
    cairo_surface_destroy(image);
  }
}

// With a sampled report, each curve has a band of +-2 sigma in a 25 % tint of its colour on
// white: pixels of that tint appear for every field, by the hundred.
TEST(Plot, SampledEntropyPlotHasABandInEachFieldsTint) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  Report report = compute_report(table, lifts);
  const auto tinted_pixels = [&](const Report& drawn, std::size_t k) {
    std::string error;
    const std::string png = render_plot(PlotKind::entropy, PlotFormat::png, table, drawn, error);
    PngReader reader{png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_png, &reader);
    const Rgb c = field_colour(k, table.fields.size());
    const Rgb tint{0.25 * c.red + 0.75, 0.25 * c.green + 0.75, 0.25 * c.blue + 0.75};
    const int count = pixels_of_colour(image, plot_area(PlotKind::entropy, table, drawn), tint);
    cairo_surface_destroy(image);
    return count;
  };
  // Without a band, only the anti-aliased edges of the curves come near the tint.
  std::vector<int> unsampled;
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    unsampled.push_back(tinted_pixels(report, k));
    EXPECT_LT(unsampled.back(), 100) << k;
  }
  Uncertainty uncertainty;
  uncertainty.samples = 10;
  uncertainty.temperatures = table.temperatures;
  uncertainty.fields = table.fields;
  uncertainty.sigma.assign(table.temperatures.size(),
                           std::vector<double>(table.fields.size(), 0.05));
  report.uncertainty = uncertainty;
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    // A band 0.2 J/kg/K high over the plot width, less the curve and where bands overlap.
    EXPECT_GT(tinted_pixels(report, k), 500 + unsampled[k]) << k;
  }
}

// Each field's colour on the page right of the axes, where the legend stands: a marker or a line
// sample per field.
TEST(Plot, LegendHasAnEntryInEachFieldsColour) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  const Report report = compute_report(table, lifts);
  for (const PlotKind kind : {PlotKind::entropy, PlotKind::exponent, PlotKind::peak}) {
    std::string error;
    const std::string png = render_plot(kind, PlotFormat::png, table, report, error);
    PngReader reader{png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_png, &reader);
    const PlotArea axes = plot_area(kind, table, report);
    const PlotArea legend{axes.right + 2, axes.top, kPlotWidth, axes.bottom};
    for (std::size_t k = 0; k < table.fields.size(); ++k) {
      EXPECT_GT(pixels_of_colour(image, legend, field_colour(k, table.fields.size())), 20)
          << plot_kind_name(kind) << ", field " << table.fields[k];
    }
    cairo_surface_destroy(image);
  }
}

// Axis ticks as values: which are labelled decides whether a reader can read the plot.
std::vector<double> labelled_values(const std::vector<AxisTick>& ticks) {
  std::vector<double> values;
  for (const AxisTick& tick : ticks) {
    if (tick.labelled) values.push_back(tick.value);
  }
  return values;
}

void expect_values(const std::vector<double>& got, const std::vector<double>& want,
                   const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-9 * want[i]) << what;
}

TEST(Plot, LogAxisLabelsReachBothEndsOfTheAxis) {
  const struct {
    double low, high;
    std::vector<double> labels;
  } cases[] = {
      // 0.5 to 5 T widened by 1.25: 1, 2, 5 per decade leaves no long stretch unlabelled.
      {0.4, 6.25, {0.5, 1, 2, 5}},
      // Peaks from 1.48 to 9.4: 2, 5, 10 would leave the lowest fifth unlabelled: 1.5 comes in.
      {1.185, 11.78, {1.5, 2, 3, 4, 5, 6, 8, 10}},
      // 0.05 to 5 T: powers of ten alone leave 1 to 6.25 bare.
      {0.04, 6.25, {0.05, 0.1, 0.2, 0.5, 1, 2, 5}},
      // Three decades: the powers of ten suffice.
      {0.001, 1, {0.001, 0.01, 0.1, 1}},
      // The narrowest axis the peak plot draws (a factor 3): the densest set, from 2.5.
      {2.1, 6.3, {2.5, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    const std::vector<AxisTick> ticks = log_axis_ticks(c.low, c.high);
    const std::string what = std::to_string(c.low) + " to " + std::to_string(c.high);
    expect_values(labelled_values(ticks), c.labels, what);
    // Unlabelled ticks at every digit times a power of ten inside the axis, all in order.
    std::size_t digit_ticks = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_GE(ticks[i].value, c.low * (1 - 1e-12)) << what;
      EXPECT_LE(ticks[i].value, c.high * (1 + 1e-12)) << what;
      if (i > 0) {
        EXPECT_LT(ticks[i - 1].value, ticks[i].value) << what;
      }
      const double mantissa =
          ticks[i].value / std::pow(10.0, std::floor(std::log10(ticks[i].value)));
      if (std::abs(mantissa - std::round(mantissa)) < 1e-9) ++digit_ticks;
    }
    std::size_t digits_inside = 0;
    for (int power = -4; power <= 2; ++power) {
      for (int digit = 1; digit <= 9; ++digit) {
        const double value = digit * std::pow(10.0, power);
        if (value >= c.low * (1 - 1e-12) && value <= c.high * (1 + 1e-12)) ++digits_inside;
      }
    }
    EXPECT_EQ(digit_ticks, digits_inside) << what;
  }
}

TEST(Plot, LinearAxisStepsGiveAboutSixLabels) {
  const struct {
    double low, high;
    std::vector<double> labels;
  } cases[] = {
      // A 2 K grid from 212 K to 338 K: steps of 20 K, not 50 K with two labels.
      {212, 338, {220, 240, 260, 280, 300, 320}},
      {0, 2.5, {0, 0.5, 1, 1.5, 2, 2.5}},
      {200, 400, {200, 250, 300, 350, 400}},
      {0, 12, {0, 2, 4, 6, 8, 10, 12}},
  };
  for (const auto& c : cases) {
    expect_values(labelled_values(linear_axis_ticks(c.low, c.high)), c.labels,
                  std::to_string(c.low) + " to " + std::to_string(c.high));
  }
}

// A field is dashed on the exponent plot when its first stretch is more than 10 % of its value at
// the peak; a field without a share (a zero at its peak row) is not.
TEST(Plot, ExponentDashesTheFieldsWhoseFirstStretchIsLarge) {
  Report shares;
  for (const std::optional<double> share :
       {std::optional<double>(1.0), std::optional<double>(0.1), std::optional<double>(0.1000001),
        std::optional<double>(0.05), std::optional<double>()}) {
    shares.first_stretch.push_back({share, std::nullopt});
  }
  EXPECT_EQ(exponent_dashed_fields(shares), (std::vector<bool>{true, false, true, false, false}));

  // The sample table grows as H^0.7 at every temperature: the share of field k is
  // (H_1 / H_k)^0.7, 0.123 at 2 T and 0.065 at 5 T over a first field of 0.1 T.
  ResultTable table = sample_table();
  table.fields = {0.1, 0.5, 2, 5};
  table.columns.clear();
  for (const double h : table.fields) {
    std::vector<double> column;
    for (const double t : table.temperatures) {
      column.push_back(std::pow(h, 0.7) * (1 + 3 * std::exp(-(t - 300) * (t - 300) / 200)));
    }
    table.columns.push_back(column);
  }
  const std::vector<double> lifts{3};
  const Report report = compute_report(table, lifts);
  EXPECT_EQ(exponent_dashed_fields(report), (std::vector<bool>{true, true, true, false}));
  // The dashes are explained below the axes, which leaves them less room than without.
  Report none_dashed = report;
  for (FirstStretch& stretch : none_dashed.first_stretch) stretch.share = 0.01;
  EXPECT_LT(plot_area(PlotKind::exponent, table, report).bottom,
            plot_area(PlotKind::exponent, table, none_dashed).bottom - 10);
}

TEST(Plot, PeakBarsAreTwoSigmaOfTheSampledPeak) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  Report report = compute_report(table, lifts);
  for (const auto& bar : peak_error_bars(report)) EXPECT_FALSE(bar);  // not sampled

  Uncertainty uncertainty;
  uncertainty.samples = 10;
  uncertainty.field_sigmas.resize(table.fields.size());
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    if (k != 2) uncertainty.field_sigmas[k].peak = 0.1 * report.fields[k].peak;
  }
  const auto count_colours = [&](const Report& drawn) {
    std::string error;
    const std::string png = render_plot(PlotKind::peak, PlotFormat::png, table, drawn, error);
    PngReader reader{png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_png, &reader);
    std::vector<int> counts;
    for (std::size_t k = 0; k < table.fields.size(); ++k) {
      counts.push_back(pixels_of_colour(image, plot_area(PlotKind::peak, table, drawn),
                                        field_colour(k, table.fields.size())));
    }
    cairo_surface_destroy(image);
    return counts;
  };
  const std::vector<int> unsampled = count_colours(report);
  report.uncertainty = uncertainty;
  const auto bars = peak_error_bars(report);
  const std::vector<int> sampled = count_colours(report);
  ASSERT_EQ(bars.size(), table.fields.size());
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    if (k == 2) {
      // No sigma, no bar.
      EXPECT_FALSE(bars[k]);
      EXPECT_EQ(sampled[k], unsampled[k]);
      continue;
    }
    ASSERT_TRUE(bars[k]) << k;
    EXPECT_DOUBLE_EQ((*bars[k])[0], 0.8 * report.fields[k].peak);
    EXPECT_DOUBLE_EQ((*bars[k])[1], 1.2 * report.fields[k].peak);
    // A bar 1 pt wide spanning 40 % of the peak adds well over a hundred pixels of its colour.
    EXPECT_GT(sampled[k], unsampled[k] + 100) << k;
  }
}

TEST(Plot, PeakFitCaptionGivesTheExponentToItsStandardError) {
  PeakFit fit;
  fit.a = 2.69891;
  fit.n = 0.799342;
  fit.n_standard_error = 0.02134;
  fit.fields_used = 6;
  EXPECT_EQ(peak_fit_caption(fit),
            (std::vector<std::string>{"peak = a H\u207f over 6 fields",
                                      "a = 2.699 J kg\u207b\u00b9 K\u207b\u00b9 (the peak at 1 T)",
                                      "n = 0.799 \u00b1 0.021 (standard error of the fit)"}));
  // A smaller error shows more of n: two significant digits of the error.
  fit.n_standard_error = 0.000428;
  EXPECT_EQ(peak_fit_caption(fit).back(), "n = 0.79934 \u00b1 0.00043 (standard error of the fit)");
  // Points on the line but for rounding: no sixteen zeros; a keeps its four digits.
  fit.a = 4;
  fit.n = 0.7;
  fit.n_standard_error = 1e-16;
  const std::vector<std::string> exact = peak_fit_caption(fit);
  EXPECT_EQ(exact.at(1), "a = 4.000 J kg\u207b\u00b9 K\u207b\u00b9 (the peak at 1 T)");
  EXPECT_EQ(exact.at(2), "n = 0.700 \u00b1 0.000 (standard error of the fit)");
  EXPECT_TRUE(peak_fit_caption(PeakFit{}).empty());
}

TEST(Plot, FieldColoursAreDistinctAndDarkestFirst) {
  // Lightness (the channel sum, roughly) grows along the map, so the lowest field is darkest.
  for (const std::size_t count : {2u, 5u, 50u}) {
    double previous = -1;
    for (std::size_t k = 0; k < count; ++k) {
      const Rgb c = field_colour(k, count);
      const double lightness = 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
      EXPECT_GT(lightness, previous) << count << " fields, field " << k;
      previous = lightness;
    }
  }
}

TEST(Plot, SvgAndPdfAreFilesOfTheirKind) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  const Report report = compute_report(table, lifts);
  for (const PlotKind kind : {PlotKind::entropy, PlotKind::exponent, PlotKind::peak}) {
    std::string error;
    const std::string svg = render_plot(kind, PlotFormat::svg, table, report, error);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << plot_kind_name(kind);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    const std::string pdf = render_plot(kind, PlotFormat::pdf, table, report, error);
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u) << plot_kind_name(kind);
    EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
    // The text is set in DejaVu Sans, embedded in the PDF.
    EXPECT_NE(pdf.find("DejaVuSans"), std::string::npos);
  }
}

}  // namespace
}  // namespace quelvar::report

namespace quelvar::report {
namespace {

// A first-order report: the cells that are no result are dashed (a dashed curve leaves out
// about three sevenths of a solid one's pixels) and a footnote below the axes says what dashes
// and dots mean; a second-order one is drawn as before.
TEST(Plot, FirstOrderEntropyPlotDashesTheCellsThatAreNoResult) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  const Report plain = compute_report(table, lifts);
  Report first = plain;
  TransitionAssessment transition;
  transition.verdict = "first";
  transition.unreliable.assign(table.fields.size(),
                               std::vector<bool>(table.temperatures.size(), true));
  transition.clausius_clapeyron.resize(table.fields.size());
  transition.clausius_clapeyron[2] = ClausiusClapeyron{300.0, 10.0, 0.2, 2.0, 0.1};
  first.transition = transition;
  const auto coloured_pixels = [&](const Report& drawn, std::size_t k) {
    std::string error;
    const std::string png = render_plot(PlotKind::entropy, PlotFormat::png, table, drawn, error);
    PngReader reader{png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_png, &reader);
    const int count = pixels_of_colour(image, plot_area(PlotKind::entropy, table, drawn),
                                       field_colour(k, table.fields.size()));
    cairo_surface_destroy(image);
    return count;
  };
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    const int solid = coloured_pixels(plain, k);
    const int dashed = coloured_pixels(first, k);
    EXPECT_GT(dashed, solid / 3) << k;
    EXPECT_LT(dashed, solid * 4 / 5) << k;
  }
  // The footnote takes room below the axes.
  EXPECT_LT(plot_area(PlotKind::entropy, table, first).bottom,
            plot_area(PlotKind::entropy, table, plain).bottom);
  Report second = plain;
  transition.verdict = "second";
  second.transition = transition;
  EXPECT_EQ(coloured_pixels(second, 0), coloured_pixels(plain, 0));
}

}  // namespace
}  // namespace quelvar::report
