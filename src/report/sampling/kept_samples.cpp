/*
 * Keeps a run's sampled spread as JSON beside the run, so it can be reused. kept_samples_key turns
 * every input the samples depend on into a key. load_kept_samples accepts a kept file only when
 * its key matches and its contents fit the table's shape and sense; otherwise the caller samples
 * again and keep_samples replaces the file. The helpers map empty optionals to JSON null and back,
 * so the writer and the reader must use the same field names.
 */
#include "report/sampling/kept_samples.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "companion/byte_text.h"
#include "companion/heat_capacity_file.h"
#include "companion/input_file.h"
#include "companion/output_file.h"
#include "companion/run_binding.h"
#include "report/inputs/run_extra_files.h"

namespace quelvar::report {
namespace {

// The kept file holds numbers as nlohmann-json writes them, in the shortest form that reads back
// to the same double, so a kept spread gives the report the sampled one gave, byte for byte.
constexpr companion::TextLimits kKeptSamplesLimits = {
    std::size_t{64} << 20, 4096,
    "a kept spread of the largest table a run gives takes under 2 MB; the report reads 64 MiB "
    "and lines of 4096 bytes"};

// An empty optional becomes null rather than being left out, so every field is present and
// optional_of can give it back as empty.
nlohmann::json optional_json(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::optional<double> optional_of(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  // get<double> throws on anything but a number; load_kept_samples catches nlohmann's exceptions,
  // so such a file counts as not kept.
  return value.get<double>();
}

nlohmann::json optional_grid(const std::vector<std::vector<std::optional<double>>>& cells) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& row : cells) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& value : row) values.push_back(optional_json(value));
    rows.push_back(std::move(values));
  }
  return rows;
}

// No row or column counts are checked here; grid_sound does that once the whole spread has been
// read.
std::vector<std::vector<std::optional<double>>> optional_grid_of(const nlohmann::json& rows) {
  std::vector<std::vector<std::optional<double>>> cells;
  for (const auto& row : rows) {
    cells.emplace_back();
    for (const auto& value : row) cells.back().push_back(optional_of(value));
  }
  return cells;
}

nlohmann::json optional_list(const std::vector<std::optional<double>>& values) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& value : values) list.push_back(optional_json(value));
  return list;
}

// The names here must match field_sigma_of's exactly. A name changed on one side only makes at()
// throw for every kept file, so each one is sampled afresh.
nlohmann::json field_sigma_json(const FieldSigma& s) {
  const nlohmann::json shift = {{"peak", optional_json(s.shift.peak)},
                                {"fwhm", optional_json(s.shift.fwhm)},
                                {"rcp", optional_json(s.shift.rcp)},
                                {"rc", optional_json(s.shift.rc)},
                                {"tec", optional_list(s.shift.tec)}};
  return {{"peak", optional_json(s.peak)},
          {"t_peak", optional_json(s.t_peak)},
          {"fwhm", optional_json(s.fwhm)},
          {"rcp", optional_json(s.rcp)},
          {"rc", optional_json(s.rc)},
          {"tec", optional_list(s.tec)},
          {"shift", shift},
          {"sign_reason", s.sign_reason},
          {"width_reason", s.width_reason},
          {"tec_reasons", s.tec_reasons}};
}

// at() throws when a name is missing, and load_kept_samples turns that into false.
FieldSigma field_sigma_of(const nlohmann::json& j) {
  FieldSigma s;
  s.peak = optional_of(j.at("peak"));
  s.t_peak = optional_of(j.at("t_peak"));
  s.fwhm = optional_of(j.at("fwhm"));
  s.rcp = optional_of(j.at("rcp"));
  s.rc = optional_of(j.at("rc"));
  for (const auto& value : j.at("tec")) s.tec.push_back(optional_of(value));
  const nlohmann::json& shift = j.at("shift");
  s.shift.peak = optional_of(shift.at("peak"));
  s.shift.fwhm = optional_of(shift.at("fwhm"));
  s.shift.rcp = optional_of(shift.at("rcp"));
  s.shift.rc = optional_of(shift.at("rc"));
  for (const auto& value : shift.at("tec")) s.shift.tec.push_back(optional_of(value));
  s.sign_reason = j.at("sign_reason").get<std::string>();
  s.width_reason = j.at("width_reason").get<std::string>();
  s.tec_reasons = j.at("tec_reasons").get<std::vector<std::string>>();
  return s;
}

}  // namespace

