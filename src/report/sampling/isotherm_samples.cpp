/*
 * Repeats the import on each sample's draw and reads the isotherms file it keeps. It analyses
 * those isotherms with the nominal run's exponent and molar mass, then gathers the results into
 * sigmas. The first sample that fails stops the loop, and `sigmas` is left untouched.
 */
#include "report/sampling/isotherm_samples.h"

#include <fmt/format.h>

#include <algorithm>

#include "import/run/isotherms_file.h"
#include "report/inputs/isotherms_file.h"

namespace quelvar::report {

bool sample_isotherm_sigmas(const ImportSamples& source, std::size_t samples,
                            const ExponentTable& exponent, std::optional<double> molar_mass,
                            IsothermSigmas* sigmas, std::string* err) {
  IsothermSigmaAccumulator accumulator;
  for (std::size_t sample = 0; sample < samples; ++sample) {
    importer::RunTexts texts;
    std::string why;
    if (!source.sample_texts(sample, &texts, &why)) {
      *err = fmt::format("isotherm sample {}: {}", sample, why);
      return false;
    }
    // Only the rising isotherms file is looked for; the falling file is ignored here.
    const auto kept = std::find_if(texts.begin(), texts.end(), [](const auto& text) {
      return text.first == importer::kIsothermsFileName;
    });
    std::vector<MeasuredIsotherm> isotherms;
    // A missing file and an unreadable one both fail the sample. The parser's reason is appended
    // only when the file was there.
    if (kept == texts.end() || !parse_isotherms_file(kept->second, &isotherms, &why)) {
      *err = fmt::format("isotherm sample {}: its import kept no isotherms that can be read{}",
                         sample, kept == texts.end() ? std::string() : ": " + why);
      return false;
    }
    accumulator.add(analyse_isotherms(isotherms, exponent, molar_mass));
  }
  *sigmas = accumulator.finish();
  return true;
}

}  // namespace quelvar::report
