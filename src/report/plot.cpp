/*
 * Draws the report's three plots (-dS curves against temperature, the exponent n against
 * temperature, and each field's peak against field on log-log axes) with cairo as PNG, SVG or PDF.
 * A builder chosen in figure_of first fills a surface-independent Figure (axes, bands, error bars,
 * series, guides, legend, caption, footnote, note); draw_figure then paints it in layers: ticks
 * and titles, then guides, bands, error bars and series clipped to the axes, then frame, caption,
 * footnote, note and legend on top. area_of derives the axes' rectangle from the footnote's
 * wrapped lines and the legend's width, and both draw_figure and plot_area call it, so they agree.
 * SVG and PDF output streams into a string through append_bytes; PNG is drawn scaled and then
 * written out.
 */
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
#include <span>
#include <sstream>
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
constexpr double kCaptionFontSize = 8.5;
constexpr double kCaptionLine = 11;
constexpr double kFootnoteFontSize = 7.5;
constexpr double kFootnoteLine = 9.5;
constexpr double kFootnoteMargin = 12;  // from the page's left and right edges
constexpr double kMarginLeft = 64;
constexpr double kMarginBottom = 44;
constexpr double kMarginTop = 14;
constexpr double kMarginRight = 12;
constexpr double kCurveWidth = 1.6;
// Used by nice_step for both the tick steps and padded_axis's rounding, so the ticks always land
// on the padded axis's ends.
constexpr double kTickCount = 6;  // about this many intervals between ticks on a linear axis
// Bands of +-2 sigma: light enough that overlapping bands and the curves on them stay readable.
constexpr double kBandOpacity = 0.25;
// The same multiple of sigma sets the entropy bands and the peaks' error bars, and the legends
// label both "±2σ".
constexpr double kBandSigmas = 2;
constexpr double kErrorBarCap = 2.5;  // half the width of an error bar's end

// A piece of an axis label: ordinary text or a subscript.
struct TextPiece {
  std::string text;
  bool subscript = false;
};
using RichText = std::vector<TextPiece>;

// Series here are drawn as line, dashed or marker; band and error_bar appear only as legend
// samples, the bands and bars themselves being drawn from Figure's own lists.
enum class Style { line, dashed, marker, band, error_bar };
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
  // A logarithmic axis needs 0 < low < high, because Mapping divides by log(high / low) and takes
  // log(value / low).
  double low = 0, high = 1;
  bool logarithmic = false;
  RichText title;
};

// A region between two curves, filled in a light tint of its colour under the series.
struct Band {
  Rgb colour;
  // Three parallel arrays of equal length; draw_figure starts the outline at x.front(), so a band
  // must hold at least one point.
  std::vector<double> x, low, high;
};

// A vertical bar from low to high at x, with short ends, drawn under the series.
struct ErrorBar {
  Rgb colour;
  double x = 0, low = 0, high = 0;
};

// Everything one plot shows, independent of the surface it is drawn on.
struct Figure {
  Axis x, y;
  std::vector<Band> bands;
  std::vector<ErrorBar> error_bars;
  std::vector<Series> series;
  std::vector<double> guides_y;  // dashed grey horizontal lines
  std::vector<LegendEntry> legend;
  std::vector<std::string> caption;  // lines in the top left corner of the axes
  std::string footnote;              // below the axes, across the page
  std::string note;                  // shown in the middle of an empty plot
};

void set_colour(cairo_t* cr, const Rgb& colour) {
  cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
}

