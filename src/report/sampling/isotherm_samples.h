// The isotherm analysis's figures over the samples of a run whose import is repeated
// (import_samples.h): each sample's isotherms.dat as the import of its draw of the readings
// writes it, analysed as the run's own, and the spread of T_C, beta, gamma, delta and theta.
#pragma once

#include <optional>
#include <string>

#include "report/analysis/isotherm_analysis.h"
#include "report/sampling/import_samples.h"

namespace quelvar::report {

// The sigmas over `samples` samples of `source`, each analysed with `exponent` and `molar_mass`
// as the nominal isotherms are. False, with `err` naming the sample, when a sample's import fails
// or writes no isotherms that can be read.
bool sample_isotherm_sigmas(const ImportSamples& source, std::size_t samples,
                            const ExponentTable& exponent, std::optional<double> molar_mass,
                            IsothermSigmas* sigmas, std::string* err);

}  // namespace quelvar::report
