// The demagnetising correction of isotherms and of sweeps at fixed applied fields: a sample of
// demagnetising factor N (SI, magnetometric) and density rho, magnetised to M (A m^2 kg^-1), feels
// the internal field
//     mu0 H_int = mu0 H_app - mu0 N rho M,
// and the entropy change follows the internal field. N is given (--demag) or follows from the
// sample's shape (--shape), by closed forms for a uniformly magnetised body:
// - sphere: 1/3;
// - box:A,B,C (a rectangular prism, sides in mm, the field along A): the prism's magnetometric
//   factor in closed form (the field energy of its uniformly charged faces);
// - cylinder:D,L (diameter and length in mm, the field along the axis): N = (2R/L) * integral
//   from 0 to infinity of J1(x)^2 (1 - exp(-x L/R)) / x^2 dx, R = D/2 (the energy of its two
//   charged end faces), integrated numerically to 1e-7.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/curves/curve.h"
#include "import/exports/readings.h"

namespace quelvar::importer {

inline constexpr double kVacuumPermeability = 1.25663706212e-6;  // T m A^-1

// What the command line asks for: the factor itself or a shape, and the density.
struct DemagnetisingRequest {
  std::optional<double> factor;  // --demag N
  std::string shape;             // --shape, as given
  double density = 0.0;          // kg m^-3
};

// The factor of a shape text (sphere, box:A,B,C, cylinder:D,L); refuses (usage) a text that is
// none, or sides that are not positive, saying what is wanted.
double shape_factor(std::string_view shape);

// What the correction did, for the summary and the record.
struct DemagnetisingCorrection {
  double factor = 0.0;
  std::string source;                                     // "--demag" or "--shape sphere" and so on
  double density = 0.0;                                   // kg m^-3
  double largest = 0.0;                                   // T: the largest mu0 N rho M of a reading
  double largest_temperature = 0.0, largest_field = 0.0;  // K, T applied
};

// Replaces each reading's field by its internal field (oersted), the moment per mass being the
// moment over `divisor` (grams; 1 for a moment per mass); returns what it did.
DemagnetisingCorrection correct_fields(std::vector<Reading>& readings, double divisor,
                                       const DemagnetisingRequest& request);

// Sweeps M(T) at fixed applied fields need at least this many fields: at each temperature the
// moment at an internal field is the cubic through the four curves whose internal fields lie
// nearest around it.
inline constexpr std::size_t kLeastDemagnetisedSweepFields = 4;

// Sweeps at fixed applied fields (`curves`, one direction, ascending field; moments in emu, or
// emu/g, over `divisor` the moment per mass) re-expressed at internal fields: at each temperature
// of the lowest-field curve within the temperatures every curve covers, each curve's moment
// (straight between its points) and its internal field mu0 H_app - mu0 N rho M; the moment at
// each of `internal_tesla` is the cubic through the four curves around it (Lagrange's, in the
// internal field), its error the same weights' sum of the curves' errors in quadrature. By
// default (`internal_tesla` empty) the internal fields are the applied fields that every
// temperature's internal fields reach around. Refuses (usage) fewer than four curves, and (data)
// an internal field beyond the internal fields at some temperature, naming it: the moment is not
// extrapolated.
DemagnetisingCorrection demagnetise_sweeps(std::vector<Curve>& curves, double divisor,
                                           const DemagnetisingRequest& request,
                                           const std::vector<double>& internal_tesla);

// In words, for the summary and isotherms.dat: "N = 0.333333 (--shape sphere), density 7900
// kg/m3, largest correction 0.8274 T (at 273 K, 1 T applied)", or "none (...)".
std::string demagnetising_text(const std::optional<DemagnetisingCorrection>& correction);

}  // namespace quelvar::importer
