#include "report/plot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "report/colour_map.h"

namespace quelvar::report {
namespace {

constexpr const char* kFontFamily = "DejaVu Sans";
constexpr double kTickFontSize = 9;
constexpr double kLabelFontSize = 10.5;
constexpr double kLegendFontSize = 8.5;
constexpr double kLegendLine = 11;    // height of one legend entry
constexpr double kLegendSample = 16;  // length of the line sample before the text
constexpr double kMarginLeft = 64;
constexpr double kMarginBottom = 44;
constexpr double kMarginTop = 14;
constexpr double kMarginRight = 12;
constexpr double kCurveWidth = 1.6;
constexpr double kTickCount = 6;  // about this many intervals between ticks on a linear axis

// A piece of an axis label: ordinary text or a subscript.
struct TextPiece {
  std::string text;
  bool subscript = false;
};
using RichText = std::vector<TextPiece>;

enum class Style { line, dashed, marker };
struct LegendEntry {
  Rgb colour;
  std::string label;
  Style style = Style::line;
};

struct Series {
  Rgb colour;
  std::vector<double> x, y;  // NaN breaks the line
  Style style = Style::line;
};

struct Axis {
  double low = 0, high = 1;
  bool logarithmic = false;
  RichText title;
};

// Everything one plot shows, independent of the surface it is drawn on.
struct Figure {
  Axis x, y;
  std::vector<Series> series;
  std::vector<double> guides_y;  // dashed grey horizontal lines
  std::vector<LegendEntry> legend;
  std::string note;  // shown in the middle of an empty plot
};

void set_colour(cairo_t* cr, const Rgb& colour) {
  cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
}

void use_font(cairo_t* cr, double size) {
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double text_width(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

double rich_width(cairo_t* cr, const RichText& text, double size) {
  double width = 0;
  for (const TextPiece& piece : text) {
    use_font(cr, piece.subscript ? size * 0.7 : size);
    width += text_width(cr, piece.text);
  }
  return width;
}

// Draws `text` centred on (x, y) (its baseline at y), turned by `angle` radians.
void draw_rich_centred(cairo_t* cr, const RichText& text, double size, double x, double y,
                       double angle) {
  const double width = rich_width(cr, text, size);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  double pen = -width / 2;
  for (const TextPiece& piece : text) {
    const double piece_size = piece.subscript ? size * 0.7 : size;
    use_font(cr, piece_size);
    cairo_move_to(cr, pen, piece.subscript ? size * 0.25 : 0);
    cairo_show_text(cr, piece.text.c_str());
    pen += text_width(cr, piece.text);
  }
  cairo_restore(cr);
}

// Tick labels: the shortest text of the value on the tick step's grid, with a real minus sign.
std::string tick_label(double value, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  if (std::abs(value) < step * 1e-9) value = 0;
  std::string text = fmt::format("{:.{}f}", value, std::max(decimals, 0));
  if (!text.empty() && text.front() == '-') text = "\u2212" + text.substr(1);
  return text;
}

// A step of 1, 2 or 5 times a power of ten giving about `wanted` intervals over the range.
double nice_step(double range, double wanted) {
  const double raw = range / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= raw) return factor * power;
  }
  return 10 * power;
}

struct Tick {
  double value;
  bool labelled;
};

std::vector<Tick> ticks_of(const Axis& axis) {
  std::vector<Tick> ticks;
  if (!axis.logarithmic) {
    const double step = nice_step(axis.high - axis.low, kTickCount);
    for (double k = std::ceil(axis.low / step - 1e-9); k * step <= axis.high + step * 1e-9;
         k += 1) {
      ticks.push_back({k * step, true});
    }
    return ticks;
  }
  const double decades = std::log10(axis.high / axis.low);
  const int first = static_cast<int>(std::floor(std::log10(axis.low)));
  const int last = static_cast<int>(std::ceil(std::log10(axis.high)));
  for (int power = first; power <= last; ++power) {
    for (int digit = 1; digit <= 9; ++digit) {
      const double value = digit * std::pow(10.0, power);
      if (value < axis.low * (1 - 1e-12) || value > axis.high * (1 + 1e-12)) continue;
      const bool labelled = digit == 1 || (decades < 2 && (digit == 2 || digit == 5)) ||
                            (decades < 1 && digit != 7 && digit != 9);
      ticks.push_back({value, labelled});
    }
  }
  return ticks;
}

std::string log_tick_label(double value) {
  return value >= 1 ? fmt::format("{:.0f}", value) : fmt::format("{:g}", value);
}

double legend_width(cairo_t* cr, const Figure& figure, double available_height, int* columns) {
  if (figure.legend.empty()) {
    *columns = 0;
    return 0;
  }
  use_font(cr, kLegendFontSize);
  double widest = 0;
  for (const LegendEntry& entry : figure.legend)
    widest = std::max(widest, text_width(cr, entry.label));
  const auto rows =
      std::max<std::size_t>(1, static_cast<std::size_t>(available_height / kLegendLine));
  *columns = static_cast<int>((figure.legend.size() + rows - 1) / rows);
  return *columns * (kLegendSample + 4 + widest + 8) + 4;
}

PlotArea area_of(cairo_t* cr, const Figure& figure) {
  int columns = 0;
  const double height = kPlotHeight - kMarginTop - kMarginBottom;
  const double legend = legend_width(cr, figure, height, &columns);
  return {kMarginLeft, kMarginTop, kPlotWidth - kMarginRight - legend, kPlotHeight - kMarginBottom};
}

// Maps data to page coordinates inside the area.
struct Mapping {
  PlotArea area;
  Axis x, y;
  double position(const Axis& axis, double value, double from, double to) const {
    double fraction = axis.logarithmic ? std::log(value / axis.low) / std::log(axis.high / axis.low)
                                       : (value - axis.low) / (axis.high - axis.low);
    return from + fraction * (to - from);
  }
  double page_x(double value) const { return position(x, value, area.left, area.right); }
  double page_y(double value) const { return position(y, value, area.bottom, area.top); }
};

void draw_marker(cairo_t* cr, double x, double y) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, 3.2, 0, 2 * M_PI);
}