bool kept_samples_key(const RunFolder& run, const std::filesystem::path& control,
                      const std::filesystem::path* import_record, std::string_view table_bytes,
                      const SamplingRequest& request, std::span<const double> lifts,
                      const AdiabaticReport* adiabatic, nlohmann::json* key, std::string* err) {
  // Each file's length before its bytes, so that no two runs' files run together alike.
  std::string material;
  // With the length first, files "ab" and "c" give "2:ab1:c" while "a" and "bc" give "1:a2:bc", so
  // a byte moving from one file to another changes the digest.
  const auto add = [&material](std::string_view bytes) {
    material += fmt::format("{}:", bytes.size());
    material += bytes;
  };
  add(table_bytes);
  // The order is the control file, the curve files as the run lists them, the import record, then
  // the heat capacity file. Changing this order changes every digest, so every kept spread would
  // be discarded.
  std::vector<std::filesystem::path> files{control};
  for (const CurveFileRead& file : run.files) files.push_back(file.path);
  if (import_record != nullptr) files.push_back(*import_record);
  if (adiabatic != nullptr) files.push_back(adiabatic->cp_source);
  for (const std::filesystem::path& path : files) {
    std::string bytes;
    // The heat capacity file is read under its own limits; every other file uses the run file
    // limits.
    const companion::TextLimits& limits =
        adiabatic != nullptr && path == adiabatic->cp_source ? kHeatCapacityLimits : kRunFileLimits;
    // read_text_file leaves its reason in `err`, which is then prefixed with the path.
    if (!companion::read_text_file(path.string(), limits, &bytes, err)) {
      *err = fmt::format("{}: {}", path.string(), *err);
      return false;
    }
    add(bytes);
  }
  *key = {{"version", QUELVAR_VERSION},
          {"samples", request.samples},
          {"seed", request.seed},
          {"mass_error", optional_json(request.mass_error)},
          {"lifts", std::vector<double>(lifts.begin(), lifts.end())},
          {"heat_capacity", adiabatic != nullptr},
          {"drawn", import_record != nullptr ? kScopeImport : kScopeCurvePoints},
          // A spread kept before sigma counted the samples' shift from the run, before it kept
          // that shift for a smoothed run's figures, or before the samples found each peak by the
          // run's rows and searched their draws for jumps, is not this one.
          {"sigma", "about the run's value, with its shift; peaks by the run's rows"},
          {"digest", companion::content_digest(material)}};
  return true;
}

bool check_kept_samples_file(const std::filesystem::path& file, std::string* err) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
  // symlink_status does not follow links, so a link is refused even when it points at a regular
  // file. A missing file passes, because nothing would be read and keep_samples creates it.
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return true;
  *err = fmt::format(
      "--reuse-samples: {} is {}: the spread is kept only in a regular file of the run's folder, "
      "never read or written through a link, a FIFO or a device; remove it",
      file.string(),
      std::filesystem::is_symlink(status) ? "a symbolic link" : "not a regular file");
  return false;
}

