// The axes of the report's plots, as data: their ranges, where the ticks stand and which carry
// labels, and the labels' text. No drawing here: the cairo side (cairo_drawing.cpp) places what
// this gives.
#pragma once

#include <string>
#include <vector>

namespace quelvar::report {

// A piece of an axis title: ordinary text or a subscript.
struct TextPiece {
  std::string text;
  bool subscript = false;
  bool operator==(const TextPiece&) const = default;
};
using RichText = std::vector<TextPiece>;

struct Axis {
  double low = 0, high = 1;
  bool logarithmic = false;
  RichText title;
};

// A tick of an axis: where it stands and whether it carries a label.
struct AxisTick {
  double value = 0;
  bool labelled = false;
};

// The ticks of a linear axis from low to high, every one labelled: multiples of a step of 1, 2 or
// 5 times a power of ten, the one nearest (by ratio) to a sixth of the range.
std::vector<AxisTick> linear_axis_ticks(double low, double high);

// The ticks of a logarithmic axis from low to high (0 < low < high): an unlabelled tick at each
// digit 1 to 9 times a power of ten, and labels at the values of the sparsest of the digit sets
// {1}, {1, 2, 5}, {1, 1.5, 2, 3, 4, 5, 6, 8} and {1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 7, 8, 9} (times
// powers of ten) that leaves neither end of the axis more than a fifth of its length from a label
// and no two neighbouring labels more than 0.45 of it apart (lengths in the logarithm); the
// densest set when none does. So 0.4 to 6.25 is labelled 0.5, 1, 2, 5, and 1.2 to 12 from 1.5 on.
std::vector<AxisTick> log_axis_ticks(double low, double high);

// The ticks of `axis`, by its kind.
std::vector<AxisTick> axis_ticks(const Axis& axis);

// The label of a tick at `value` on `axis`: on a linear axis the shortest text of the value on the
// tick step's grid, with a real minus sign ("\u2212""0.5", "240"); on a logarithmic one the value
// in its shortest form ("0.05", "2").
std::string tick_label(const Axis& axis, double value);

// A linear axis around [low, high] whose ends are on its tick step; a flat range is widened by a
// tenth of its value each way (at least 1).
Axis padded_axis(double low, double high, RichText title);

// A logarithmic axis a little wider than `values` (all positive, at least one): a factor 1.25
// beyond them each way, widened evenly to span at least a factor 3 when they are flatter.
Axis log_axis_around(const std::vector<double>& values, RichText title);

// The titles of the axes that the single report's and the comparison's figures share.
RichText field_axis_title();    // mu0 H (T)
RichText peak_entropy_title();  // peak -dS_M (J kg^-1 K^-1)

}  // namespace quelvar::report
