/*
 * Turns a run whose import can be repeated into the report's samples. load sets up the replay and
 * refuses a run with nothing to draw. Each sample then seeds its own normal draws from the
 * request's seed and its number, and has the replay write the import's files from those draws. The
 * engine gets those files without the heat capacity file and the isotherm files, which the report
 * handles itself. sample_texts keeps every file, so the isotherm analysis reads exactly the draw
 * the engine ran on.
 */
#include "report/sampling/import_samples.h"

#include <fmt/format.h>

#include <algorithm>

#include "companion/heat_capacity_file.h"
#include "import/failure.h"
#include "import/run/isotherms_file.h"
#include "report/sampling/normal_draws.h"

namespace quelvar::report {
namespace {

// The texts the engine needs: the heat capacity is drawn by the report itself, and the
// isotherms are the report's own reading, not the engine's.
importer::RunTexts engine_texts(importer::RunTexts texts) {
  // Names are compared exactly, and the erase-remove idiom keeps the remaining files in their
  // original order.
  texts.erase(std::remove_if(texts.begin(), texts.end(),
                             [](const auto& text) {
                               return text.first == companion::kHeatCapacityFileName ||
                                      text.first == importer::kIsothermsFileName ||
                                      text.first == importer::kIsothermsFallingFileName;
                             }),
              texts.end());
  return texts;
}

}  // namespace

bool ImportSamples::load(const std::filesystem::path& run_folder, std::string* why) {
  if (!replay_.load(run_folder, why)) return false;
  const std::vector<double>& noise = replay_.noise();
  // With a mass error asked for, the divisor alone varies between samples, so a run whose readings
  // carry no noise can still be sampled.
  if (!request_.mass_error &&
      std::none_of(noise.begin(), noise.end(), [](double sigma) { return sigma > 0.0; })) {
    *why = "no reading of the exports has a moment error or a scatter to draw from";
    return false;
  }
  return true;
}

RunCopy ImportSamples::unperturbed_copy() const { return engine_texts(replay_.nominal_texts()); }

bool ImportSamples::sample_copy(std::size_t sample, RunCopy* copy, std::string* err) const {
  importer::RunTexts texts;
  if (!sample_texts(sample, &texts, err)) return false;
  *copy = engine_texts(std::move(texts));
  return true;
}

bool ImportSamples::sample_texts(std::size_t sample, importer::RunTexts* texts,
                                 std::string* err) const {
  // Built from the seed and the sample number alone, so sample_copy and sample_texts for the same
  // sample see the same sequence of draws.
  NormalDraws draws(request_.seed, sample);
  // Taken even when no mass error is asked for, so the readings' draws start at the same place in
  // the sequence either way.
  const double mass_draw = draws.next();
  std::optional<double> divisor;
  // For example, a mass error of 0.02 and a draw of -1.5 scale the divisor by 1 + 0.02 × -1.5 =
  // 0.97.
  if (request_.mass_error) divisor = replay_.divisor() * (1 + *request_.mass_error * mass_draw);
  // An import that fails on a sample's draw becomes a false with the failure's message, not an
  // exception.
  try {
    *texts = replay_.drawn_texts([&draws] { return draws.next(); }, divisor);
  } catch (const importer::ImportFailure& failure) {
    *err = fmt::format("the import of its draw of the readings failed: {}", failure.what());
    return false;
  }
  return true;
}

}  // namespace quelvar::report
