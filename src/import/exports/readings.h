// Readings of one file: the rows of an export or plain text file turned into (temperature, field,
// moment, moment error) in kelvin, oersted and emu (or emu/g), with the columns and units chosen
// and every skipped row counted by reason.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/exports/export_table.h"
#include "import/exports/quantities.h"

namespace quelvar::importer {

struct Reading {
  double temperature = 0.0;   // K
  double field = 0.0;         // Oe
  double moment = 0.0;        // emu, or emu/g for a moment per mass
  double moment_error = 0.0;  // same unit; NaN when the row gives none
  std::uint32_t file = 0;     // index of the file in the order given
  std::int64_t line = 0;
};

enum class SkipReason {
  extra_cells,
  temperature_empty,
  temperature_not_number,
  temperature_not_positive,
  field_empty,
  field_not_number,
  moment_empty,
  moment_not_number,
  beyond_single_precision,
  cut_short,       // the file ends inside the row (export_reader.h)
  between_sweeps,  // a few readings at a field between two sweeps (sweep_grouping.h)
};
inline constexpr std::size_t kSkipReasons = 11;
std::string_view skip_reason_text(SkipReason reason);

struct SkipTally {
  std::array<std::int64_t, kSkipReasons> count{};
  std::array<std::int64_t, kSkipReasons> first_line{};
  void add(SkipReason reason, std::int64_t line);  // keeps the lowest line of each reason
  std::int64_t total() const;
};

// What the first column of a grid table (`--matrix --rows`) holds; the first row holds the other.
enum class GridRows { temperature, field };

// What the command line says about columns and units; empty means "the default".
struct ColumnRequest {
  std::string temperature;
  std::string field;
  std::string moment;
  std::optional<FieldUnit> field_unit;
  std::optional<MomentUnit> moment_unit;
  std::optional<double> density_g_per_cm3{};  // --density, for a moment per volume
  bool mass_given = false;                    // --mass: a plain file need not say its mass
  std::optional<GridRows> grid_rows{};        // --matrix --rows: a grid table (grid_table.h)
  bool density_also_for_correction = false;   // --demag/--shape use it: a moment per mass may too
};

struct FileReport {
  std::string name;
  bool is_export = false;
  std::optional<MassEntry> mass;
  std::string temperature_column, field_column, moment_column, error_column;
  std::string grid_layout;  // a grid table's axes, for the summary (empty for other files)
  std::optional<double> density_g_per_cm3;  // what divided a moment per volume
  FieldUnit field_unit = FieldUnit::oersted;
  MomentUnit moment_unit = MomentUnit::emu;
  std::int64_t rows = 0;
  std::int64_t used = 0;
  SkipTally skipped;
};

// Whether a value fits the run's files, which hold single precision, without overflow.
bool fits_single(double value);

// Adds `reading`, read at `line` of file `file`, to `readings` and counts it used; a reading with a
// value beyond single precision is counted skipped instead.
void keep_reading(Reading reading, std::uint32_t file, std::int64_t line, FileReport& report,
                  std::vector<Reading>& readings);

// The default moment columns of exports, in order of preference, each with its error column: the
// first that holds values is used.
struct MomentColumnPair {
  std::string_view moment;
  std::string_view error;  // empty when the file family has none
};
inline constexpr std::array<MomentColumnPair, 4> kMomentColumns{{
    {"Moment (emu)", "M. Std. Err. (emu)"},
    {"DC Moment Free Ctr (emu)", "DC Moment Err Free Ctr (emu)"},
    {"DC Moment Fixed Ctr (emu)", "DC Moment Err Fixed Ctr (emu)"},
    {"Long Moment (emu)", ""},
}};

// The index of the column `wanted` names: its exact title, else its 1-based number; kNoColumn when
// it names none.
inline constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
std::size_t find_column(const std::vector<std::string>& columns, std::string_view wanted);

// The columns that hold at least one number in the rows still to come, for messages:
// "\"Temperature (K)\" (3), \"Moment (emu)\" (5)", or "none". Reads the rest of the file.
std::string columns_with_values(ExportReader& reader);

// What a file without a header must be told of its units, mass and density and was not, in the
// words of a refusal ("the field's unit with --field-unit oe, koe, t or a/m"), appended to
// `lacking`: a plain file's refusal names everything it lacks at once.
void append_lacking_units(const ColumnRequest& request, std::vector<std::string>* lacking);

// The density in g/cm3 that divides a moment per volume (`unit`) into one per mass, 1 for any
// other unit; refuses (usage) a moment per volume without --density, and --density with another.
double per_volume_divisor(MomentUnit unit, const ColumnRequest& request);

// The unit of a column, as every instrument's reader decides it: an export's title names it (a
// plain file's titles are its writer's words, not read for units); an option that says another
// unit than the title is refused (usage) naming the title, the option and what fits, and a column
// whose unit neither gives is refused asking for the option (`choices` its spellings, when given).
[[noreturn]] void refuse_unit_against_title(const ExportReader& reader, std::string_view column,
                                            std::string_view titled, std::string_view option,
                                            std::string_view asked);
[[noreturn]] void refuse_unknown_unit(const ExportReader& reader, std::string_view column,
                                      std::string_view option, std::string_view choices);
template <typename Unit, typename UnitName>
Unit column_unit(const ExportReader& reader, std::string_view column, std::optional<Unit> titled,
                 std::optional<Unit> asked, std::string_view option, UnitName unit_name,
                 std::string_view choices = {}) {
  if (!reader.is_export()) titled.reset();
  if (titled && asked && *titled != *asked) {
    refuse_unit_against_title(reader, column, unit_name(*titled), option, unit_name(*asked));
  }
  if (titled) return *titled;
  if (asked) return *asked;
  refuse_unknown_unit(reader, column, option, choices);
}

// Reads every row of one file and appends the usable ones to `readings`. `reopen` gives the file
// from its start again; it is used only to list the columns that hold values when a refusal needs
// them. Refusals are ImportFailure: usage for a missing column, unit or option, data otherwise.
FileReport read_readings(std::istream& input, const std::string& name, std::uint32_t file_index,
                         const ColumnRequest& request, std::vector<Reading>& readings,
                         const std::function<std::unique_ptr<std::istream>()>& reopen);

}  // namespace quelvar::importer