namespace {

// NaN and infinities fail isfinite, and a negative sigma is refused.
bool sigma_sound(double sigma) { return std::isfinite(sigma) && sigma >= 0.0; }
// An absent sigma counts as sound.
bool sigma_sound(const std::optional<double>& sigma) { return !sigma || sigma_sound(*sigma); }

// Whether `cells` holds `rows` rows of `columns` sound sigmas.
template <typename Cell>
bool grid_sound(const std::vector<std::vector<Cell>>& cells, std::size_t rows,
                std::size_t columns) {
  return cells.size() == rows && std::all_of(cells.begin(), cells.end(), [&](const auto& row) {
           return row.size() == columns &&
                  std::all_of(row.begin(), row.end(), [](const Cell& c) { return sigma_sound(c); });
         });
}

// Whether a spread read back is one of `table` with `lifts`: a file cut short or edited into
// another shape, or holding a negative or infinite sigma, is not used.
bool spread_sound(const Uncertainty& u, const ResultTable& table, std::size_t lifts) {
  // The temperatures and fields must equal the table's exactly, value for value, so a spread kept
  // for another grid is not taken.
  const std::size_t rows = table.temperatures.size(), fields = table.fields.size();
  if (u.temperatures != table.temperatures || u.fields != table.fields ||
      !grid_sound(u.sigma, rows, fields) || !grid_sound(u.exponent_sigma, rows, fields) ||
      u.field_sigmas.size() != fields) {
    return false;
  }
  // Shifts may be negative, so they only need to be finite. shift.tec may be shorter than the
  // lifts, while tec must have exactly one entry per lift.
  return std::all_of(u.field_sigmas.begin(), u.field_sigmas.end(), [&](const FieldSigma& s) {
    const auto finite = [](const std::optional<double>& shift) {
      return !shift || std::isfinite(*shift);
    };
    return sigma_sound(s.peak) && sigma_sound(s.t_peak) && sigma_sound(s.fwhm) &&
           sigma_sound(s.rcp) && sigma_sound(s.rc) && s.tec.size() == lifts &&
           std::all_of(s.tec.begin(), s.tec.end(),
                       [](const std::optional<double>& t) { return sigma_sound(t); }) &&
           finite(s.shift.peak) && finite(s.shift.fwhm) && finite(s.shift.rcp) &&
           finite(s.shift.rc) && s.shift.tec.size() <= lifts &&
           std::all_of(s.shift.tec.begin(), s.shift.tec.end(), finite);
  });
}

}  // namespace

