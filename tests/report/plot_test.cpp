// The plots: each PNG is drawn and decoded again, and must show every field's colour inside the
// axes; SVG and PDF must be well-formed files of their kind.
#include "report/plot.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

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
