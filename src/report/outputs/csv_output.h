// The figures as CSV, one row per field, a header row naming each column with its unit. A figure
// that is not available is an empty cell; the last column holds the reasons. A sampled report
// adds the sigma of each figure before the reasons.
#pragma once

#include <string>
#include <vector>

#include "report/analysis/report.h"

namespace quelvar::report {

// Comma-separated, records ending in LF, numbers in the shortest form that reads back exactly,
// text quoted with doubled quotes where it holds a comma or a quote.
// With a heat capacity, each field's row has its dT_ad peak and temperature (and their sigma when
// sampled) before the reasons.
std::string format_csv(const Report& report);

// The cells of format_csv before they are joined: the header and one row per field.
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};
CsvTable csv_table(const Report& report);

// One record of cells: joined by commas, quoted where needed, ending in LF.
std::string csv_record(const std::vector<std::string>& cells);

// `--adiabatic-csv`: a header "T (K)" and "dT_ad <field> T (K)" per field (and "sigma" after each
// when sampled), then one row per table temperature, an empty cell where dT_ad is not known.
std::string format_adiabatic_csv(const AdiabaticReport& adiabatic);

}  // namespace quelvar::report
