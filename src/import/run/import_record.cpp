/*
 * Writes an import's record as JSON text and reads it back. describe_file measures and digests
 * each input file. import_record_text turns the options, the result and those file descriptions
 * into indented JSON tagged with kImportRecordFormat. parse_import_record reverses it into an
 * ImportRecord, turning every malformed or missing field into a false return with a reason. Keys
 * that only some imports use are written only when used, and the reader accepts them as absent.
 * Units, directions and bin rules travel as their option names, so the writer's names and the
 * reader's parsers must stay in step.
 */
#include "import/run/import_record.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "companion/byte_text.h"
#include "import/curves/sweep_grouping.h"
#include "import/exports/quantities.h"
#include "import/failure.h"

namespace quelvar::importer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Any rule other than uniform is written as "arc-length". The bin_rule lambda in
// parse_import_record compares against these same names.
std::string_view bin_rule_name(BinRule rule) {
  return rule == BinRule::uniform ? "uniform" : "arc-length";
}

std::string divisor_origin_text(const DivisorOrigin& origin) {
  switch (origin.kind) {
    case DivisorOrigin::Kind::option:
      return "--mass";
    case DivisorOrigin::Kind::header:
      return fmt::format("{} {} mg at {}", origin.key, origin.value, origin.place);
    case DivisorOrigin::Kind::per_mass:
      return "1: the moment is per mass";
  }
  // Reached only for a kind outside the three enumerators, which gives an empty origin text.
  return {};
}

// Fields are held in oersted and written in tesla by dividing by 1e4, so 50000 Oe is written as 5.
// Each by_field entry becomes a two-element array of tesla and share.
json peak_loss_json(const CoarseGridLoss& loss) {
  json by_field = json::array();
  for (const auto& [field, share] : loss.by_field) by_field.push_back({field / 1e4, share});
  return {{"largest", loss.share},
          {"largest_at_tesla", loss.field / 1e4},
          {"top_field", loss.top_share},
          {"top_field_tesla", loss.top_field / 1e4},
          {"by_field_tesla", by_field}};
}

json file_json(const RecordedFile& file) {
  return {{"name", file.name},
          {"path", file.path},
          {"absolute_path", file.absolute_path},
          {"size", file.size},
          {"checksum", file.checksum}};
}

// An absent value is written as JSON null, so the key is always present for the reader's .at to
// find.
template <typename T>
json optional_json(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// A missing key or a wrongly typed value throws from .at or .get. parse_import_record turns that,
// like the invalid_argument here, into a refusal.
RecordedFile file_from_json(const json& j) {
  RecordedFile file;
  file.name = j.at("name").get<std::string>();
  file.path = j.at("path").get<std::string>();
  file.absolute_path = j.at("absolute_path").get<std::string>();
  // The size must be a whole number that fits std::uint64_t, and json_whole_number reports it as
  // absent otherwise.
  const std::optional<std::uint64_t> size = companion::json_whole_number(j.at("size"));
  if (!size) throw std::invalid_argument("a file's size is not a whole number of bytes");
  file.size = *size;
  file.checksum = j.at("checksum").get<std::string>();
  return file;
}

template <typename T>
std::optional<T> optional_from_json(const json& j) {
  // get<T> throws on a value of another type, which also counts as a malformed record.
  if (j.is_null()) return std::nullopt;
  return j.get<T>();
}

// A unit as its option spells it; refused (as a malformed record) when the parser does not know it.
template <typename Unit>
std::optional<Unit> unit_from_json(const json& j, std::optional<Unit> (*parse)(std::string_view)) {
  // Null means the option was not given. A string that the given parser rejects throws, naming the
  // unit.
  if (j.is_null()) return std::nullopt;
  const std::optional<Unit> unit = parse(j.get<std::string>());
  if (!unit) throw std::invalid_argument("unknown unit " + j.get<std::string>());
  return unit;
}

}  // namespace

// Gives nullopt when the file cannot be opened or a read fails hard (badbit). Reaching the end
// counts as success, so an empty file gives an empty string.
std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream.is_open()) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad()) return std::nullopt;
  return bytes;
}

