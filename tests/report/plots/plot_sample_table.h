// The table the plot tests draw and build figures from.
#pragma once

#include <cmath>
#include <vector>

#include "report/inputs/table_file.h"

namespace quelvar::report {

// Five fields of a peaked curve growing as H^0.7 on a 2 K grid, 250 to 350 K.
inline ResultTable sample_table() {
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

// Fields from 0.1 T whose peaks are sharp at every field: the first stretch (the rectangle from 0
// to 0.1 T) is more than a tenth of the peak from 0.1 T to 2 T, less at 5 T.
inline ResultTable low_first_field_table() {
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
  return table;
}

}  // namespace quelvar::report