void draw_figure(cairo_t* cr, const Figure& figure) {
  const PlotArea area = area_of(cr, figure);
  const Mapping map{area, figure.x, figure.y};

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  // Step 1: ticks, tick labels and axis titles.
  cairo_set_line_width(cr, 0.8);
  use_font(cr, kTickFontSize);
  const auto x_ticks = ticks_of(figure.x);
  const double x_step =
      figure.x.logarithmic ? 1 : nice_step(figure.x.high - figure.x.low, kTickCount);
  for (const Tick& tick : x_ticks) {
    const double px = map.page_x(tick.value);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_move_to(cr, px, area.bottom);
    cairo_line_to(cr, px, area.bottom + (tick.labelled ? 4 : 2));
    cairo_stroke(cr);
    if (!tick.labelled) continue;
    const std::string label =
        figure.x.logarithmic ? log_tick_label(tick.value) : tick_label(tick.value, x_step);
    cairo_move_to(cr, px - text_width(cr, label) / 2, area.bottom + 14);
    cairo_show_text(cr, label.c_str());
  }
  const auto y_ticks = ticks_of(figure.y);
  const double y_step =
      figure.y.logarithmic ? 1 : nice_step(figure.y.high - figure.y.low, kTickCount);
  double widest_label = 0;
  for (const Tick& tick : y_ticks) {
    const double py = map.page_y(tick.value);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_move_to(cr, area.left, py);
    cairo_line_to(cr, area.left - (tick.labelled ? 4 : 2), py);
    cairo_stroke(cr);
    if (!tick.labelled) continue;
    const std::string label =
        figure.y.logarithmic ? log_tick_label(tick.value) : tick_label(tick.value, y_step);
    const double width = text_width(cr, label);
    widest_label = std::max(widest_label, width);
    cairo_move_to(cr, area.left - 6 - width, py + 3.2);
    cairo_show_text(cr, label.c_str());
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  draw_rich_centred(cr, figure.x.title, kLabelFontSize, (area.left + area.right) / 2,
                    area.bottom + 32, 0);
  draw_rich_centred(cr, figure.y.title, kLabelFontSize, area.left - 14 - widest_label,
                    (area.top + area.bottom) / 2, -M_PI / 2);

  // Step 2: guide lines and the data, clipped to the axes.
  cairo_save(cr);
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_clip(cr);
  const double dashes[] = {4.0, 3.0};
  for (const double guide : figure.guides_y) {
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 0.8);
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_move_to(cr, area.left, map.page_y(guide));
    cairo_line_to(cr, area.right, map.page_y(guide));
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  for (const Series& series : figure.series) {
    set_colour(cr, series.colour);
    cairo_set_line_width(cr, kCurveWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (series.style == Style::dashed) cairo_set_dash(cr, dashes, 2, 0);
    bool pen_down = false;
    for (std::size_t i = 0; i < series.x.size(); ++i) {
      if (!std::isfinite(series.y[i]) || !std::isfinite(series.x[i])) {
        pen_down = false;
        continue;
      }
      const double px = map.page_x(series.x[i]);
      const double py = map.page_y(series.y[i]);
      if (series.style == Style::marker) {
        draw_marker(cr, px, py);
        cairo_fill(cr);
      } else if (pen_down) {
        cairo_line_to(cr, px, py);
      } else {
        cairo_move_to(cr, px, py);
        pen_down = true;
      }
    }
    if (series.style != Style::marker) cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  cairo_restore(cr);

  // Step 3: the frame, the note of an empty plot and the legend.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.9);
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_stroke(cr);
  if (!figure.note.empty()) {
    use_font(cr, kLabelFontSize);
    cairo_move_to(cr, (area.left + area.right - text_width(cr, figure.note)) / 2,
                  (area.top + area.bottom) / 2);
    cairo_show_text(cr, figure.note.c_str());
  }
  int columns = 0;
  legend_width(cr, figure, area.bottom - area.top, &columns);
  if (columns > 0) {
    const auto rows =
        std::max<std::size_t>(1, static_cast<std::size_t>((area.bottom - area.top) / kLegendLine));
    use_font(cr, kLegendFontSize);
    double widest = 0;
    for (const LegendEntry& entry : figure.legend)
      widest = std::max(widest, text_width(cr, entry.label));
    for (std::size_t i = 0; i < figure.legend.size(); ++i) {
      const LegendEntry& entry = figure.legend[i];
      const double x =
          area.right + 10 + static_cast<double>(i / rows) * (kLegendSample + 4 + widest + 8);
      const double y = area.top + 6 + static_cast<double>(i % rows) * kLegendLine;
      set_colour(cr, entry.colour);
      cairo_set_line_width(cr, kCurveWidth);
      if (entry.style == Style::marker) {
        draw_marker(cr, x + kLegendSample / 2, y);
        cairo_fill(cr);
      } else {
        if (entry.style == Style::dashed) cairo_set_dash(cr, dashes, 2, 0);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + kLegendSample, y);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
      }
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_move_to(cr, x + kLegendSample + 4, y + 3);
      cairo_show_text(cr, entry.label.c_str());
    }
  }
}

// A linear range around [low, high] ending on tick steps; a flat range is widened.
Axis padded_axis(double low, double high, RichText title) {
  if (!(high > low)) {
    const double spread = std::max(std::abs(low) * 0.1, 1.0);
    low -= spread;
    high += spread;
  }
  const double step = nice_step(high - low, kTickCount);
  return {std::floor(low / step) * step, std::ceil(high / step) * step, false, std::move(title)};
}

std::string field_label(double field) { return fmt::format("0\u2013{:g} T", field); }

const RichText kTemperatureTitle{{"T (K)", false}};

Figure entropy_figure(const ResultTable& table) {
  Figure figure;
  double low = 0, high = 0;
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    Series series{field_colour(k, table.fields.size()), table.temperatures, table.columns[k],
                  Style::line};
    for (const double v : series.y) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
    figure.legend.push_back({series.colour, field_label(table.fields[k]), Style::line});
    figure.series.push_back(std::move(series));
  }
  figure.x = {table.temperatures.front(), table.temperatures.back(), false, kTemperatureTitle};
  figure.y = padded_axis(
      low, high,
      {{"\u2212\u0394S", false}, {"M", true}, {" (J kg\u207b\u00b9 K\u207b\u00b9)", false}});
  return figure;
}

// The exponent axis always shows 0 to 2.5 (the guides and the region between them); it widens to
// the data up to -1 and 4, beyond which values are clipped (they come from a vanishing entropy
// change, where the logarithm amplifies noise).
Figure exponent_figure(const Report& report) {
  Figure figure;
  const ExponentTable& exponent = report.exponent;
  double low = 0, high = 2.5;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < exponent.fields.size(); ++k) {
    Series series{field_colour(k, exponent.fields.size()), exponent.temperatures, {}, Style::line};
    for (const auto& row : exponent.n) {
      series.y.push_back(row[k] ? *row[k] : nan);
      if (row[k]) {
        low = std::min(low, std::max(*row[k], -1.0));
        high = std::max(high, std::min(*row[k], 4.0));
      }
    }
    figure.legend.push_back({series.colour, field_label(exponent.fields[k]), Style::line});
    figure.series.push_back(std::move(series));
  }
  figure.x = {exponent.temperatures.front(), exponent.temperatures.back(), false,
              kTemperatureTitle};
  figure.y =
      padded_axis(low, high, {{"n = d ln|\u0394S", false}, {"M", true}, {"| / d ln H", false}});
  figure.guides_y = {1.0, 2.0};
  return figure;
}