// The recorded path is relative to the run folder when that can be computed, else absolute. For
// example, name "data/a.dat" with run folder "out", both under /w, gives "../data/a.dat". The size
// and checksum come from reading the file itself.
RecordedFile describe_file(const std::string& name, const fs::path& run_folder) {
  RecordedFile file;
  file.name = name;
  std::error_code error;
  const fs::path absolute = fs::absolute(name, error);
  file.absolute_path = absolute.lexically_normal().string();
  const fs::path folder = fs::absolute(run_folder, error).lexically_normal();
  const fs::path relative = fs::relative(absolute, folder, error);
  // Each filesystem call clears `error` on success, so the test here reflects fs::relative alone.
  file.path = error || relative.empty() ? file.absolute_path : relative.generic_string();
  // Chunk by chunk: an export may be large, and the import holds one line of it at a time.
  std::ifstream stream(name, std::ios::binary);
  companion::ContentDigest digest;
  // One buffer of 1 MiB is reused for every read.
  std::string chunk(std::size_t{1} << 20, '\0');
  // The last read is usually short and sets eof and fail. Its gcount bytes are still digested and
  // counted before the loop ends.
  while (stream) {
    stream.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(stream.gcount());
    digest.add(std::string_view(chunk.data(), got));
    file.size += got;
  }
  // A stream that never opened, or stopped before the end, leaves eof unset, so the import fails
  // rather than recording a partial size and checksum.
  if (!stream.eof()) {
    fail_data(fmt::format("{}: cannot read the file again for the run's record", name));
  }
  file.checksum = digest.text();
  return file;
}

