// The samples of a run that quelvar-import made, drawn where the noise is: the export's readings,
// each sample repeating the whole import on its draw (import/import_replay.h) before the engine
// runs, so that smoothing, bin placement and the bins' errors vary as they do between
// measurements. Used when the run's import.json is there, belongs to the run and its exports are
// unchanged; otherwise the report draws the run's curve points (sampling.h) and says why.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "import/import_replay.h"
#include "report/sampling/sampling.h"

namespace quelvar::report {

class ImportSamples : public SampleSource {
 public:
  explicit ImportSamples(const SamplingRequest& request) : request_(request) {}

  // False, with one line in `why`, when the run's import cannot be repeated as it was (see
  // ImportReplay::load), or no reading has a noise and no mass error is asked for.
  bool load(const std::filesystem::path& run_folder, std::string* why);

  RunCopy unperturbed_copy() const override;

  // Sample `sample` draws, in this order, one normal for the divisor (as the curve points'
  // draws do) and one per reading of the exports in the order read.
  bool sample_copy(std::size_t sample, RunCopy* copy, std::string* err) const override;

  // Every file the import of sample `sample`'s draw writes (the engine's, and the isotherms an
  // import with --isotherms keeps), from the same draws as sample_copy's.
  bool sample_texts(std::size_t sample, importer::RunTexts* texts, std::string* err) const;

  const importer::ImportReplay& replay() const { return replay_; }

 private:
  const SamplingRequest& request_;
  importer::ImportReplay replay_;
};

}  // namespace quelvar::report
