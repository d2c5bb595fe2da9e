// The run's isotherms, "isotherms.dat": every reading of each isotherm's rising branch that an
// import with --isotherms used, kept beside the run so that quelvar-report can analyse M(H) itself
// (Arrott plots, critical exponents), which the run's M(T) curves at a few fields cannot carry.
//
// Header lines start with "#": where the readings came from, "# run KEY" (companion::run_key of
// the control file written with it, which ties the file to its run as it ties heat_capacity.dat),
// the demagnetising correction, and the column titles. Then one reading per line, four numbers
// separated by blanks: T (K), applied mu0 H (T), internal mu0 H (T), M (A m^2 kg^-1). The rows of
// one isotherm are consecutive, with the field rising, and share its temperature (the mean over
// its rising branch, where the run's curves place it). Numbers are written as the shortest text
// that reads back as the same double; lines end in LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "import/curves/isotherm_curves.h"

namespace quelvar::importer {

inline constexpr std::string_view kIsothermsFileName = "isotherms.dat";
inline constexpr std::string_view kIsothermsColumns =
    "# T (K)  applied \xCE\xBC"
    "0H (T)  internal \xCE\xBC"
    "0H (T)  M (A m\xC2\xB2 kg\xE2\x81\xBB\xC2\xB9)";

// `origin`: the files read; `correction`: the demagnetising correction in words ("none" when the
// internal field is the applied one); `key`: run_key of the run's control file.
std::string isotherms_file_text(const std::vector<IsothermReading>& readings,
                                std::string_view origin, std::string_view correction,
                                std::string_view key);

}  // namespace quelvar::importer