// Builds the whole record as one JSON object, then adds the optional keys only when their values
// exist.
std::string import_record_text(const ImportOptions& options, const ImportResult& result,
                               const std::vector<RecordedFile>& exports,
                               const std::optional<RecordedFile>& heat_capacity,
                               std::string_view run_digest) {
  json files = json::array();
  for (const RecordedFile& file : exports) files.push_back(file_json(file));
  const ColumnRequest& columns = options.columns;
  // Stays null without --grid, which the reader takes as no grid request.
  json grid_option = nullptr;
  if (options.grid) {
    grid_option = {
        {"start", options.grid->start}, {"step", options.grid->step}, {"end", options.grid->end}};
  }
  const HeatCapacityRequest& hc = options.heat_capacity;
  json record = {
      {"format", kImportRecordFormat},
      {"run_digest", run_digest},
      {"exports", files},
      {"heat_capacity", heat_capacity ? file_json(*heat_capacity) : json(nullptr)},
      {"options",
       {{"temperature_column", columns.temperature},
        {"field_column", columns.field},
        {"moment_column", columns.moment},
        {"field_unit",
         columns.field_unit ? json(field_unit_name(*columns.field_unit)) : json(nullptr)},
        {"moment_unit",
         columns.moment_unit ? json(moment_unit_name(*columns.moment_unit)) : json(nullptr)},
        {"mass_grams", optional_json(options.mass_grams)},
        {"direction", options.both_directions ? json("both")
                      : options.direction     ? json(direction_name(*options.direction))
                                              : json(nullptr)},
        {"isotherms", options.isotherms},
        {"fields_tesla", options.fields_tesla},
        {"grid", grid_option},
        {"grid_focus", options.grid_focus},
        {"bins", options.bins ? json(bin_rule_name(*options.bins)) : json(nullptr)},
        {"smooth", options.smooth},
        {"hc_temperature_column", hc.temperature_column},
        {"hc_column", hc.value_column},
        {"hc_unit", hc.unit ? json(heat_capacity_unit_name(*hc.unit)) : json(nullptr)},
        {"molar_mass", optional_json(hc.molar_mass)},
        {"heat_capacity_mass_grams",
         hc.mass_is_the_runs ? json(nullptr) : optional_json(hc.mass_grams)}}},
      {"result",
       {{"grid",
         {{"start", result.grid.start},
          {"step", result.grid.step},
          {"end", result.grid.end},
          {"temperatures", result.grid.temperatures.size()}}},
        {"divisor", result.divisor},
        {"divisor_origin", divisor_origin_text(result.divisor_origin)},
        {"bin_rule", bin_rule_name(result.bin_rule)},
        {"curve_files", [&] {
           // Curve file names in the order of result.curves.
           json names = json::array();
           for (const Curve& curve : result.curves) names.push_back(curve.file_name);
           return names;
         }()}}}};
  // Only for a grid or bins coarser than the data, so that the records of others stay as they
  // were.
  if (const std::optional<CoarseGridLoss>& loss = result.grid.coarse_loss) {
    // operator[] on the nested objects adds the key to the existing "result"/"grid" object.
    record["result"]["grid"]["coarse_grid_peak_loss"] = peak_loss_json(*loss);
  }
  if (const std::optional<CoarseGridLoss>& loss = result.uniform_bins_loss) {
    record["result"]["uniform_bins_peak_loss"] = peak_loss_json(*loss);
  }
  // Only when true, so that the records of imports of one direction stay as they were.
  if (result.other_direction_left_out) record["result"]["other_direction_left_out"] = true;
  // --direction both: the direction of the run's curves; the other's jumps are in transitions.dat.
  if (options.both_directions) {
    // Uses options.direction as set together with both_directions; parse_import_record sets
    // warming for "both".
    record["result"]["run_direction"] = direction_name(*options.direction);
  }
  // Only an import that corrected the field says so: the records of others stay as they were.
  if (const std::optional<DemagnetisingRequest>& demag = options.demagnetising) {
    record["options"]["demagnetising"] = {{"demag", optional_json(demag->factor)},
                                          {"shape", demag->shape},
                                          {"density_kg_m3", demag->density}};
  }
  if (const std::optional<DemagnetisingCorrection>& done = result.demagnetising) {
    record["result"]["demagnetising"] = {{"factor", done->factor},
                                         {"source", done->source},
                                         {"density_kg_m3", done->density},
                                         {"largest_correction_tesla", done->largest},
                                         {"largest_at_kelvin", done->largest_temperature},
                                         {"largest_at_applied_tesla", done->largest_field}};
  }
  // Written only when used, so that the record of any other import stays as it was.
  if (columns.density_g_per_cm3) {
    record["options"]["density_g_per_cm3"] = *columns.density_g_per_cm3;
  }
  if (columns.grid_rows) {
    record["options"]["matrix_rows"] =
        *columns.grid_rows == GridRows::temperature ? "temperature" : "field";
  }
  // Indented by two spaces and ended with a newline.
  return companion::json_text(record, 2) + "\n";
}

