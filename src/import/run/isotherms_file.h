// The run's isotherms, "isotherms.dat": every reading of each isotherm's rising branch that an
// import with --isotherms used, kept beside the run so that quelvar-report can analyse M(H) itself
// (Arrott plots, critical exponents), which the run's M(T) curves at a few fields cannot carry.
// Where the export measured the way back down too, "isotherms_falling.dat" holds the falling
// branches in the same layout (the field rising within each isotherm there too, the branch read
// backwards), each at its rising branch's temperature, so that the report pairs the two branches
// of an isotherm by their temperature and gives the hysteresis loss between them.
//
// Header lines start with "#": where the readings came from, "# run KEY" (which the import adds,
// binding the file to the run's content as transitions.dat and heat_capacity.dat are:
// companion/run_binding.h), the demagnetising correction, and the column titles. Then one reading
// per line, four numbers separated by blanks: T (K), applied mu0 H (T), internal mu0 H (T), M (A
// m^2 kg^-1). The rows of one isotherm are consecutive, with the field rising, and share its
// temperature (the mean over its rising branch, where the run's curves place it). Numbers are
// written as the shortest text that reads back as the same double; lines end in LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "import/curves/isotherm_curves.h"

namespace quelvar::importer {

inline constexpr std::string_view kIsothermsFileName = "isotherms.dat";
inline constexpr std::string_view kIsothermsFallingFileName = "isotherms_falling.dat";
inline constexpr std::string_view kIsothermsColumns =
    "# T (K)  applied \xCE\xBC"
    "0H (T)  internal \xCE\xBC"
    "0H (T)  M (A m\xC2\xB2 kg\xE2\x81\xBB\xC2\xB9)";

// `origin`: the files read; `correction`: the demagnetising correction in words ("none" when the
// internal field is the applied one); `branch`: which branch the readings are, said in the first
// line. The text is not yet bound to its run.
std::string isotherms_file_text(const std::vector<IsothermReading>& readings,
                                std::string_view origin, std::string_view correction,
                                IsothermBranch branch);

}  // namespace quelvar::importer