// Every measurement and every piece of text sets face and size anew, since the cairo context keeps
// whatever font was set last.
void use_font(cairo_t* cr, double size) {
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double text_width(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  // The advance rather than the ink width, so pieces drawn one after another join where the pen
  // stopped.
  return extents.x_advance;
}

double rich_width(cairo_t* cr, const RichText& text, double size) {
  double width = 0;
  for (const TextPiece& piece : text) {
    // Subscripts are measured at 0.7 of the size, as they are drawn; the context is left at the
    // last piece's size.
    use_font(cr, piece.subscript ? size * 0.7 : size);
    width += text_width(cr, piece.text);
  }
  return width;
}

// Draws `text` centred on (x, y) (its baseline at y), turned by `angle` radians.
void draw_rich_centred(cairo_t* cr, const RichText& text, double size, double x, double y,
                       double angle) {
  // The whole width is measured first because the pen starts at -width / 2 to centre the text on
  // (x, y) in the rotated frame.
  const double width = rich_width(cr, text, size);
  // Save and restore keep the translation and rotation from reaching the caller's later drawing.
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  double pen = -width / 2;
  for (const TextPiece& piece : text) {
    const double piece_size = piece.subscript ? size * 0.7 : size;
    use_font(cr, piece_size);
    // Page y grows downward, so a subscript sits a quarter of the size below the baseline.
    cairo_move_to(cr, pen, piece.subscript ? size * 0.25 : 0);
    cairo_show_text(cr, piece.text.c_str());
    pen += text_width(cr, piece.text);
  }
  cairo_restore(cr);
}

// Tick labels: the shortest text of the value on the tick step's grid, with a real minus sign.
std::string tick_label(double value, double step) {
  // Decimals follow the step: 0.2 gives ceil(0.699) = 1, 0.05 gives 2, and a step of 1 or more
  // gives none; the 1e-9 keeps a step of 0.1, whose logarithm may round just above 1, at one
  // decimal.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  // A value within a billionth of a step of zero becomes 0, so a tick at zero does not print as
  // "-0.0".
  if (std::abs(value) < step * 1e-9) value = 0;
  std::string text = fmt::format("{:.{}f}", value, std::max(decimals, 0));
  if (!text.empty() && text.front() == '-') text = "\u2212" + text.substr(1);
  return text;
}

// A step of 1, 2 or 5 times a power of ten giving about `wanted` intervals over the range: the
// nearest by ratio, so that 126 K over 6 intervals steps by 20 K (6 labels), not by 50 K (2).
double nice_step(double range, double wanted) {
  // The range must be positive for the logarithm; padded_axis widens a flat range before calling.
  // For example a range of 3 over 6 intervals gives raw 0.5 and power 0.1; of 0.1, 0.2, 0.5 and
  // 1.0 the ratio to 0.5 is exact for 0.5, which wins.
  const double raw = range / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double best = power;
  for (const double factor : {2.0, 5.0, 10.0}) {
    if (std::abs(std::log(factor * power / raw)) < std::abs(std::log(best / raw))) {
      best = factor * power;
    }
  }
  return best;
}

// The values digit x 10^power inside [low, high] for every digit of `digits`, in increasing order.
// Negative powers divide by the exact power of ten, so that 0.15 is the double nearest 0.15.
std::vector<double> log_values(double low, double high, std::span<const double> digits) {
  // Walks each decade from floor(log10 low) to floor(log10 high), so low must be positive. The
  // relative tolerance of 1e-12 keeps end values that rounding puts just outside. For example 0.3
  // to 20 with {1, 2, 5} gives 0.5, 1, 2, 5, 10, 20.
  std::vector<double> values;
  const int first = static_cast<int>(std::floor(std::log10(low)));
  const int last = static_cast<int>(std::floor(std::log10(high)));
  for (int power = first; power <= last; ++power) {
    for (const double digit : digits) {
      const double value =
          power < 0 ? digit / std::pow(10.0, -power) : digit * std::pow(10.0, power);
      if (value >= low * (1 - 1e-12) && value <= high * (1 + 1e-12)) values.push_back(value);
    }
  }
  return values;
}

std::vector<AxisTick> ticks_of(const Axis& axis) {
  return axis.logarithmic ? log_axis_ticks(axis.low, axis.high)
                          : linear_axis_ticks(axis.low, axis.high);
}

// {:g} prints 0.5 as "0.5" and 1000 as "1000", while values of a million or more switch to
// exponent form.
std::string log_tick_label(double value) { return fmt::format("{:g}", value); }

// Rows are how many entries fit in the available height at kLegendLine each, at least one; columns
// are entries divided by rows, rounded up. For example 200 units give 18 rows, and 20 entries need
// 2 columns. Each column is as wide as the line sample, a gap of 4, the widest label and a gap of
// 8, plus 4 once; the column count is handed back through the pointer.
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

// The footnote's lines, broken between words to fit across the page.
std::vector<std::string> footnote_lines(cairo_t* cr, const std::string& footnote) {
  std::vector<std::string> lines;
  if (footnote.empty()) return lines;
  use_font(cr, kFootnoteFontSize);
  std::istringstream words(footnote);
  std::string line;
  for (std::string word; words >> word;) {
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && text_width(cr, longer) > kPlotWidth - 2 * kFootnoteMargin) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  lines.push_back(line);
  return lines;
}

// The bottom margin grows by one footnote line per wrapped line plus 4, e.g. two lines give 44 +
// 19 + 4 = 67; the right edge moves left by the legend's width, measured against the height that
// remains for the axes.
PlotArea area_of(cairo_t* cr, const Figure& figure) {
  int columns = 0;
  const std::size_t footnote_count = footnote_lines(cr, figure.footnote).size();
  const double bottom = kMarginBottom + static_cast<double>(footnote_count) * kFootnoteLine +
                        (footnote_count > 0 ? 4 : 0);
  const double height = kPlotHeight - kMarginTop - bottom;
  const double legend = legend_width(cr, figure, height, &columns);
  return {kMarginLeft, kMarginTop, kPlotWidth - kMarginRight - legend, kPlotHeight - bottom};
}

// Maps data to page coordinates inside the area.
struct Mapping {
  // Linear axes map the value's fraction of the range and logarithmic ones its fraction in
  // logarithm, e.g. 1 on a 0.1 to 10 axis lands halfway. Page y runs from the bottom upward, so
  // larger values are drawn higher.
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
  // A new sub-path keeps the circle from being joined to the previous point by a line; the caller
  // fills it.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, 3.2, 0, 2 * M_PI);
}

// A vertical bar from page height `top` to `bottom` at x, with its ends.
void draw_error_bar(cairo_t* cr, double x, double top, double bottom) {
  // Sets its own line width of 1.0 and strokes the bar and both caps together in one stroke.
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, x, top);
  cairo_line_to(cr, x, bottom);
  for (const double end : {top, bottom}) {
    cairo_move_to(cr, x - kErrorBarCap, end);
    cairo_line_to(cr, x + kErrorBarCap, end);
  }
  cairo_stroke(cr);
}