// On success only, *record is replaced as a whole. On failure *why is set and *record is left
// unchanged.
bool parse_import_record(std::string_view text, ImportRecord* record, std::string* why) {
  json j;
  if (!companion::parse_json_text(text, &j, why)) {
    *why = fmt::format("not a readable record of an import ({})", *why);
    return false;
  }
  try {
    // The format is checked first, so a record of another format is refused with its tag rather
    // than failing on a missing field.
    if (j.at("format").get<std::string>() != kImportRecordFormat) {
      *why = fmt::format("not a record of this version of quelvar-import (format \"{}\")",
                         j.at("format").get<std::string>());
      return false;
    }
    ImportRecord r;
    r.run_digest = j.at("run_digest").get<std::string>();
    for (const json& file : j.at("exports")) r.exports.push_back(file_from_json(file));
    // A record with no export files is refused as malformed.
    if (r.exports.empty()) throw std::invalid_argument("no export files");
    if (!j.at("heat_capacity").is_null()) r.heat_capacity = file_from_json(j.at("heat_capacity"));
    const json& o = j.at("options");
    ImportOptions& options = r.options;
    options.columns.temperature = o.at("temperature_column").get<std::string>();
    options.columns.field = o.at("field_column").get<std::string>();
    options.columns.moment = o.at("moment_column").get<std::string>();
    options.columns.field_unit = unit_from_json(o.at("field_unit"), &parse_field_unit);
    options.columns.moment_unit = unit_from_json(o.at("moment_unit"), &parse_moment_unit);
    options.mass_grams = optional_from_json<double>(o.at("mass_grams"));
    if (!o.at("direction").is_null()) {
      const std::string direction = o.at("direction").get<std::string>();
      if (direction == direction_name(Direction::warming)) {
        options.direction = Direction::warming;
      } else if (direction == direction_name(Direction::cooling)) {
        options.direction = Direction::cooling;
      } else if (direction == "both") {
        // "both" is read back as warming plus both_directions, mirroring how the writer emits
        // "both".
        options.direction = Direction::warming;
        options.both_directions = true;
      } else {
        throw std::invalid_argument("unknown direction " + direction);
      }
    }
    // Keys written only when used are read only when present, so their absence keeps the defaults
    // of ImportOptions.
    if (o.contains("density_g_per_cm3")) {
      options.columns.density_g_per_cm3 = o.at("density_g_per_cm3").get<double>();
    }
    if (o.contains("matrix_rows")) {
      const std::string rows = o.at("matrix_rows").get<std::string>();
      if (rows != "temperature" && rows != "field") {
        throw std::invalid_argument("unknown matrix rows " + rows);
      }
      options.columns.grid_rows = rows == "temperature" ? GridRows::temperature : GridRows::field;
    }
    options.isotherms = o.at("isotherms").get<bool>();
    options.fields_tesla = o.at("fields_tesla").get<std::vector<double>>();
    if (o.contains("grid_focus")) options.grid_focus = o.at("grid_focus").get<bool>();
    if (!o.at("grid").is_null()) {
      const json& g = o.at("grid");
      options.grid = GridRequest{g.at("start").get<double>(), g.at("step").get<double>(),
                                 g.at("end").get<double>()};
    }
    // Compares the JSON value with the writer's names. Any other value, including a non-string,
    // throws.
    const auto bin_rule = [](const json& name) {
      if (name == bin_rule_name(BinRule::uniform)) return BinRule::uniform;
      if (name == bin_rule_name(BinRule::arc_length)) return BinRule::arc_length;
      throw std::invalid_argument("unknown bin rule");
    };
    if (!o.at("bins").is_null()) options.bins = bin_rule(o.at("bins"));
    options.smooth = o.at("smooth").get<bool>();
    options.heat_capacity.temperature_column = o.at("hc_temperature_column").get<std::string>();
    options.heat_capacity.value_column = o.at("hc_column").get<std::string>();
    options.heat_capacity.unit = unit_from_json(o.at("hc_unit"), &parse_heat_capacity_unit);
    options.heat_capacity.molar_mass = optional_from_json<double>(o.at("molar_mass"));
    options.heat_capacity.mass_grams = optional_from_json<double>(o.at("heat_capacity_mass_grams"));
    if (o.contains("demagnetising")) {
      const json& demag = o.at("demagnetising");
      options.demagnetising = DemagnetisingRequest{optional_from_json<double>(demag.at("demag")),
                                                   demag.at("shape").get<std::string>(),
                                                   demag.at("density_kg_m3").get<double>()};
      // A record that carries a demagnetising request also marks the density for use in the
      // correction.
      options.columns.density_also_for_correction = true;
    }
    const json& result = j.at("result");
    const json& grid = result.at("grid");
    // Only start, step and end of the result grid are read back. The temperature count and peak
    // losses are not.
    r.grid = {grid.at("start").get<double>(), grid.at("step").get<double>(),
              grid.at("end").get<double>()};
    r.divisor = result.at("divisor").get<double>();
    r.divisor_origin = result.at("divisor_origin").get<std::string>();
    r.bin_rule = bin_rule(result.at("bin_rule"));
    r.curve_files = result.at("curve_files").get<std::vector<std::string>>();
    // value() gives false when the key is absent, which is how the writer leaves it for
    // one-direction imports.
    r.other_direction_left_out = result.value("other_direction_left_out", false);
    *record = std::move(r);
    return true;
  } catch (const std::exception& e) {
    *why = fmt::format("not a readable record of an import ({})", e.what());
    return false;
  }
}

}  // namespace quelvar::importer