Figure peak_figure(const Report& report) {
  Figure figure;
  std::vector<double> fields, peaks;
  const std::size_t count = report.fields.size();
  for (std::size_t k = 0; k < count; ++k) {
    const FieldFigures& f = report.fields[k];
    if (f.field > 0 && f.peak > 0) {
      figure.series.push_back({field_colour(k, count), {f.field}, {f.peak}, Style::marker});
      fields.push_back(f.field);
      peaks.push_back(f.peak);
    }
  }
  const RichText x_title{{"\u03bc", false}, {"0", true}, {"H (T)", false}};
  const RichText y_title{
      {"peak \u2212\u0394S", false}, {"M", true}, {" (J kg\u207b\u00b9 K\u207b\u00b9)", false}};
  if (fields.empty()) {
    figure.x = {0.1, 10, true, x_title};
    figure.y = {0.1, 10, true, y_title};
    figure.note = "no field with a positive peak";
    return figure;
  }
  // Log ranges a little wider than the data (a factor 1.25 each way, more when flat).
  const auto log_range = [](const std::vector<double>& values, RichText title) {
    double low = *std::min_element(values.begin(), values.end()) / 1.25;
    double high = *std::max_element(values.begin(), values.end()) * 1.25;
    if (high / low < 3) {
      const double widen = std::sqrt(3 / (high / low));
      low /= widen;
      high *= widen;
    }
    return Axis{low, high, true, std::move(title)};
  };
  figure.x = log_range(fields, x_title);
  figure.y = log_range(peaks, y_title);
  figure.legend.push_back({field_colour(0, 1), "peak", Style::marker});
  if (report.peak_fit.a && report.peak_fit.n) {
    const double a = *report.peak_fit.a;
    const double n = *report.peak_fit.n;
    Series fit{{0, 0, 0}, {}, {}, Style::dashed};
    for (int i = 0; i <= 50; ++i) {
      const double h = figure.x.low * std::pow(figure.x.high / figure.x.low, i / 50.0);
      fit.x.push_back(h);
      fit.y.push_back(a * std::pow(h, n));
    }
    figure.series.push_back(std::move(fit));
    figure.legend.push_back(
        {{0, 0, 0}, fmt::format("fit a H\u207f, n = {:.3f}", n), Style::dashed});
  } else {
    figure.legend.push_back({{0.5, 0.5, 0.5}, "no fit (fewer than 3 fields)", Style::dashed});
  }
  return figure;
}