bool load_kept_samples(const std::filesystem::path& file, const nlohmann::json& key,
                       const ResultTable& table, std::span<const double> lifts,
                       Uncertainty* uncertainty, AdiabaticReport* adiabatic) {
  std::string why;
  // The reason is dropped: a link or device here just means no kept spread, and keep_samples
  // reports it when it writes.
  if (!check_kept_samples_file(file, &why)) return false;
  std::error_code error;
  // A missing file passes the check above but stops here, before any read.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return false;
  std::string bytes;
  if (!companion::read_text_file(file.string(), kKeptSamplesLimits, &bytes, &why)) return false;
  // A file that is not what this program keeps (cut short, edited) is sampled afresh.
  nlohmann::json kept;
  // value() gives null for a file with no key, so such a file never matches. The comparison is
  // whole-JSON equality, so any difference in any member of the key rejects the file.
  if (!companion::parse_json_text(bytes, &kept, &why) || !kept.is_object() ||
      kept.value("key", nlohmann::json()) != key) {
    return false;
  }
  Uncertainty u;
  std::optional<std::vector<std::vector<std::optional<double>>>> cells;
  std::vector<std::optional<double>> peaks;
  try {
    const nlohmann::json& j = kept.at("uncertainty");
    // json_whole_number gives nothing for a value that is not a whole number, and the return
    // inside the try then refuses the file.
    const std::optional<std::uint64_t> samples = companion::json_whole_number(j.at("samples"));
    const std::optional<std::uint64_t> seed = companion::json_whole_number(j.at("seed"));
    if (!samples || !seed) return false;
    u.samples = static_cast<std::size_t>(*samples);
    u.seed = *seed;
    u.mass_error = optional_of(j.at("mass_error"));
    u.temperatures = j.at("temperatures").get<std::vector<double>>();
    u.fields = j.at("fields").get<std::vector<double>>();
    u.scope = j.at("scope").get<std::string>();
    u.scope_reason = j.at("scope_reason").get<std::string>();
    u.noise = j.at("noise").get<std::string>();
    u.figures_corrected = j.at("figures_corrected").get<bool>();
    // These cells are plain doubles, so a null here throws type_error, which is caught below.
    u.sigma = j.at("sigma").get<std::vector<std::vector<double>>>();
    u.exponent_sigma = optional_grid_of(j.at("exponent_sigma"));
    for (const auto& field : j.at("field_sigmas")) u.field_sigmas.push_back(field_sigma_of(field));
    // The adiabatic part is read only when asked for. A file kept without it throws at "adiabatic"
    // and is not used.
    if (adiabatic != nullptr) {
      const nlohmann::json& a = kept.at("adiabatic");
      // A null grid leaves `cells` empty, so adiabatic->sigma becomes empty too.
      if (!a.at("sigma").is_null()) cells = optional_grid_of(a.at("sigma"));
      for (const auto& value : a.at("peak_sigma")) peaks.push_back(optional_of(value));
    }
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  // Everything so far went into locals. A false here or below leaves `uncertainty` and `adiabatic`
  // as they were.
  if (!spread_sound(u, table, lifts.size())) return false;
  if (adiabatic != nullptr) {
    const std::size_t fields = table.fields.size();
    // The cell grid, when present, must fit the table. The peaks need one sound entry per field
    // even when there is no grid.
    if ((cells && !grid_sound(*cells, table.temperatures.size(), fields)) ||
        peaks.size() != fields ||
        !std::all_of(peaks.begin(), peaks.end(),
                     [](const std::optional<double>& p) { return sigma_sound(p); })) {
      return false;
    }
    adiabatic->sigma = std::move(cells);
    adiabatic->peak_sigma = std::move(peaks);
  }
  *uncertainty = std::move(u);
  return true;
}

// Writes the same layout load_kept_samples reads, with the adiabatic part only when `adiabatic` is
// given.
bool keep_samples(const std::filesystem::path& file, const nlohmann::json& key,
                  const Uncertainty& uncertainty, const AdiabaticReport* adiabatic,
                  std::string* err) {
  nlohmann::json field_sigmas = nlohmann::json::array();
  for (const FieldSigma& sigma : uncertainty.field_sigmas) {
    field_sigmas.push_back(field_sigma_json(sigma));
  }
  nlohmann::json kept = {{"key", key},
                         {"uncertainty",
                          {{"samples", uncertainty.samples},
                           {"seed", uncertainty.seed},
                           {"mass_error", optional_json(uncertainty.mass_error)},
                           {"temperatures", uncertainty.temperatures},
                           {"fields", uncertainty.fields},
                           {"scope", uncertainty.scope},
                           {"scope_reason", uncertainty.scope_reason},
                           {"noise", uncertainty.noise},
                           {"figures_corrected", uncertainty.figures_corrected},
                           {"sigma", uncertainty.sigma},
                           {"exponent_sigma", optional_grid(uncertainty.exponent_sigma)},
                           {"field_sigmas", field_sigmas}}}};
  if (adiabatic != nullptr) {
    nlohmann::json peaks = nlohmann::json::array();
    for (const auto& value : adiabatic->peak_sigma) peaks.push_back(optional_json(value));
    kept["adiabatic"] = {
        {"sigma", adiabatic->sigma ? optional_grid(*adiabatic->sigma) : nlohmann::json(nullptr)},
        {"peak_sigma", peaks}};
  }
  // Written beside and renamed over the file: a link put there since the check is replaced, not
  // followed.
  if (!check_kept_samples_file(file, err)) return false;
  companion::PendingFile pending;
  std::string why;
  if (!pending.prepare(file, companion::json_text(kept, 1) + "\n", &why) || !pending.commit(&why)) {
    *err = fmt::format("--reuse-samples: {}", why);
    return false;
  }
  return true;
}

}  // namespace quelvar::report