void draw_figure(cairo_t* cr, const Figure& figure) {
  // Each layer is drawn over the one before: white ground, ticks and titles, clipped data, then
  // frame, caption, footnote, note and legend.
  const PlotArea area = area_of(cr, figure);
  const Mapping map{area, figure.x, figure.y};

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  // Step 1: ticks, tick labels and axis titles.
  cairo_set_line_width(cr, 0.8);
  use_font(cr, kTickFontSize);
  const auto x_ticks = ticks_of(figure.x);
  // The step only fixes the decimals of linear labels; the 1 for a logarithmic axis is never read,
  // since log labels use log_tick_label.
  const double x_step =
      figure.x.logarithmic ? 1 : nice_step(figure.x.high - figure.x.low, kTickCount);
  for (const AxisTick& tick : x_ticks) {
    const double px = map.page_x(tick.value);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_move_to(cr, px, area.bottom);
    // Labelled ticks reach 4 units below the axes and unlabelled minor ticks 2.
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
  for (const AxisTick& tick : y_ticks) {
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
    // Labels end 6 units left of the axis; their widest width is kept because the y title is
    // placed left of it.
    cairo_move_to(cr, area.left - 6 - width, py + 3.2);
    cairo_show_text(cr, label.c_str());
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  draw_rich_centred(cr, figure.x.title, kLabelFontSize, (area.left + area.right) / 2,
                    area.bottom + 32, 0);
  // The y title turns a quarter turn counterclockwise and sits 14 units left of the widest tick
  // label, so long labels push it outward rather than under it.
  draw_rich_centred(cr, figure.y.title, kLabelFontSize, area.left - 14 - widest_label,
                    (area.top + area.bottom) / 2, -M_PI / 2);

  // Step 2: guide lines and the data, clipped to the axes.
  cairo_save(cr);
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  // Everything until the restore is cut at the frame, e.g. exponent values beyond the padded range
  // or a fit line leaving the log axes.
  cairo_clip(cr);
  const double dashes[] = {4.0, 3.0};
  for (const double guide : figure.guides_y) {
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 0.8);
    // Each guide sets the dash and clears it after its stroke, so later strokes are solid unless
    // they set the dash themselves.
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_move_to(cr, area.left, map.page_y(guide));
    cairo_line_to(cr, area.right, map.page_y(guide));
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  for (const Band& band : figure.bands) {
    cairo_set_source_rgba(cr, band.colour.red, band.colour.green, band.colour.blue, kBandOpacity);
    // The outline runs along the high edge from left to right and back along the low edge from
    // right to left, closing one polygon that is filled in a translucent tint.
    cairo_move_to(cr, map.page_x(band.x.front()), map.page_y(band.high.front()));
    for (std::size_t i = 1; i < band.x.size(); ++i) {
      cairo_line_to(cr, map.page_x(band.x[i]), map.page_y(band.high[i]));
    }
    for (std::size_t i = band.x.size(); i-- > 0;) {
      cairo_line_to(cr, map.page_x(band.x[i]), map.page_y(band.low[i]));
    }
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  for (const ErrorBar& bar : figure.error_bars) {
    set_colour(cr, bar.colour);
    // A low end at or below zero on a logarithmic axis runs to the bottom of the axes.
    const double low = figure.y.logarithmic && !(bar.low > figure.y.low) ? figure.y.low : bar.low;
    draw_error_bar(cr, map.page_x(bar.x), map.page_y(bar.high), map.page_y(low));
  }
  for (const Series& series : figure.series) {
    set_colour(cr, series.colour);
    cairo_set_line_width(cr, kCurveWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (series.style == Style::dashed) cairo_set_dash(cr, dashes, 2, 0);
    bool pen_down = false;
    for (std::size_t i = 0; i < series.x.size(); ++i) {
      // A non-finite point lifts the pen, so the next finite point starts a new sub-path; the
      // curve breaks there instead of bridging the gap.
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
    // Markers were filled one by one, so only line and dashed series have a path left to stroke.
    if (series.style != Style::marker) cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  cairo_restore(cr);

  // Step 3: the frame, the caption, the footnote, the note of an empty plot and the legend.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.9);
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_stroke(cr);
  if (!figure.caption.empty()) {
    use_font(cr, kCaptionFontSize);
    double widest = 0;
    for (const std::string& line : figure.caption) widest = std::max(widest, text_width(cr, line));
    // On a white ground, so that a curve passing under it does not cross the text.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_rectangle(cr, area.left + 3, area.top + 3, widest + 8,
                    static_cast<double>(figure.caption.size()) * kCaptionLine + 4);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (std::size_t i = 0; i < figure.caption.size(); ++i) {
      // Line i's baseline lies (i + 1) caption lines below the frame's top, inside the white box
      // drawn just before.
      cairo_move_to(cr, area.left + 7, area.top + 3 + kCaptionLine * static_cast<double>(i + 1));
      cairo_show_text(cr, figure.caption[i].c_str());
    }
  }
  const std::vector<std::string> footnote = footnote_lines(cr, figure.footnote);
  use_font(cr, kFootnoteFontSize);
  for (std::size_t i = 0; i < footnote.size(); ++i) {
    // Footnote lines start below the space kept for the x labels and title; area_of reserved one
    // kFootnoteLine for each of them, so they fit on the page.
    cairo_move_to(cr, kFootnoteMargin,
                  area.bottom + kMarginBottom + kFootnoteLine * static_cast<double>(i + 1) - 1);
    cairo_show_text(cr, footnote[i].c_str());
  }
  if (!figure.note.empty()) {
    use_font(cr, kLabelFontSize);
    cairo_move_to(cr, (area.left + area.right - text_width(cr, figure.note)) / 2,
                  (area.top + area.bottom) / 2);
    cairo_show_text(cr, figure.note.c_str());
  }
  int columns = 0;
  // Called again with the axes' final height, which equals the height area_of used, so the column
  // count matches the width it reserved.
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
      // Entries fill a column from the top before moving to the next: entry i goes to column i /
      // rows and row i % rows, e.g. with 18 rows entry 20 sits in column 1, row 2.
      const double x =
          area.right + 10 + static_cast<double>(i / rows) * (kLegendSample + 4 + widest + 8);
      const double y = area.top + 6 + static_cast<double>(i % rows) * kLegendLine;
      set_colour(cr, entry.colour);
      cairo_set_line_width(cr, kCurveWidth);
      if (entry.style == Style::marker) {
        draw_marker(cr, x + kLegendSample / 2, y);
        cairo_fill(cr);
      } else if (entry.style == Style::error_bar) {
        draw_error_bar(cr, x + kLegendSample / 2, y - 4.5, y + 4.5);
      } else if (entry.style == Style::band) {
        // A band's sample is a small rectangle in the same translucent tint as the band.
        cairo_set_source_rgba(cr, entry.colour.red, entry.colour.green, entry.colour.blue,
                              kBandOpacity);
        cairo_rectangle(cr, x, y - 3.5, kLegendSample, 7);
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
  // A range with high not above low is widened by a tenth of |low|, at least 1, e.g. 0 to 0
  // becomes -1 to 1. The ends are then rounded outward to the step: -0.3 to 4.2 has a step of 1
  // and becomes -1 to 5.
  if (!(high > low)) {
    const double spread = std::max(std::abs(low) * 0.1, 1.0);
    low -= spread;
    high += spread;
  }
  const double step = nice_step(high - low, kTickCount);
  return {std::floor(low / step) * step, std::ceil(high / step) * step, false, std::move(title)};
}

// For example a field of 2 gives "0–2 T", the field range over which the curve was integrated.
std::string field_label(double field) { return fmt::format("0\u2013{:g} T", field); }

const RichText kTemperatureTitle{{"T (K)", false}};

// For a first-order transition: field k's cells that are no result dashed (taken out of its
// line), and its Clausius-Clapeyron value a dot at T_t.
void mark_first_order(const Report& report, std::size_t k, Series& series, Figure& figure,
                      double& low, double& high) {
  // Only a "first" verdict changes the plot; every other verdict leaves the series as it was.
  if (!report.transition || report.transition->verdict != "first") return;
  const TransitionAssessment& transition = *report.transition;
  if (k < transition.unreliable.size()) {
    const std::vector<bool>& marks = transition.unreliable[k];
    // The dashed series shares the x values and starts as all NaN, so it draws only what the loop
    // below copies into it.
    Series dashed{series.colour, series.x, std::vector<double>(series.y.size(), NAN),
                  Style::dashed};
    for (std::size_t r = 0; r < marks.size() && r < series.y.size(); ++r) {
      if (!marks[r]) continue;
      // The dashed stretch joins the line at the unmarked rows beside it.
      for (std::size_t near = r == 0 ? 0 : r - 1; near <= r + 1 && near < series.y.size(); ++near) {
        dashed.y[near] = series.y[near];
      }
    }
    // Blanking comes after all copying, so a neighbour that is itself marked has already given its
    // value to the dashed series.
    for (std::size_t r = 0; r < marks.size() && r < series.y.size(); ++r) {
      if (marks[r]) series.y[r] = NAN;
    }
    // Pushed before the caller pushes the solid series, so the solid line is drawn over the dashed
    // one.
    figure.series.push_back(std::move(dashed));
  }
  if (k < transition.clausius_clapeyron.size() && transition.clausius_clapeyron[k]) {
    const ClausiusClapeyron& cc = *transition.clausius_clapeyron[k];
    // A single-point marker at (T_t, ds); low and high are widened so the y axis holds the dot.
    figure.series.push_back({series.colour, {cc.t_transition}, {cc.ds}, Style::marker});
    low = std::min(low, cc.ds);
    high = std::max(high, cc.ds);
  }
}

// With a sampled report, a band of +-2 sigma around each curve.
Figure entropy_figure(const ResultTable& table, const Report& report) {
  Figure figure;
  // Both ends start at zero, so the y axis always includes zero.
  double low = 0, high = 0;
  const Uncertainty* uncertainty = report.uncertainty ? &*report.uncertainty : nullptr;
  for (std::size_t k = 0; k < table.fields.size(); ++k) {
    Series series{field_colour(k, table.fields.size()), table.temperatures, table.columns[k],
                  Style::line};
    for (const double v : series.y) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
    // A band is drawn only when sigma has one row per temperature; sigma is indexed by temperature
    // row, then field.
    if (uncertainty != nullptr && uncertainty->sigma.size() == table.temperatures.size()) {
      Band band{series.colour, table.temperatures, {}, {}};
      for (std::size_t r = 0; r < table.temperatures.size(); ++r) {
        const double spread = kBandSigmas * uncertainty->sigma[r][k];
        band.low.push_back(table.columns[k][r] - spread);
        band.high.push_back(table.columns[k][r] + spread);
        low = std::min(low, band.low.back());
        high = std::max(high, band.high.back());
      }
      figure.bands.push_back(std::move(band));
    }
    figure.legend.push_back({series.colour, field_label(table.fields[k]), Style::line});
    // Called before the series is moved into the figure, because it blanks the marked rows of
    // series.y.
    mark_first_order(report, k, series, figure, low, high);
    figure.series.push_back(std::move(series));
  }
  // One grey legend entry stands for all the bands.
  if (!figure.bands.empty()) {
    figure.legend.push_back({{0.35, 0.35, 0.35}, "\u00b12\u03c3", Style::band});
  }
  if (report.transition && report.transition->verdict == "first") {
    figure.legend.push_back({{0.35, 0.35, 0.35}, "Clausius\u2013Clapeyron", Style::marker});
    figure.footnote =
        "First-order transition: dashed, the values that are no result (a field step moves T_t by "
        "more than the curves' slopes spread its jump); dots, the entropy change of the jump by "
        "Clausius\u2013Clapeyron.";
  }
  // The x axis runs from the first temperature to the last, without padding; the table must hold
  // at least one temperature.
  figure.x = {table.temperatures.front(), table.temperatures.back(), false, kTemperatureTitle};
  figure.y = padded_axis(
      low, high,
      {{"\u2212\u0394S", false}, {"M", true}, {" (J kg\u207b\u00b9 K\u207b\u00b9)", false}});
  return figure;
}

// The exponent axis always shows 0 to 2.5 (the guides and the region between them); it widens to
// the data up to -1 and 4, beyond which values are clipped (they come from a vanishing entropy
// change, where the logarithm amplifies noise). Fields whose first stretch weighs too much are
// dashed, and a footnote says why.
Figure exponent_figure(const Report& report) {
  Figure figure;
  const ExponentTable& exponent = report.exponent;
  const std::vector<bool> dashed = exponent_dashed_fields(report);
  // Starting at 0 and 2.5 keeps both guides and the band between them on the axis whatever the
  // data.
  double low = 0, high = 2.5;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < exponent.fields.size(); ++k) {
    // A field past the end of the dashed list is drawn solid.
    const Style style = k < dashed.size() && dashed[k] ? Style::dashed : Style::line;
    Series series{field_colour(k, exponent.fields.size()), exponent.temperatures, {}, style};
    for (const auto& row : exponent.n) {
      // A missing n becomes NaN and breaks the curve there.
      series.y.push_back(row[k] ? *row[k] : nan);
      if (row[k]) {
        // The range follows the data only within -1 to 4, e.g. n = 7 widens the top to 4 only; the
        // point itself is cut off by draw_figure's clip.
        low = std::min(low, std::max(*row[k], -1.0));
        high = std::max(high, std::min(*row[k], 4.0));
      }
    }
    figure.legend.push_back({series.colour, field_label(exponent.fields[k]), style});
    figure.series.push_back(std::move(series));
  }
  if (std::find(dashed.begin(), dashed.end(), true) != dashed.end()) {
    figure.footnote = fmt::format(
        "Dashed: fields whose first stretch (the rectangle from 0 to {:g} T) is more than {:g} % "
        "of the value at the peak; their n near the transition is an artefact of that rectangle, "
        "not a property of the material.",
        exponent.fields.front(), kLargeFirstStretchShare * 100);
  }
  figure.x = {exponent.temperatures.front(), exponent.temperatures.back(), false,
              kTemperatureTitle};
  figure.y =
      padded_axis(low, high, {{"n = d ln|\u0394S", false}, {"M", true}, {"| / d ln H", false}});
  // Dashed grey guides at n = 1 and n = 2.
  figure.guides_y = {1.0, 2.0};
  return figure;
}

// Each field's peak as a marker in its colour (with its bar of +-2 sigma when sampled), the
// power-law fit as a dashed line and its parameters in the corner.
Figure peak_figure(const Report& report) {
  Figure figure;
  std::vector<double> fields, shown;  // the fields and every value the y axis must hold
  const std::vector<std::optional<std::array<double, 2>>> bars = peak_error_bars(report);
  const std::size_t count = report.fields.size();
  for (std::size_t k = 0; k < count; ++k) {
    const FieldFigures& f = report.fields[k];
    // A field or peak that is not positive cannot go on the log axes and is left out of the plot
    // and its legend.
    if (!(f.field > 0 && f.peak > 0)) continue;
    const Rgb colour = field_colour(k, count);
    figure.series.push_back({colour, {f.field}, {f.peak}, Style::marker});
    figure.legend.push_back({colour, field_label(f.field), Style::marker});
    fields.push_back(f.field);
    shown.push_back(f.peak);
    if (k < bars.size() && bars[k]) {
      const auto [low, high] = *bars[k];
      figure.error_bars.push_back({colour, f.field, low, high});
      shown.push_back(high);
      // Only a positive low end widens the range; a lower one is drawn down to the axis bottom by
      // draw_figure.
      if (low > 0) shown.push_back(low);
    }
  }
  const RichText x_title{{"\u03bc", false}, {"0", true}, {"H (T)", false}};
  const RichText y_title{
      {"peak \u2212\u0394S", false}, {"M", true}, {" (J kg\u207b\u00b9 K\u207b\u00b9)", false}};
  // Without any point the axes default to 0.1 to 10 on both sides and the note says why the plot
  // is empty.
  if (fields.empty()) {
    figure.x = {0.1, 10, true, x_title};
    figure.y = {0.1, 10, true, y_title};
    figure.note = "no field with a positive peak";
    return figure;
  }
  // Log ranges a little wider than the data (a factor 1.25 each way, more when flat).
  const auto log_range = [](const std::vector<double>& values, RichText title) {
    // Values 0.5 and 2 give 0.4 to 2.5, a ratio above 3 that is kept; a single value 1 gives 0.8
    // to 1.25, ratio 1.5625, widened by sqrt(3 / 1.5625) ≈ 1.386 to about 0.577 to 1.732, exactly
    // a factor 3.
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
  figure.y = log_range(shown, y_title);
  if (report.peak_fit.a && report.peak_fit.n) {
    const double a = *report.peak_fit.a;
    const double n = *report.peak_fit.n;
    Series fit{{0, 0, 0}, {}, {}, Style::dashed};
    // 51 points spaced evenly in logarithm across the x axis, so the power law, straight on
    // log-log axes, is drawn as a straight line from edge to edge.
    for (int i = 0; i <= 50; ++i) {
      const double h = figure.x.low * std::pow(figure.x.high / figure.x.low, i / 50.0);
      fit.x.push_back(h);
      fit.y.push_back(a * std::pow(h, n));
    }
    figure.series.push_back(std::move(fit));
    figure.legend.push_back({{0, 0, 0}, "fit a H\u207f", Style::dashed});
    figure.caption = peak_fit_caption(report.peak_fit);
  } else {
    figure.legend.push_back({{0.5, 0.5, 0.5}, "no fit (fewer than 3 fields)", Style::dashed});
  }
  if (!figure.error_bars.empty()) {
    figure.legend.push_back({{0.35, 0.35, 0.35}, "\u00b12\u03c3", Style::error_bar});
  }
  return figure;
}

Figure figure_of(PlotKind kind, const ResultTable& table, const Report& report) {
  switch (kind) {
    case PlotKind::entropy:
      return entropy_figure(table, report);
    case PlotKind::exponent:
      return exponent_figure(report);
    case PlotKind::peak:
      return peak_figure(report);
  }
  return {};
}

// cairo's write callback: the closure is the output string, each chunk is appended to it, and
// success is always returned.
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
  // Reached only by a value outside the enumeration, which gets an empty name.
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

std::vector<AxisTick> linear_axis_ticks(double low, double high) {
  std::vector<AxisTick> ticks;
  const double step = nice_step(high - low, kTickCount);
  // Ticks fall on every multiple of the step inside [low, high], with a tolerance of a billionth
  // of a step at both ends so rounding does not drop an end tick; e.g. -1 to 5 with step 1 gives
  // seven ticks, all labelled.
  for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; k += 1) {
    ticks.push_back({k * step, true});
  }
  return ticks;
}

std::vector<AxisTick> log_axis_ticks(double low, double high) {
  static constexpr double kOne[] = {1};
  static constexpr double kOneTwoFive[] = {1, 2, 5};
  static constexpr double kMost[] = {1, 1.5, 2, 3, 4, 5, 6, 8};
  static constexpr double kEvery[] = {1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 7, 8, 9};
  static constexpr double kDigits[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Label sets from sparsest to densest: the first whose end gaps are at most 20 % of the axis'
  // decades and whose widest gap between labels is at most 45 % is kept. For 0.577 to 1.732 (0.477
  // decades) the sets {1} and {1, 2, 5} give only 1, with end gaps of 0.239 each, while the third
  // gives 0.6, 0.8, 1, 1.5, which passes. When none passes, the densest set's labels stay.
  const std::span<const double> label_sets[] = {kOne, kOneTwoFive, kMost, kEvery};
  const double length = std::log10(high / low);
  std::vector<double> labels;
  for (const std::span<const double> digits : label_sets) {
    labels = log_values(low, high, digits);
    if (labels.empty()) continue;
    double end_gap = std::max(std::log10(labels.front() / low), std::log10(high / labels.back()));
    double inner_gap = 0;
    for (std::size_t i = 1; i < labels.size(); ++i) {
      inner_gap = std::max(inner_gap, std::log10(labels[i] / labels[i - 1]));
    }
    if (end_gap <= 0.2 * length && inner_gap <= 0.45 * length) break;
  }
  std::vector<AxisTick> ticks;
  // Minor ticks at every digit 1 to 9 of each decade; labels already among them are marked, and
  // the others (such as 1.5 or 2.5) are added, then all are sorted by value.
  for (const double value : log_values(low, high, kDigits)) ticks.push_back({value, false});
  for (const double label : labels) {
    const auto same = std::find_if(ticks.begin(), ticks.end(), [label](const AxisTick& tick) {
      // The relative tolerance treats 0.2 from two different digit tables as the same tick despite
      // rounding.
      return std::abs(tick.value - label) <= 1e-12 * label;
    });
    if (same != ticks.end()) {
      same->labelled = true;
    } else {
      ticks.push_back({label, true});
    }
  }
  std::sort(ticks.begin(), ticks.end(),
            [](const AxisTick& a, const AxisTick& b) { return a.value < b.value; });
  return ticks;
}

std::vector<bool> exponent_dashed_fields(const Report& report) {
  std::vector<bool> dashed;
  for (const FirstStretch& stretch : report.first_stretch) {
    // One entry per first stretch; a stretch without a share is not dashed.
    dashed.push_back(stretch.share && *stretch.share > kLargeFirstStretchShare);
  }
  return dashed;
}

std::vector<std::optional<std::array<double, 2>>> peak_error_bars(const Report& report) {
  // One slot per field, empty when the report was not sampled or the field has no peak sigma;
  // otherwise the peak ± 2 sigma, e.g. peak 5 with sigma 0.4 gives 4.2 to 5.8.
  std::vector<std::optional<std::array<double, 2>>> bars(report.fields.size());
  if (!report.uncertainty) return bars;
  const std::vector<FieldSigma>& sigmas = report.uncertainty->field_sigmas;
  for (std::size_t k = 0; k < bars.size() && k < sigmas.size(); ++k) {
    if (!sigmas[k].peak) continue;
    const double spread = kBandSigmas * *sigmas[k].peak;
    bars[k] = std::array<double, 2>{report.fields[k].peak - spread, report.fields[k].peak + spread};
  }
  return bars;
}

std::vector<std::string> peak_fit_caption(const PeakFit& fit) {
  // No caption without both parameters of the fit.
  if (!fit.a || !fit.n) return {};
  std::vector<std::string> lines{
      fmt::format("peak = a H\u207f over {} fields", fit.fields_used),
      fmt::format("a = {:#.4g} J kg\u207b\u00b9 K\u207b\u00b9 (the peak at 1 T)", *fit.a)};
  if (fit.n_standard_error) {
    // The error to two significant digits and n to the same decimals, at least three; an error
    // below the sixth decimal (points on the line, but for rounding) is shown as 0.000.
    const double error = *fit.n_standard_error;
    // Two significant digits of the error: 0.023 gives floor(log10) = -2, so 3 decimals; 0.0012
    // gives 4; 2e-7 would give 8, above 6, so it falls back to 3 and prints 0.000; an error of 0
    // also takes 3.
    int decimals = error > 0 ? std::max(1 - static_cast<int>(std::floor(std::log10(error))), 3) : 3;
    if (decimals > 6) decimals = 3;
    lines.push_back(fmt::format("n = {:.{}f} \u00b1 {:.{}f} (standard error of the fit)", *fit.n,
                                decimals, error, decimals));
  } else {
    lines.push_back(fmt::format("n = {:.3f}", *fit.n));
  }
  return lines;
}

void release_plot_resources() {
  // Frees cairo's static caches and fontconfig's global state, so it belongs after the last plot
  // has been drawn.
  cairo_debug_reset_static_data();
  FcFini();
}

PlotArea plot_area(PlotKind kind, const ResultTable& table, const Report& report) {
  // A 1 by 1 image surface is enough, since area_of needs a context only to measure text; the
  // rectangle is in page units, not PNG pixels.
  SurfacePointer surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1),
                         cairo_surface_destroy);
  ContextPointer cr(cairo_create(surface.get()), cairo_destroy);
  return area_of(cr.get(), figure_of(kind, table, report));
}

std::string render_plot(PlotKind kind, PlotFormat format, const ResultTable& table,
                        const Report& report, std::string& error) {
  // Returns the file's bytes, or an empty string with `error` set to cairo's message when drawing,
  // PNG writing or finishing fails.
  const Figure figure = figure_of(kind, table, report);
  std::string bytes;
  SurfacePointer surface(nullptr, cairo_surface_destroy);
  switch (format) {
    case PlotFormat::png:
      // The PNG surface is kPngScale times the page in pixels; the context below is scaled by the
      // same factor, so drawing stays in page units.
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
    // The context lives only in this block, so it is destroyed before the surface is written out
    // or finished.
    ContextPointer cr(cairo_create(surface.get()), cairo_destroy);
    if (format == PlotFormat::png) cairo_scale(cr.get(), kPngScale, kPngScale);
    draw_figure(cr.get(), figure);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
      error = cairo_status_to_string(cairo_status(cr.get()));
      return {};
    }
  }
  // PNG bytes are produced only here; SVG and PDF bytes arrive through append_bytes while drawing
  // and when the surface is finished.
  if (format == PlotFormat::png) {
    const cairo_status_t status =
        cairo_surface_write_to_png_stream(surface.get(), append_bytes, &bytes);
    if (status != CAIRO_STATUS_SUCCESS) {
      error = cairo_status_to_string(status);
      return {};
    }
  }
  // Finishing flushes what a vector surface still holds into `bytes`, so the result is complete
  // only after this call.
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(cairo_surface_status(surface.get()));
    return {};
  }
  return bytes;
}

}  // namespace quelvar::report
