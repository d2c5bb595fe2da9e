// The plots: each PNG is drawn and decoded again, and must show every field's colour inside the
// axes; SVG and PDF must be well-formed files of their kind.
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plot_sample_table.h"
#include "report/plots/colour_map.h"
#include "report/plots/drawing.h"

namespace quelvar::report {
namespace {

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

// The plot's bytes; empty, with the test failed, when it cannot be drawn.
std::string drawn_plot(PlotKind kind, PlotFormat format, const ResultTable& table,
                       const Report& report) {
  std::string bytes, err;
  EXPECT_TRUE(render_plot(kind, format, table, report, &bytes, &err))
      << plot_kind_name(kind) << ": " << err;
  return bytes;
}

TEST(Plot, EveryPngShowsEachFieldsColourInsideTheAxes) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3, 10};
  const Report report = compute_report(table, lifts);
  for (const PlotKind kind : {PlotKind::entropy, PlotKind::exponent, PlotKind::peak}) {
    const std::string png = drawn_plot(kind, PlotFormat::png, table, report);
    ASSERT_FALSE(png.empty()) << plot_kind_name(kind);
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
    const std::string png = drawn_plot(PlotKind::entropy, PlotFormat::png, table, drawn);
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
    const std::string png = drawn_plot(kind, PlotFormat::png, table, report);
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

TEST(Plot, PeakBarsAddTheirColourWhereSampled) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  Report report = compute_report(table, lifts);
  Uncertainty uncertainty;
  uncertainty.samples = 10;
  uncertainty.field_sigmas.resize(table.fields.size());
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    if (k != 2) uncertainty.field_sigmas[k].peak = 0.1 * report.fields[k].peak;
  }
  const auto count_colours = [&](const Report& drawn) {
    const std::string png = drawn_plot(PlotKind::peak, PlotFormat::png, table, drawn);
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
  const std::vector<int> sampled = count_colours(report);
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    if (k == 2) {
      // No sigma, no bar.
      EXPECT_EQ(sampled[k], unsampled[k]);
      continue;
    }
    // A bar 1 pt wide spanning 40 % of the peak adds well over a hundred pixels of its colour.
    EXPECT_GT(sampled[k], unsampled[k] + 100) << k;
  }
}

// With a heat capacity: the adiabatic plot shows every field's colour inside the axes, and the
// heat-capacity plot both of its curves, S on a right axis that takes room from the axes.
TEST(Plot, AdiabaticAndHeatCapacityPlotsShowTheirCurves) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  Report report = compute_report(table, lifts);
  HeatCapacity heat_capacity;
  for (double t = 240; t <= 360; t += 5) {
    heat_capacity.temperatures.push_back(t);
    heat_capacity.values.push_back(t < 300 ? 300 + t : 450);
    heat_capacity.sigmas.push_back(4);
  }
  report.adiabatic = compute_adiabatic_report(table, heat_capacity, "cp.dat");
  const auto decoded = [&](PlotKind kind) {
    const std::string png = drawn_plot(kind, PlotFormat::png, table, report);
    PngReader reader{png};
    return cairo_image_surface_create_from_png_stream(read_png, &reader);
  };
  // The strip right of the axes, where a right axis has its ticks and labels (drawn in dark
  // grey); the adiabatic plot has none, only its legend (in black and the fields' colours).
  const Rgb tick_grey{0.15, 0.15, 0.15};
  const auto right_strip = [](const PlotArea& area) {
    return PlotArea{area.right + 2, area.top, area.right + 30, area.bottom};
  };
  cairo_surface_t* adiabatic = decoded(PlotKind::adiabatic);
  ASSERT_EQ(cairo_surface_status(adiabatic), CAIRO_STATUS_SUCCESS);
  const PlotArea adiabatic_area = plot_area(PlotKind::adiabatic, table, report);
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    EXPECT_GT(pixels_of_colour(adiabatic, adiabatic_area, field_colour(k, table.fields.size())), 40)
        << "field " << table.fields[k];
  }
  EXPECT_EQ(pixels_of_colour(adiabatic, right_strip(adiabatic_area), tick_grey), 0);
  cairo_surface_destroy(adiabatic);

  const Figure figure = plot_figure(PlotKind::heat_capacity, table, report);
  cairo_surface_t* heat = decoded(PlotKind::heat_capacity);
  ASSERT_EQ(cairo_surface_status(heat), CAIRO_STATUS_SUCCESS);
  const PlotArea heat_area = plot_area(PlotKind::heat_capacity, table, report);
  for (const Series& series : figure.series) {
    EXPECT_GT(pixels_of_colour(heat, heat_area, series.colour), 40);
  }
  EXPECT_GT(pixels_of_colour(heat, right_strip(heat_area), tick_grey), 40);
  cairo_surface_destroy(heat);
}

