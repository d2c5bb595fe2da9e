/*
 * Produces the names and texts of a run. Curve file names are kept unique against a taken set. The
 * control file's values are rounded as single precision. Each curve file is a header record
 * followed by point records, each ending in kRecordEnd. texts_run_digest computes the run's digest
 * from the control text and the in-memory texts, without reading the folder.
 */
#include "import/run/run_texts.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "companion/run_files.h"
#include "import/curves/bin_mean.h"
#include "import/curves/sweep_grouping.h"
#include "import/failure.h"
#include "import/run/folder_commit.h"

namespace quelvar::importer {
namespace {

using companion::kRecordEnd;

// A header line is one record: control characters of file names are shown as '?'.
std::string one_line(std::string text) {
  // Bytes from 0x80 up are kept as they are, so UTF-8 in names survives; only C0 controls and DEL
  // become '?'.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

}  // namespace

std::string curve_file_name(const Curve& curve) {
  // Any direction other than warming or cooling gets 'i'.
  const char letter = curve.direction == Direction::warming   ? 'w'
                      : curve.direction == Direction::cooling ? 'c'
                                                              : 'i';
  // The field is rounded to whole oersted: 9999.6 Oe gives "M_vs_T_10000Oe_w.dat". A negative
  // field keeps its minus sign.
  return fmt::format("M_vs_T_{}Oe_{}.dat", static_cast<long long>(std::llround(curve.field)),
                     letter);
}

std::string curve_file_name(const Curve& curve, std::set<std::string>& taken) {
  // Beyond 1e12 Oe (10^8 T) a name would not fit, and no magnet makes such a field.
  if (!(std::fabs(curve.field) < 1e12)) {
    // The test is written as !(x < 1e12), so a NaN field also fails here, since NaN compares
    // false.
    fail_data(fmt::format(
        "a curve at {:g} Oe: no magnet makes such a field, and its file name would not fit the {} "
        "characters quelvar reads of a name; check the field column and its unit (--field-unit)",
        curve.field, kLongestFileName));
  }
  const std::string name = curve_file_name(curve);
  // The stem drops the four characters ".dat", so that suffixes go before the extension.
  const std::string stem = name.substr(0, name.size() - 4);
  // n = 1 tries the plain name, then _2, _3 and so on. insert fails on a listed form already
  // present. If taken holds the plain name's form, the result is "M_vs_T_10000Oe_w_2.dat", which
  // then joins taken.
  for (int n = 1;; ++n) {
    const std::string candidate = n == 1 ? name : fmt::format("{}_{}.dat", stem, n);
    if (taken.insert(listed_form(candidate)).second) return candidate;
  }
}

std::string format_number(float value) {
  // -0.0f equals 0.0f, so a negative zero is written as plain 0.
  return companion::engine_number(value == 0.0f ? 0.0f : value);
}

// The double is narrowed first, so its text reads back as the single-precision value.
std::string format_number(double value) { return format_number(static_cast<float>(value)); }

std::string control_file_text(double divisor, const Grid& grid, const std::vector<Curve>& curves) {
  // As format_number writes them: in single precision, a zero without its sign.
  const auto stored = [](double value) {
    const float single = static_cast<float>(value);
    return single == 0.0f ? 0.0f : single;
  };
  companion::ControlFile control{.divisor = stored(divisor),
                                 .grid_start = stored(static_cast<double>(grid.start)),
                                 .grid_step = stored(static_cast<double>(grid.step)),
                                 .grid_end = stored(static_cast<double>(grid.end)),
                                 .curves = {}};
  for (const Curve& curve : curves) {
    // Oe becomes T by 1e-4 (10000 Oe gives 1 T), with the scale fixed at 1.
    control.curves.push_back({stored(curve.field * 1e-4), 1.0f, curve.file_name});
  }
  return companion::control_file_text(control);
}

std::string error_origin(const Curve& curve) {
  // Only the written points are counted, not those read.
  std::size_t measured = 0, estimated = 0, none = 0;
  for (const CurvePoint& p : curve.written) {
    if (!error_known(p)) {
      ++none;
    } else if (p.error_kind == ErrorKind::measured) {
      ++measured;
    } else {
      ++estimated;
    }
  }
  std::string text = measured > 0 && estimated > 0 ? "measured and estimated"
                     : measured > 0                ? "measured"
                     : estimated > 0               ? "estimated"
                                                   : "none";
  // The note appears only when some, but not all, points lack an error. When all lack one, the
  // text is "none".
  if (none > 0 && none < curve.written.size()) {
    text += fmt::format(" (none for {} point{})", none, none == 1 ? "" : "s");
  }
  return text;
}

std::string smoothing_text(const Curve& curve) {
  if (!curve.smoothing) return {};
  const std::string apart =
      curve.smoothing->apart_at
          ? fmt::format("; apart at the jump at {:.2f} K", *curve.smoothing->apart_at)
          : std::string();
  return fmt::format("smoothed (lambda {:.3g}, {:.1f} degrees of freedom{})",
                     curve.smoothing->lambda, curve.smoothing->degrees_of_freedom, apart);
}

std::string curve_file_text(const Curve& curve, const std::vector<std::string>& file_names,
                            std::string_view moment_unit) {
  std::string origin;
  // Each distinct source file is named once, in index order, while the count is of the sources.
  // Twelve sources from files 0 and 1 give "12 isotherms in a.dat, b.dat".
  if (curve.direction == Direction::isotherms) {
    std::set<std::uint32_t> files;
    for (const CurveSource& s : curve.sources) files.insert(s.file);
    std::vector<std::string> names;
    for (std::uint32_t f : files) names.push_back(file_names[f]);
    origin = fmt::format("{} isotherms in {}", curve.sources.size(), fmt::join(names, ", "));
  } else {
    std::vector<std::string> places;
    for (const CurveSource& s : curve.sources) places.push_back(place_of(s, file_names));
    origin = fmt::format("{}", fmt::join(places, ", "));
  }
  const std::string binning =
      curve.binned
          ? fmt::format("{} points averaged into {} bins {}", curve.points.size(),
                        curve.written.size(),
                        curve.bin_rule == BinRule::arc_length ? "by arc length around the grid"
                                                              : "of equal width")
          : fmt::format("{} points read, {} written", curve.points.size(), curve.written.size());
  // The whole header passes through one_line, so a control byte in a quoted name cannot split the
  // record.
  std::string text = one_line(fmt::format(
      "{} Oe ({} T) {} from {}; {}; errors {}{}; columns: point, field (Oe), temperature (K), "
      "moment error ({}), points averaged, 0, moment ({})",
      format_number(curve.field), format_number(curve.field * 1e-4),
      direction_name(curve.direction), origin, binning, error_origin(curve),
      curve.smoothing ? "; " + smoothing_text(curve) : std::string(), moment_unit, moment_unit));
  text += kRecordEnd;
  for (size_t i = 0; i < curve.written.size(); ++i) {
    const CurvePoint& p = curve.written[i];
    // Points are numbered from 1. An unknown (NaN) error is written as 0, and the sixth column is
    // always 0.
    text += fmt::format("{} {} {} {} {} 0 {}", i + 1, format_number(p.field),
                        format_number(p.temperature),
                        format_number(std::isnan(p.moment_error) ? 0.0 : p.moment_error),
                        p.raw_points, format_number(p.moment));
    text += kRecordEnd;
  }
  return text;
}

}  // namespace quelvar::importer

namespace quelvar::importer {

std::string texts_run_digest(std::string_view control,
                             const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string digest;
  // The reason run_digest gives lands in unused, so a caller sees only the returned digest.
  std::string unused;
  companion::run_digest(
      control,
      [&texts](const std::string& name, std::string* bytes, std::string* why) {
        // The first text whose name matches exactly is used.
        for (const auto& [text_name, text] : texts) {
          if (text_name != name) continue;
          *bytes = text;
          return true;
        }
        // The control file lists only curves the import writes.
        *why = "not among the run's texts";
        return false;
      },
      &digest, &unused);
  return digest;
}

}  // namespace quelvar::importer