Figure figure_of(PlotKind kind, const ResultTable& table, const Report& report) {
  switch (kind) {
    case PlotKind::entropy:
      return entropy_figure(table);
    case PlotKind::exponent:
      return exponent_figure(report);
    case PlotKind::peak:
      return peak_figure(report);
  }
  return {};
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

using SurfacePointer = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPointer = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

}  // namespace

const char* plot_kind_name(PlotKind kind) {
  switch (kind) {
    case PlotKind::entropy:
      return "entropy";
    case PlotKind::exponent:
      return "exponent";
    case PlotKind::peak:
      return "peak";
  }
  return "";
}

const char* plot_format_name(PlotFormat format) {
  switch (format) {
    case PlotFormat::png:
      return "png";
    case PlotFormat::svg:
      return "svg";
    case PlotFormat::pdf:
      return "pdf";
  }
  return "";
}

void release_plot_resources() {
  cairo_debug_reset_static_data();
  FcFini();
}

PlotArea plot_area(PlotKind kind, const ResultTable& table, const Report& report) {
  SurfacePointer surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1),
                         cairo_surface_destroy);
  ContextPointer cr(cairo_create(surface.get()), cairo_destroy);
  return area_of(cr.get(), figure_of(kind, table, report));
}

std::string render_plot(PlotKind kind, PlotFormat format, const ResultTable& table,
                        const Report& report, std::string& error) {
  const Figure figure = figure_of(kind, table, report);
  std::string bytes;
  SurfacePointer surface(nullptr, cairo_surface_destroy);
  switch (format) {
    case PlotFormat::png:
      surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                               static_cast<int>(kPlotWidth * kPngScale),
                                               static_cast<int>(kPlotHeight * kPngScale)));
      break;
    case PlotFormat::svg:
      surface.reset(
          cairo_svg_surface_create_for_stream(append_bytes, &bytes, kPlotWidth, kPlotHeight));
      break;
    case PlotFormat::pdf:
      surface.reset(
          cairo_pdf_surface_create_for_stream(append_bytes, &bytes, kPlotWidth, kPlotHeight));
      break;
  }
  {
    ContextPointer cr(cairo_create(surface.get()), cairo_destroy);
    if (format == PlotFormat::png) cairo_scale(cr.get(), kPngScale, kPngScale);
    draw_figure(cr.get(), figure);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
      error = cairo_status_to_string(cairo_status(cr.get()));
      return {};
    }
  }
  if (format == PlotFormat::png) {
    const cairo_status_t status =
        cairo_surface_write_to_png_stream(surface.get(), append_bytes, &bytes);
    if (status != CAIRO_STATUS_SUCCESS) {
      error = cairo_status_to_string(status);
      return {};
    }
  }
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(cairo_surface_status(surface.get()));
    return {};
  }
  return bytes;
}

}  // namespace quelvar::report
