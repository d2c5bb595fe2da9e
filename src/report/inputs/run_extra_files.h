// The files a run carries beside its control and curve files, as the report reads them: the jumps
// of the moment (transitions.dat), the heat capacity (heat_capacity.dat) and the isotherms an
// import kept (isotherms.dat). Each is checked
// against the run's content (companion/run_binding.h) on every read, and refused with its name and
// the way out when it is not the run's: analysis/ opens no file, and gets what is read here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "companion/heat_capacity_file.h"
#include "companion/input_file.h"
#include "companion/transitions_file.h"
#include "report/inputs/isotherms_file.h"

namespace quelvar::report {

// A heat capacity file is read within these: a calorimeter measures hundreds of points, and a
// point is a line of three numbers.
inline constexpr companion::TextLimits kHeatCapacityLimits = {
    std::size_t{16} << 20, 4096,
    "a heat capacity of a million points takes under 80 MB; the report reads 16 MiB and lines of "
    "4096 bytes"};

// The digest of the run in `folder` (its control file and the curve files it lists).
bool read_run_digest(const std::filesystem::path& folder, std::string* digest, std::string* err);

// `folder`'s transitions.dat: `present` false (and true returned) when there is none. Refused,
// with `err` naming the file and the way out: a file that cannot be read, is not bound to the run
// beside it (another run's, one whose "# run" line was deleted, one edited by hand), is not well
// formed, names a curve file the run does not list, or places a T_t outside the temperatures of
// its curve file. The other direction's jumps (an import of both directions) go into
// `other_direction` when it is given.
bool read_run_transitions(const std::filesystem::path& folder,
                          std::vector<companion::CurveTransition>* transitions, bool* present,
                          std::string* err,
                          std::vector<companion::CurveTransition>* other_direction = nullptr);

// The heat capacity at `path`; with `run_folder` (the file beside the run rather than one the user
// named) bound to that run as transitions.dat is. False, with `err` naming the file.
bool read_heat_capacity(const std::filesystem::path& path, const std::filesystem::path* run_folder,
                        std::vector<companion::HeatCapacityPoint>* points, std::string* err);

// `folder`'s isotherms file `name` (isotherms.dat): `present` false (and true returned) when there
// is none. Refused, with `err` naming the file and the way out, as transitions.dat is: a file that
// cannot be read, is not bound to the run beside it, or is not well formed.
bool read_run_isotherms(const std::filesystem::path& folder, std::string_view name,
                        std::vector<MeasuredIsotherm>* isotherms, bool* present, std::string* err);

}  // namespace quelvar::report
