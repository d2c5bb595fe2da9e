// Writing a run: the names and texts of the control file "Quelvar.inp" and of the curve files
// (folder_commit.h puts them into the output folder).
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "companion/run_binding.h"
#include "import/curves/curve.h"
#include "import/curves/grid_choice.h"
#include "model/run_state.h"

namespace quelvar::importer {

// The program that reads the run takes the first 30 characters of a name record.
inline constexpr std::size_t kLongestFileName = static_cast<std::size_t>(kNameLength);

// The digest of the run that `texts` (name, bytes) make with `control` (companion/run_binding.h):
// what its extra files are bound to.
std::string texts_run_digest(std::string_view control,
                             const std::vector<std::pair<std::string, std::string>>& texts);

// `M_vs_T_10000Oe_w.dat`: the field in whole oersted, then w, c or i (warming, cooling, isotherms).
std::string curve_file_name(const Curve& curve);

// The first of `M_vs_T_10000Oe_w.dat`, `M_vs_T_10000Oe_w_2.dat`, `..._3.dat`, ... whose listed
// form (folder_commit.h) is not in `taken`, which it joins: the old run's Quelvar.inp lists
// `taken`, and the new run must leave its files alone. Refuses (ImportFailure, data) a field whose
// name would not fit the 30 characters of a name record.
std::string curve_file_name(const Curve& curve, std::set<std::string>& taken);

// Every number is written in the shortest form that reads back as the same single-precision
// value, the precision the reading program keeps. Records end in CR LF.
std::string format_number(double value);
std::string format_number(float value);

// Divisor, grid start, step and end, then per curve its field in tesla with scale 1 and its name.
std::string control_file_text(double divisor, const Grid& grid, const std::vector<Curve>& curves);

// Where the written points' errors come from: "measured", "estimated", "measured and estimated",
// "none", or one of the first three with "(none for N points)".
std::string error_origin(const Curve& curve);

// What smoothing did, for the header and the summary: "smoothed (lambda 2.5e+03, 21.3 degrees of
// freedom)", with "; apart at the jump at 302.12 K" before the bracket's end for a curve smoothed
// apart at its jump, or nothing.
std::string smoothing_text(const Curve& curve);

// One header line (where the curve came from, its errors' origin, its smoothing), then per point:
// index, field (Oe), temperature (K), the moment's standard error (0 when unknown), raw points
// averaged, 0, moment.
std::string curve_file_text(const Curve& curve, const std::vector<std::string>& file_names,
                            std::string_view moment_unit);

}  // namespace quelvar::importer
