/*
 * Draws a Figure with cairo onto a PNG, SVG or PDF surface and returns the encoded bytes. area_of
 * first measures what sits around the axes: footnote lines below, and legend columns, a right axis
 * and a colour bar to the right. From that it finds the PlotArea, and Mapping turns data values
 * into page positions inside it. draw_figure paints in three passes: ticks and titles, then the
 * data clipped to the axes, then frame, caption, footnote, note, colour bar and legend. While
 * drawing, the legend and footnote are measured again with the same functions, so the drawing
 * lands in the room area_of reserved. render_figure owns the surface and the context and reports
 * any cairo failure as text.
 */
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "report/plots/colour_map.h"
#include "report/plots/drawing.h"

namespace quelvar::report {
namespace {

// Every text drawn here uses this one family, chosen anew by use_font before each measurement or
// draw.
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
// Fixed room around the axes in page units. area_of adds the footnote lines to the bottom, and the
// legend, right axis and colour bar to the right.
constexpr double kMarginLeft = 64;
constexpr double kMarginBottom = 44;
constexpr double kMarginTop = 14;
constexpr double kMarginRight = 12;
constexpr double kCurveWidth = 1.6;
// Bands of +-2 sigma: light enough that overlapping bands and the curves on them stay readable.
constexpr double kBandOpacity = 0.25;
constexpr double kErrorBarCap = 2.5;  // half the width of an error bar's end
constexpr double kColourBarGap = 10;  // between the axes and a colour map's bar
constexpr double kColourBarWidth = 12;
constexpr double kContourWidth = 0.7;

void set_colour(cairo_t* cr, const Rgb& colour) {
  cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
}

// Sets both the face and the size. The size is part of cairo's state, so every measurement must
// follow the same use_font the drawing will use, or widths and glyphs disagree.
void use_font(cairo_t* cr, double size) {
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// Uses the advance rather than the ink width, so trailing spaces count and pieces laid end to end
// by a pen join without gaps.
double text_width(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

// Sums the pieces' advances, each measured at its own size: a subscript at 0.7 of size, e.g. 7 for
// a size of 10. It leaves the font set to the last piece's size.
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
  // The save and restore keep the translation, rotation and font size from leaking into later
  // drawing.
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  // Starting half the total width left of the turned origin centres the run; each piece then moves
  // the pen on by its own width.
  double pen = -width / 2;
  for (const TextPiece& piece : text) {
    const double piece_size = piece.subscript ? size * 0.7 : size;
    use_font(cr, piece_size);
    // A subscript's baseline drops by a quarter of the main size, e.g. 2.5 for size 10, downwards
    // because cairo's y grows down the page.
    cairo_move_to(cr, pen, piece.subscript ? size * 0.25 : 0);
    cairo_show_text(cr, piece.text.c_str());
    pen += text_width(cr, piece.text);
  }
  cairo_restore(cr);
}

// Lays the legend out in columns of as many rows as fit in available_height, each column as wide
// as the widest label. It writes the column count through columns and returns the total width.
// With no entries it sets columns to 0 and returns 0.
double legend_width(cairo_t* cr, const Figure& figure, double available_height, int* columns) {
  if (figure.legend.empty()) {
    *columns = 0;
    return 0;
  }
  use_font(cr, kLegendFontSize);
  double widest = 0;
  for (const LegendEntry& entry : figure.legend)
    widest = std::max(widest, text_width(cr, entry.label));
  // At least one row, so a tiny height cannot divide by zero. Example: a height of 200 gives 18
  // rows, and 20 entries then need (20 + 17) / 18 = 2 columns.
  const auto rows =
      std::max<std::size_t>(1, static_cast<std::size_t>(available_height / kLegendLine));
  *columns = static_cast<int>((figure.legend.size() + rows - 1) / rows);
  // Each column holds the line sample, a gap of 4, the widest label and 8 after it; the extra 4
  // pads the whole legend.
  return *columns * (kLegendSample + 4 + widest + 8) + 4;
}

// The footnote's lines, broken between words to fit across the page.
std::vector<std::string> footnote_lines(cairo_t* cr, const std::string& footnote) {
  std::vector<std::string> lines;
  // An empty footnote gives no lines, so area_of reserves no room for it.
  if (footnote.empty()) return lines;
  use_font(cr, kFootnoteFontSize);
  std::istringstream words(footnote);
  std::string line;
  // Words are split on whitespace, so runs of spaces and line breaks in the footnote collapse to
  // single spaces.
  for (std::string word; words >> word;) {
    const std::string longer = line.empty() ? word : line + " " + word;
    // A word joins the line unless the longer line would exceed the page width less both margins.
    // A line's first word is kept regardless, so a word wider than the page still gets a line of
    // its own.
    if (!line.empty() && text_width(cr, longer) > kPlotWidth - 2 * kFootnoteMargin) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  // The unfinished last line is pushed after the loop.
  lines.push_back(line);
  return lines;
}

// The room right of the axes that a right axis takes: its ticks, labels and title.
double right_axis_width(cairo_t* cr, const Figure& figure) {
  if (!figure.y_right) return 0;
  use_font(cr, kTickFontSize);
  double widest = 0;
  for (const AxisTick& tick : axis_ticks(*figure.y_right)) {
    if (tick.labelled)
      widest = std::max(widest, text_width(cr, tick_label(*figure.y_right, tick.value)));
  }
  // 6 is the gap to the labels, as draw_figure starts them at area.right + 6; then come the widest
  // label, 8 more, the title's font size (the title is turned, so its height runs across) and 4.
  return 6 + widest + 8 + kLabelFontSize + 4;
}

// The room right of the axes that a colour map's bar takes: the bar, its ticks, labels and title.
double colour_bar_width(cairo_t* cr, const Figure& figure) {
  if (!figure.colour_map) return 0;
  use_font(cr, kTickFontSize);
  double widest = 0;
  for (const AxisTick& tick : axis_ticks(figure.colour_map->scale)) {
    if (tick.labelled) {
      widest = std::max(widest, text_width(cr, tick_label(figure.colour_map->scale, tick.value)));
    }
  }
  // Follows draw_colour_bar's layout: the gap and the bar, 6 to the labels, the widest label, room
  // for the turned title and 4.
  return kColourBarGap + kColourBarWidth + 6 + widest + 8 + kLabelFontSize + 4;
}

// The footnote sets the bottom margin and so the axes' height, which sets the legend's rows and so
// its width. The right edge then gives up the legend, right axis and colour bar in turn. Example:
// two footnote lines make the bottom margin 44 + 2 × 9.5 + 4 = 67.
PlotArea area_of(cairo_t* cr, const Figure& figure) {
  int columns = 0;
  const std::size_t footnote_count = footnote_lines(cr, figure.footnote).size();
  const double bottom = kMarginBottom + static_cast<double>(footnote_count) * kFootnoteLine +
                        (footnote_count > 0 ? 4 : 0);
  const double height = kPlotHeight - kMarginTop - bottom;
  const double legend = legend_width(cr, figure, height, &columns);
  return {kMarginLeft, kMarginTop,
          kPlotWidth - kMarginRight - legend - right_axis_width(cr, figure) -
              colour_bar_width(cr, figure),
          kPlotHeight - bottom};
}

// Maps data to page coordinates inside the area.
struct Mapping {
  PlotArea area;
  Axis x, y;
  std::optional<Axis> y_right;
  // On a logarithmic axis the fraction is log(value/low) / log(high/low); for example, 10 on an
  // axis from 1 to 100 lands halfway. Otherwise the fraction is linear. Values outside the axis
  // give fractions beyond 0 to 1, which the clip in draw_figure hides. A logarithmic axis needs
  // low and value above zero.
  double position(const Axis& axis, double value, double from, double to) const {
    double fraction = axis.logarithmic ? std::log(value / axis.low) / std::log(axis.high / axis.low)
                                       : (value - axis.low) / (axis.high - axis.low);
    return from + fraction * (to - from);
  }
  double page_x(double value) const { return position(x, value, area.left, area.right); }
  // The range runs from bottom to top because page y grows downwards, so higher values are drawn
  // higher up.
  double page_y(double value) const { return position(y, value, area.bottom, area.top); }
  // Only for figures with a right axis, since it dereferences y_right.
  double page_y_right(double value) const {
    return position(*y_right, value, area.bottom, area.top);
  }
};

// Adds a circle of radius 3.2 as its own sub-path, so markers do not join the current point. The
// caller fills it.
void draw_marker(cairo_t* cr, double x, double y) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, 3.2, 0, 2 * M_PI);
}

// Values that are no result: thin, pale and dashed, under the results.
constexpr double kFaintOpacity = 0.4;
constexpr double kFaintWidth = 0.8;

// A small triangle inside the axes pointing at the edge at page height `edge`: a faint value
// lies beyond it, `up` above the top, else below the bottom.
void draw_clip_mark(cairo_t* cr, double x, double edge, bool up) {
  // Page y grows down, so an upward mark has its tip on the edge and its base 5.5 further into the
  // axes.
  const double depth = up ? 5.5 : -5.5;
  cairo_move_to(cr, x, edge);
  cairo_line_to(cr, x - 3.2, edge + depth);
  cairo_line_to(cr, x + 3.2, edge + depth);
  cairo_close_path(cr);
}

// A vertical bar from page height `top` to `bottom` at x, with its ends.
void draw_error_bar(cairo_t* cr, double x, double top, double bottom) {
  // Sets its own width of 1 and strokes at once, so callers only set the colour.
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, x, top);
  cairo_line_to(cr, x, bottom);
  for (const double end : {top, bottom}) {
    cairo_move_to(cr, x - kErrorBarCap, end);
    cairo_line_to(cr, x + kErrorBarCap, end);
  }
  cairo_stroke(cr);
}

// A colour map's cells and contour lines, inside the axes (clipped there by the caller).
void draw_colour_map(cairo_t* cr, const Mapping& map, const ColourScale& colour_map) {
  // Without anti-aliasing neighbouring cells meet edge to edge, with no light seam between them.
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (const ColourCell& cell : colour_map.cells) {
    set_colour(cr, cell.colour);
    const double left = map.page_x(cell.x_low), right = map.page_x(cell.x_high);
    // The top uses y_high because page y grows downwards, which keeps the rectangle's height
    // positive.
    const double top = map.page_y(cell.y_high), bottom = map.page_y(cell.y_low);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_fill(cr);
  }
  // Restoring turns anti-aliasing back on for the contour lines that follow.
  cairo_restore(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
  cairo_set_line_width(cr, kContourWidth);
  for (const ContourLine& line : colour_map.contours) {
    // A non-finite point lifts the pen, so one contour can hold several separate pieces. Each
    // contour is stroked on its own.
    bool pen_down = false;
    for (std::size_t i = 0; i < line.x.size(); ++i) {
      if (!std::isfinite(line.x[i]) || !std::isfinite(line.y[i])) {
        pen_down = false;
        continue;
      }
      const double px = map.page_x(line.x[i]), py = map.page_y(line.y[i]);
      if (pen_down) {
        cairo_line_to(cr, px, py);
      } else {
        cairo_move_to(cr, px, py);
        pen_down = true;
      }
    }
    cairo_stroke(cr);
  }
}

// The colour bar right of the axes (and of a right axis): the map's colours bottom to top, a tick
// and label at each of the scale's ticks, a line across at each contour's level, and the title.
void draw_colour_bar(cairo_t* cr, const PlotArea& area, double left, const ColourScale& map) {
  const Axis& scale = map.scale;
  // The bar's scale is mapped linearly here, from the axes' bottom to their top, whatever Mapping
  // does for the axes.
  const auto page_y = [&](double value) {
    return area.bottom + (value - scale.low) / (scale.high - scale.low) * (area.top - area.bottom);
  };
  // The unique_ptr frees the gradient when the function returns.
  std::unique_ptr<cairo_pattern_t, decltype(&cairo_pattern_destroy)> gradient(
      cairo_pattern_create_linear(0, area.bottom, 0, area.top), cairo_pattern_destroy);
  constexpr int kStops = 10;
  // Eleven stops at 0, 0.1 and so on up to 1 take their colours from viridis. The gradient runs
  // from the bottom to the top, so position 0 is at the bottom of the bar.
  for (int i = 0; i <= kStops; ++i) {
    const double position = static_cast<double>(i) / kStops;
    const Rgb colour = viridis(position);
    cairo_pattern_add_color_stop_rgb(gradient.get(), position, colour.red, colour.green,
                                     colour.blue);
  }
  cairo_rectangle(cr, left, area.top, kColourBarWidth, area.bottom - area.top);
  cairo_set_source(cr, gradient.get());
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
  cairo_set_line_width(cr, kContourWidth);
  // Each contour's level is marked across the bar, and all the marks are stroked together after
  // the loop.
  for (const ContourLine& line : map.contours) {
    cairo_move_to(cr, left, page_y(line.level));
    cairo_line_to(cr, left + kColourBarWidth, page_y(line.level));
  }
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, left, area.top, kColourBarWidth, area.bottom - area.top);
  cairo_stroke(cr);
  use_font(cr, kTickFontSize);
  double widest = 0;
  const double right = left + kColourBarWidth;
  for (const AxisTick& tick : axis_ticks(scale)) {
    const double py = page_y(tick.value);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_move_to(cr, right, py);
    cairo_line_to(cr, right + (tick.labelled ? 4 : 2), py);
    cairo_stroke(cr);
    if (!tick.labelled) continue;
    const std::string label = tick_label(scale, tick.value);
    widest = std::max(widest, text_width(cr, label));
    cairo_move_to(cr, right + 6, py + 3.2);
    cairo_show_text(cr, label.c_str());
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  // The title's centre lies past the widest label, 0.75 of its font size further, so the turned
  // text clears the labels.
  draw_rich_centred(cr, scale.title, kLabelFontSize, right + 6 + widest + 4 + kLabelFontSize * 0.75,
                    (area.top + area.bottom) / 2, -M_PI / 2);
}

// Order matters here. The white ground goes first, the axes' text outside the clip, the data
// inside a clip to the axes, and the frame, caption and legend last so they lie above the data.
// The area is worked out again with area_of, the same call plot_area makes.
void draw_figure(cairo_t* cr, const Figure& figure) {
  const PlotArea area = area_of(cr, figure);
  const Mapping map{area, figure.x, figure.y, figure.y_right};

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  // Step 1: ticks, tick labels and axis titles.
  cairo_set_line_width(cr, 0.8);
  use_font(cr, kTickFontSize);
  // Labelled ticks are 4 long and others 2. Labels sit 14 below the axes, centred on their tick.
  for (const AxisTick& tick : axis_ticks(figure.x)) {
    const double px = map.page_x(tick.value);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_move_to(cr, px, area.bottom);
    cairo_line_to(cr, px, area.bottom + (tick.labelled ? 4 : 2));
    cairo_stroke(cr);
    if (!tick.labelled) continue;
    const std::string label = tick_label(figure.x, tick.value);
    cairo_move_to(cr, px - text_width(cr, label) / 2, area.bottom + 14);
    cairo_show_text(cr, label.c_str());
  }
  double widest_label = 0;
  // The widest y label is kept so the y title can be placed just clear of it.
  for (const AxisTick& tick : axis_ticks(figure.y)) {
    const double py = map.page_y(tick.value);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_move_to(cr, area.left, py);
    cairo_line_to(cr, area.left - (tick.labelled ? 4 : 2), py);
    cairo_stroke(cr);
    if (!tick.labelled) continue;
    const std::string label = tick_label(figure.y, tick.value);
    const double width = text_width(cr, label);
    widest_label = std::max(widest_label, width);
    cairo_move_to(cr, area.left - 6 - width, py + 3.2);
    cairo_show_text(cr, label.c_str());
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  draw_rich_centred(cr, figure.x.title, kLabelFontSize, (area.left + area.right) / 2,
                    area.bottom + 32, 0);
  // The y title's centre lies 14 beyond the widest label, left of the axes, turned a quarter turn
  // so it reads upwards.
  draw_rich_centred(cr, figure.y.title, kLabelFontSize, area.left - 14 - widest_label,
                    (area.top + area.bottom) / 2, -M_PI / 2);
  if (figure.y_right) {
    use_font(cr, kTickFontSize);
    double widest_right = 0;
    // The right axis repeats the left axis' layout mirrored, using page_y_right so its own range
    // applies.
    for (const AxisTick& tick : axis_ticks(*figure.y_right)) {
      const double py = map.page_y_right(tick.value);
      cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
      cairo_move_to(cr, area.right, py);
      cairo_line_to(cr, area.right + (tick.labelled ? 4 : 2), py);
      cairo_stroke(cr);
      if (!tick.labelled) continue;
      const std::string label = tick_label(*figure.y_right, tick.value);
      widest_right = std::max(widest_right, text_width(cr, label));
      cairo_move_to(cr, area.right + 6, py + 3.2);
      cairo_show_text(cr, label.c_str());
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    draw_rich_centred(cr, figure.y_right->title, kLabelFontSize,
                      area.right + 6 + widest_right + 4 + kLabelFontSize * 0.75,
                      (area.top + area.bottom) / 2, -M_PI / 2);
  }

  // Step 2: guide lines and the data, clipped to the axes.
  cairo_save(cr);
  // Everything up to the restore is clipped to the axes, so values outside an axis' range are cut
  // at the frame.
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_clip(cr);
  // The colour map goes first, so guides, bands and curves are drawn over it.
  if (figure.colour_map) draw_colour_map(cr, map, *figure.colour_map);
  const double dashes[] = {4.0, 3.0};
  // Guides use the left axis. The dash is cleared after each guide so later strokes are solid.
  for (const double guide : figure.guides_y) {
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 0.8);
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_move_to(cr, area.left, map.page_y(guide));
    cairo_line_to(cr, area.right, map.page_y(guide));
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  // The outline runs along high from left to right, then back along low from right to left,
  // closing one shape that is filled at kBandOpacity. It reads front(), so each band needs at
  // least one point.
  for (const Band& band : figure.bands) {
    cairo_set_source_rgba(cr, band.colour.red, band.colour.green, band.colour.blue, kBandOpacity);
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
    // Faint overrides the colour and width set above, and uses the same dashes as dashed.
    if (series.style == Style::faint) {
      cairo_set_source_rgba(cr, series.colour.red, series.colour.green, series.colour.blue,
                            kFaintOpacity);
      cairo_set_line_width(cr, kFaintWidth);
      cairo_set_dash(cr, dashes, 2, 0);
    }
    if (series.style == Style::clip_mark) {
      for (std::size_t i = 0; i < series.x.size(); ++i) {
        // Writing the test as a negation makes a NaN y point up; only a y at or below the axis'
        // low points down.
        const bool up = !(series.y[i] <= figure.y.low);
        draw_clip_mark(cr, map.page_x(series.x[i]), map.page_y(series.y[i]), up);
        cairo_fill(cr);
      }
      continue;
    }
    // A non-finite x or y ends the current stretch and leaves a gap; the next finite point starts
    // a new stretch with move_to.
    bool pen_down = false;
    for (std::size_t i = 0; i < series.x.size(); ++i) {
      if (!std::isfinite(series.y[i]) || !std::isfinite(series.x[i])) {
        pen_down = false;
        continue;
      }
      const double px = map.page_x(series.x[i]);
      // Only the y value can use the right axis, and only when the series asks for it; x always
      // uses the bottom axis.
      const double py = series.right_axis ? map.page_y_right(series.y[i]) : map.page_y(series.y[i]);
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
    // Markers were already filled one by one, so only lines are stroked here.
    if (series.style != Style::marker) cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  cairo_restore(cr);

  // Step 3: the frame, the caption, the footnote, the note of an empty plot and the legend.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.9);
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_stroke(cr);
  // The caption sits in the axes' top-left corner, one line per entry, on a box as wide as its
  // widest line plus 8.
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
      cairo_move_to(cr, area.left + 7, area.top + 3 + kCaptionLine * static_cast<double>(i + 1));
      cairo_show_text(cr, figure.caption[i].c_str());
    }
  }
  // Worked out with the same function as in area_of, so the lines land in the room reserved below.
  // The first line sits kMarginBottom plus one line under the axes.
  const std::vector<std::string> footnote = footnote_lines(cr, figure.footnote);
  use_font(cr, kFootnoteFontSize);
  for (std::size_t i = 0; i < footnote.size(); ++i) {
    cairo_move_to(cr, kFootnoteMargin,
                  area.bottom + kMarginBottom + kFootnoteLine * static_cast<double>(i + 1) - 1);
    cairo_show_text(cr, footnote[i].c_str());
  }
  // The note is centred across the axes at mid height, over whatever data was drawn.
  if (!figure.note.empty()) {
    use_font(cr, kLabelFontSize);
    cairo_move_to(cr, (area.left + area.right - text_width(cr, figure.note)) / 2,
                  (area.top + area.bottom) / 2);
    cairo_show_text(cr, figure.note.c_str());
  }
  if (figure.colour_map) {
    // The bar starts past the right axis' room plus the gap, matching the widths area_of
    // subtracted.
    draw_colour_bar(cr, area, area.right + right_axis_width(cr, figure) + kColourBarGap,
                    *figure.colour_map);
  }
  int columns = 0;
  // Only the column count is wanted here. The height passed equals the one area_of used, so the
  // count matches the width reserved.
  legend_width(cr, figure, area.bottom - area.top, &columns);
  if (columns > 0) {
    // Entries fill each column top to bottom: entry i goes to column i / rows and row i % rows.
    // Example: with 18 rows, entry 20 is in column 1, row 2.
    const auto rows =
        std::max<std::size_t>(1, static_cast<std::size_t>((area.bottom - area.top) / kLegendLine));
    const double legend_left =
        area.right + right_axis_width(cr, figure) + colour_bar_width(cr, figure) + 10;
    use_font(cr, kLegendFontSize);
    double widest = 0;
    for (const LegendEntry& entry : figure.legend)
      widest = std::max(widest, text_width(cr, entry.label));
    for (std::size_t i = 0; i < figure.legend.size(); ++i) {
      const LegendEntry& entry = figure.legend[i];
      const double x =
          legend_left + static_cast<double>(i / rows) * (kLegendSample + 4 + widest + 8);
      const double y = area.top + 6 + static_cast<double>(i % rows) * kLegendLine;
      set_colour(cr, entry.colour);
      cairo_set_line_width(cr, kCurveWidth);
      // The sample beside each label follows how its style is drawn in the plot: a dot, a short
      // error bar, a band swatch, or a line, dashed for dashed and faint and paler and thinner for
      // faint.
      if (entry.style == Style::marker) {
        draw_marker(cr, x + kLegendSample / 2, y);
        cairo_fill(cr);
      } else if (entry.style == Style::error_bar) {
        draw_error_bar(cr, x + kLegendSample / 2, y - 4.5, y + 4.5);
      } else if (entry.style == Style::band) {
        cairo_set_source_rgba(cr, entry.colour.red, entry.colour.green, entry.colour.blue,
                              kBandOpacity);
        cairo_rectangle(cr, x, y - 3.5, kLegendSample, 7);
        cairo_fill(cr);
      } else {
        if (entry.style == Style::dashed || entry.style == Style::faint) {
          cairo_set_dash(cr, dashes, 2, 0);
        }
        if (entry.style == Style::faint) {
          cairo_set_source_rgba(cr, entry.colour.red, entry.colour.green, entry.colour.blue,
                                kFaintOpacity);
          cairo_set_line_width(cr, kFaintWidth);
        }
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

// Stream callback for cairo's SVG, PDF and PNG writers. closure is the std::string being filled,
// each chunk is appended to it, and success is returned every time.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

using SurfacePointer = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPointer = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

}  // namespace

// Returns true: plots are drawn with cairo.
bool can_draw() { return true; }

// Clears the static data that cairo and fontconfig hold, such as font caches; call it after all
// drawing is done.
void release_plot_resources() {
  cairo_debug_reset_static_data();
  FcFini();
}

// A cairo context is needed only to measure text, so a 1 by 1 image surface serves. The result is
// the same area the figure would be drawn in.
PlotArea plot_area(PlotKind kind, const ResultTable& table, const Report& report) {
  SurfacePointer surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1),
                         cairo_surface_destroy);
  ContextPointer cr(cairo_create(surface.get()), cairo_destroy);
  return area_of(cr.get(), plot_figure(kind, table, report));
}

bool render_plot(PlotKind kind, PlotFormat format, const ResultTable& table, const Report& report,
                 std::string* image, std::string* err) {
  return render_figure(plot_figure(kind, table, report), format, image, err);
}

// Builds the surface for the format, draws through a context, then encodes PNG output. SVG and PDF
// write their bytes into bytes through append_bytes as they go and when finished. On any failure
// err gets cairo's message and image is left unchanged.
bool render_figure(const Figure& figure, PlotFormat format, std::string* image, std::string* err) {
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
    // The context lives only in this block, so it is destroyed before the surface is finished
    // below.
    ContextPointer cr(cairo_create(surface.get()), cairo_destroy);
    // PNG output is drawn at kPngScale pixels per page unit, so the same page coordinates give a
    // sharper image.
    if (format == PlotFormat::png) cairo_scale(cr.get(), kPngScale, kPngScale);
    draw_figure(cr.get(), figure);
    // Cairo errors stick to the context, so one check after drawing catches a failure at any step.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
      *err = cairo_status_to_string(cairo_status(cr.get()));
      return false;
    }
  }
  if (format == PlotFormat::png) {
    const cairo_status_t status =
        cairo_surface_write_to_png_stream(surface.get(), append_bytes, &bytes);
    if (status != CAIRO_STATUS_SUCCESS) {
      *err = cairo_status_to_string(status);
      return false;
    }
  }
  // Finishing flushes an SVG or PDF into bytes; for PNG its bytes were already written above.
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    *err = cairo_status_to_string(cairo_surface_status(surface.get()));
    return false;
  }
  *image = std::move(bytes);
  return true;
}

}  // namespace quelvar::report