// The footnote that explains dashed exponent curves takes room below the axes.
TEST(Plot, DashedExponentFootnoteTakesRoomBelowTheAxes) {
  const ResultTable table = low_first_field_table();
  const std::vector<double> lifts{3};
  const Report report = compute_report(table, lifts);
  Report none_dashed = report;
  for (FirstStretch& stretch : none_dashed.first_stretch) stretch.share = 0.01;
  EXPECT_LT(plot_area(PlotKind::exponent, table, report).bottom,
            plot_area(PlotKind::exponent, table, none_dashed).bottom - 10);
}

TEST(Plot, SvgAndPdfAreFilesOfTheirKind) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  const Report report = compute_report(table, lifts);
  for (const PlotKind kind : {PlotKind::entropy, PlotKind::exponent, PlotKind::peak}) {
    const std::string svg = drawn_plot(kind, PlotFormat::svg, table, report);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << plot_kind_name(kind);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    const std::string pdf = drawn_plot(kind, PlotFormat::pdf, table, report);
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

// A first-order report: the cells that are no result are faint (pale, thin and dashed: none of
// the field's full colour) and a footnote below the axes says what they and the dots mean; a
// second-order one is drawn as before.
TEST(Plot, FirstOrderEntropyPlotDrawsTheCellsThatAreNoResultFaint) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  const Report plain = compute_report(table, lifts);
  Report first = plain;
  TransitionAssessment transition;
  transition.verdict = "first";
  transition.unreliable.assign(table.fields.size(),
                               std::vector<bool>(table.temperatures.size(), true));
  transition.clausius_clapeyron.resize(table.fields.size());
  // A Clausius-Clapeyron value above every cell sets the axis, so that no faint value leaves it
  // (every cell here is marked, and none sets the axis).
  transition.clausius_clapeyron[2] = ClausiusClapeyron{300.0, 100.0, 0.2, 20.0, 0.1};
  first.transition = transition;
  const auto coloured_pixels = [&](const Report& drawn, std::size_t k) {
    std::string png, error;
    EXPECT_TRUE(render_plot(PlotKind::entropy, PlotFormat::png, table, drawn, &png, &error))
        << error;
    PngReader reader{png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_png, &reader);
    const int count = pixels_of_colour(image, plot_area(PlotKind::entropy, table, drawn),
                                       field_colour(k, table.fields.size()));
    cairo_surface_destroy(image);
    return count;
  };
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    const int solid = coloured_pixels(plain, k);
    const int faint = coloured_pixels(first, k);
    EXPECT_LT(faint, solid / 5) << k;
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

namespace quelvar::report {
namespace {

cairo_surface_t* decoded_png(const std::string& png) {
  PngReader reader{png};
  return cairo_image_surface_create_from_png_stream(read_png, &reader);
}

// The entropy map is drawn, not blank: inside the axes the map's colours from dark to light, the
// peak's cell in the colour of its value at its place, and right of the axes the colour bar; with
// a first-order transition the cells that are no result show grey.
TEST(Plot, EntropyMapPngShowsTheValuesAsColoursAndTheBar) {
  const ResultTable table = sample_table();
  const std::vector<double> lifts{3};
  Report report = compute_report(table, lifts);
  const std::string png = drawn_plot(PlotKind::entropy_map, PlotFormat::png, table, report);
  cairo_surface_t* image = decoded_png(png);
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  const PlotArea area = plot_area(PlotKind::entropy_map, table, report);
  EXPECT_GT(area.right - area.left, kPlotWidth / 2);
  const Figure figure = plot_figure(PlotKind::entropy_map, table, report);
  const ColourScale& map = *figure.colour_map;
  // The lowest and highest cells' colours each cover many pixels.
  const ColourCell& low_cell = map.cells.front();  // 0.5 T, 250 K
  const std::size_t peak_row = 25;                 // 300 K
  const ColourCell& peak_cell = map.cells[4 * table.temperatures.size() + peak_row];
  EXPECT_GT(pixels_of_colour(image, area, low_cell.colour), 100);
  EXPECT_GT(pixels_of_colour(image, area, peak_cell.colour), 20);
  // The peak cell (5 T, 300 K) sits where its data place maps to: the pixel at the middle of its
  // cell has its colour.
  const auto pixel_at = [&](double px, double py) {
    const int x = static_cast<int>(px * kPngScale), y = static_cast<int>(py * kPngScale);
    std::uint32_t pixel;
    std::memcpy(
        &pixel,
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + x * 4, 4);
    return std::array<int, 3>{static_cast<int>((pixel >> 16) & 0xff),
                              static_cast<int>((pixel >> 8) & 0xff),
                              static_cast<int>(pixel & 0xff)};
  };
  const double fx = (299.5 - figure.x.low) / (figure.x.high - figure.x.low);
  const double fy = (5.4 - figure.y.low) / (figure.y.high - figure.y.low);
  const auto centre = pixel_at(area.left + fx * (area.right - area.left),
                               area.bottom - fy * (area.bottom - area.top));
  EXPECT_NEAR(centre[0], peak_cell.colour.red * 255, 1.5);
  EXPECT_NEAR(centre[1], peak_cell.colour.green * 255, 1.5);
  EXPECT_NEAR(centre[2], peak_cell.colour.blue * 255, 1.5);
  // The bar right of the axes: at a fraction f of its height, a band of viridis(f) across it.
  const auto bar_pixels_near = [&](double fraction) {
    const Rgb want = viridis(fraction);
    const double py = area.bottom - fraction * (area.bottom - area.top);
    int count = 0;
    for (double px = area.right + 2; px < kPlotWidth; px += 1 / kPngScale) {
      const auto got = pixel_at(px, py);
      if (std::abs(got[0] - want.red * 255) <= 3 && std::abs(got[1] - want.green * 255) <= 3 &&
          std::abs(got[2] - want.blue * 255) <= 3) {
        ++count;
      }
    }
    return count;
  };
  for (const double fraction : {0.1, 0.5, 0.9}) {
    // The bar is 12 pt wide: 30 pixels, less its frame.
    EXPECT_GT(bar_pixels_near(fraction), 20) << fraction;
  }
  EXPECT_EQ(pixels_of_colour(image, area, kNoResultGrey), 0);
  cairo_surface_destroy(image);

  TransitionAssessment transition;
  transition.verdict = "first";
  transition.unreliable.assign(table.fields.size(),
                               std::vector<bool>(table.temperatures.size(), false));
  for (std::size_t r = 20; r < 30; ++r) transition.unreliable[3][r] = true;
  report.transition = transition;
  cairo_surface_t* first =
      decoded_png(drawn_plot(PlotKind::entropy_map, PlotFormat::png, table, report));
  // Ten cells of 2 K by 1.5 T: hundreds of grey pixels.
  EXPECT_GT(pixels_of_colour(first, plot_area(PlotKind::entropy_map, table, report), kNoResultGrey),
            500);
  cairo_surface_destroy(first);
}

}  // namespace
}  // namespace quelvar::report
