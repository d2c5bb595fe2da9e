// The reader's one-pass shortcut for usual values held to the general rules: value texts through
// the plain scan and conversion against the general scan, convert_real and the exact reference;
// whole files through read_free_format against read_free_format_general, statement by statement,
// on a unit (1024-byte refills) and over the same bytes in memory (one buffer, the report's way).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "recordio/decimal_to_binary.h"
#include "recordio/free_format_reader.h"
#include "recordio/record_cursor.h"
#include "recordio/units.h"
#include "recordio/value_conversion.h"
#include "recordio/value_conversion_reference.h"
#include "recordio/value_scanning.h"
#include "support/capture.h"

namespace quelvar {
namespace {

using testing::capture_run;
using testing::TemporaryFolder;
using testing::WorkingDirectory;
using testing::write_file;

std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

// significand x 10^scale with the significand's trailing zeros moved into the scale.
struct Number {
  std::uint64_t high = 0, low = 0;
  long scale = 0;
  bool operator==(const Number&) const = default;
};
Number normalised(std::uint64_t high, std::uint64_t low, long scale) {
  if (high == 0 && low == 0) return {};
  __extension__ typedef unsigned __int128 Wide;
  Wide w = static_cast<Wide>(high) << 64 | low;
  while (w % 10 == 0) {
    w /= 10;
    ++scale;
  }
  return {static_cast<std::uint64_t>(w >> 64), static_cast<std::uint64_t>(w), scale};
}

// A text of the kind data files hold, often at the edges the shortcut decides on: 1 to 21 digits
// (the shortcut takes up to 19), the point anywhere, exponents of 0 to 4 digits, significands near
// 2^53 and near the largest exact multiplicands, scales near +-22.
std::string usual_text(std::mt19937_64& random) {
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  std::string text;
  const std::uint64_t sign = pick(6);
  if (sign == 0) text += '+';
  if (sign >= 4) text += '-';
  std::string digits;
  switch (pick(4)) {
    case 0: {  // near 2^53
      const std::uint64_t near = kTwoTo53 - 3 + pick(7);
      digits = std::to_string(near);
      break;
    }
    case 1: {  // near the largest exact multiplicand for some scale
      const std::size_t s = pick(kMaxExactPowerOfTen + 1);
      const std::uint64_t limit = kLargestExactMultiplicands[s];
      digits = std::to_string(limit - 1 + pick(3)) + std::string(s, '0');
      if (digits.size() > 21) digits.resize(21);
      break;
    }
    default: {
      const std::size_t count = 1 + pick(pick(4) == 0 ? 21 : 9);
      for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + pick(10));
      break;
    }
  }
  if (pick(4) != 0) digits.insert(pick(digits.size() + 1), 1, '.');
  text += digits;
  if (pick(3) == 0) {
    static const char kLetters[] = "EeDd";
    text += kLetters[pick(4)];
    const std::uint64_t exponent_sign = pick(3);
    if (exponent_sign == 1) text += '+';
    if (exponent_sign == 2) text += '-';
    const std::size_t exponent_digits = pick(6) == 0 ? pick(5) : 1 + pick(3);
    const bool near_limit = pick(3) == 0;
    std::string exponent = near_limit ? std::to_string(18 + pick(10)) : "";
    while (exponent.size() < exponent_digits) exponent += static_cast<char>('0' + pick(10));
    if (!near_limit) exponent.resize(exponent_digits);
    text += exponent;
  }
  return text;
}

// Edge cases written out: range ends, subnormals, signed zeros, ties, digit and exponent limits.
const char* const kEdgeTexts[] = {"0",
                                  "-0",
                                  "+0.",
                                  ".0",
                                  "-.0e-999",
                                  "0E999",
                                  "1",
                                  "-1",
                                  "1000",
                                  "1000.",
                                  "1.0E3",
                                  "1e+03",
                                  "1D3",
                                  "1d-3",
                                  ".5",
                                  "5.",
                                  "3.40282346E38",
                                  "3.4028235E38",
                                  "3.40282356E38",
                                  "-3.40282357E38",
                                  "1E38",
                                  "1E39",
                                  "1E308",
                                  "1E309",
                                  "1.7976931348623157E308",
                                  "1.7976931348623159E308",
                                  "1E-38",
                                  "1.17549435E-38",
                                  "1E-40",
                                  "-1E-45",
                                  "7E-46",
                                  "1E-46",
                                  "1E-50",
                                  "1E-69",
                                  "1E-70",
                                  "1E-999",
                                  "9007199254740992",
                                  "9007199254740993",
                                  "9007199254740994",
                                  "9007199254740995",
                                  "9007199254740993E-22",
                                  "9007199254740993E-23",
                                  "9007199254740992e22",
                                  "9007199254740992e23",
                                  "1E22",
                                  "1E23",
                                  "1E-22",
                                  "1E-23",
                                  "1234567890123456789",
                                  "12345678901234567890",
                                  "1234567890.123456789",
                                  "1234567890.1234567890",
                                  "0.000000000000000001",
                                  "0.0000000000000000001",
                                  "9999999999999999999",
                                  "18446744073709551615",
                                  "18446744073709551616",
                                  "16777217",
                                  "16777217.0",
                                  "0.50000000000000001",
                                  "33554431",
                                  "33554433e3",
                                  "1.00000005960464477539",
                                  "1E999",
                                  "1E-999",
                                  "1E1000",
                                  "4.997962E+00",
                                  "247.9999",
                                  "35.000",
                                  "4.998E-04"};

// Every text the plain scan takes whole must give the general scan's number and convert_real's
// outcome and value, which the exact reference confirms.
void check_plain_text(const std::string& text, bool expect_plain, long& failures) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  PlainValue plain;
  const char* const stop = scan_plain_value(begin, end, plain);
  std::string problem;
  // Before a line feed the scan runs without end checks and must stop where the checked one does
  // (at the line feed when that one stops at the end), with the same number.
  const std::string line = text + "\n";
  PlainValue unbounded;
  const char* const unbounded_stop = scan_plain_value_before_line_feed(line.data(), unbounded);
  const bool same_stop =
      stop == nullptr ? unbounded_stop == nullptr
                      : unbounded_stop != nullptr && unbounded_stop - line.data() == stop - begin;
  if (!same_stop || (stop != nullptr && (unbounded.negative != plain.negative ||
                                         unbounded.significand != plain.significand ||
                                         unbounded.scale != plain.scale))) {
    problem = "scanned otherwise before a line feed; ";
  }
  if (stop == end) {
    const ScannedValue general = scan_value_text_general(begin, text.size());
    if (!general.well_formed || general.negative != plain.negative ||
        normalised(general.significand_high, general.significand_low, general.scale) !=
            normalised(0, plain.significand, plain.scale)) {
      problem += "scanned to another number";
    }
    float shortcut_value = -12345.0f;
    float general_value = -12345.0f;
    const IoCondition shortcut = convert_plain_value(plain, shortcut_value);
    const IoCondition converted = convert_real(begin, text.size(), general_value);
    if (shortcut != converted || bits_of(shortcut_value) != bits_of(general_value)) {
      problem += " converted to " + std::to_string(static_cast<int>(shortcut)) + " " +
                 std::to_string(shortcut_value) + " against " +
                 std::to_string(static_cast<int>(converted)) + " " + std::to_string(general_value);
    }
    const std::string reference = reference::check_result(
        reference::read_decimal(text), static_cast<int>(shortcut), shortcut_value);
    if (!reference.empty()) problem += " reference: " + reference;
  } else if (expect_plain) {
    problem += "not taken by the plain scan";
  }
  if (!problem.empty() && ++failures <= 10) ADD_FAILURE() << '"' << text << "\": " << problem;
}

TEST(FreeFormatShortcut, PlainTextsGiveTheGeneralResult) {
  long failures = 0;
  for (const char* text : kEdgeTexts) check_plain_text(text, false, failures);
  std::mt19937_64 random(17);
  for (int i = 0; i < 300000; ++i) check_plain_text(usual_text(random), false, failures);
  for (int i = 0; i < 100000; ++i)
    check_plain_text(reference::random_text(random), false, failures);
  for (int i = 0; i < 100000; ++i)
    check_plain_text(reference::random_tie_text(random), false, failures);
  EXPECT_EQ(failures, 0);
}

// The plain scan's reach: what it must take, and what it must leave to the general scan (which
// would read another number from the text, or judge its form).
TEST(FreeFormatShortcut, PlainScanTakesOnlyThePlainForm) {
  long failures = 0;
  for (const char* text : {"1", "-2.5", "+.5", "7.", "1E5", "1e-05", "1D+999", "2d0",
                           "1234567890123456789", "1.234567890123456789E-999"}) {
    check_plain_text(text, true, failures);
  }
  EXPECT_EQ(failures, 0);
  struct Stop {
    const char* text;
    std::ptrdiff_t stop;  // where the scan stops, -1 for nullptr
  };
  const Stop stops[] = {
      {"", -1},
      {"+", -1},
      {".", -1},
      {"-.", -1},
      {"E5", -1},
      {"1.5E", -1},
      {"1.5E+", -1},
      {"1E1234", -1},
      {"1.5+3", 3},
      {"2-3", 1},
      {"1.5x", 3},
      {"1E5.0", 3},
      {"1.2.3", 3},
      {"1Q5", 1},
      {"7.25;", 4},
      {"12345678901234567890", -1},
      {"1234567890.1234567890", -1},
      {"300.5K", 5},
      {"1 2", 1},
      {"1,2", 1},
      {"1*2", 1},
      {"00000000000000000001", -1},
  };
  for (const Stop& expected : stops) {
    const std::string text = expected.text;
    PlainValue plain;
    const char* const stop = scan_plain_value(text.data(), text.data() + text.size(), plain);
    EXPECT_EQ(stop == nullptr ? -1 : stop - text.data(), expected.stop) << '"' << text << '"';
  }
}

// The one-word conversion for scales 0 to 22, held to a rounding done here by hand on the exact
// product w * 5^s (below 2^105): at most 53 bits are exact, beyond that the first dropped bit
// decides, a tie going away from zero. Near the largest exact multiplicands the products cross
// 2^53, where odd products are ties.
TEST(FreeFormatShortcut, ExactProductsAndTheirLimits) {
  __extension__ typedef unsigned __int128 Wide;
  std::mt19937_64 random(22);
  long failures = 0;
  for (int s = 0; s <= kMaxExactPowerOfTen; ++s) {
    Wide five_power = 1;
    for (int i = 0; i < s; ++i) five_power *= 5;
    std::vector<std::uint64_t> significands;
    const std::uint64_t limit = kLargestExactMultiplicands[static_cast<std::size_t>(s)];
    for (std::uint64_t w = limit > 3 ? limit - 3 : 0; w <= limit + 3; ++w)
      significands.push_back(w);
    for (int i = 0; i < 200; ++i) significands.push_back(random() % (2 * limit + 2));
    significands.push_back(kTwoTo53);
    for (const std::uint64_t w : significands) {
      const Wide product = static_cast<Wide>(w) * five_power;
      int length = 0;
      while (length < 128 && (product >> length) != 0) ++length;
      Wide kept = product;
      int dropped = 0;
      if (length > 53) {
        dropped = length - 53;
        kept = (product >> dropped) + ((product >> (dropped - 1)) & 1);
      }
      const double expected =
          std::ldexp(static_cast<double>(static_cast<std::uint64_t>(kept)), dropped + s);
      double inline_result = -1.0;
      double general_result = -1.0;
      ASSERT_TRUE(decimal_to_double(w, s, inline_result));
      ASSERT_TRUE(decimal_to_double(0, w, s, general_result));
      if ((inline_result != expected || general_result != expected) && ++failures <= 10) {
        ADD_FAILURE() << w << "e" << s << ": " << inline_result << " and " << general_result
                      << ", expected " << expected;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// --- Whole statements over files ---

// A random file of records: usual values, unusual ones (long digit strings, repeat counts, quotes,
// parentheses, words, signs-as-exponents), every separator, CR LF, LF, lone CR, blank and empty
// records, 0x1A, a last record with or without its LF, and runs of blanks that move values across
// the 1024-byte fetch boundary.
std::string random_file(std::mt19937_64& random) {
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  static const char* const kUnusual[] = {"3*1.5",
                                         "2*",
                                         "1*",
                                         "0*4",
                                         "-3*5",
                                         "2*3*4",
                                         "1.5*2",
                                         "16#A*7",
                                         "3#2*1",
                                         "'ab'",
                                         "\"x\"",
                                         "'it''s'",
                                         "'",
                                         "(1,2)",
                                         "()",
                                         "(",
                                         ")",
                                         "abc",
                                         "T(K)",
                                         "M(emu)",
                                         "1.5+3",
                                         "2-3",
                                         "7.25;",
                                         "300.5K",
                                         "1E400x",
                                         "1E39",
                                         "1E309",
                                         "-0",
                                         ".",
                                         "+",
                                         "E5",
                                         "1.5E",
                                         "\x1a",
                                         "\xEF\xBB\xBF"
                                         "1",
                                         "12345678901234567890123456",
                                         "0.00000000000000000000000001234",
                                         "1=2",
                                         "&end",
                                         "$"};
  static const char* const kSeparators[] = {" ",  " ",  " ",  "  ", "\t",  ",",
                                            ", ", " ,", ",,", "/",  " / ", ",\t"};
  static const char* const kRecordEnds[] = {"\r\n",         "\r\n",   "\n",   "\r",
                                            "\rjunk 1 2\n", "\r\r\n", "\n\n", "\r\n   \r\n"};
  std::string file;
  const std::size_t records = pick(40);
  for (std::size_t r = 0; r < records; ++r) {
    if (pick(8) == 0) file.append(pick(1100), ' ');
    const std::size_t values = pick(10);
    for (std::size_t v = 0; v < values; ++v) {
      if (v > 0 || pick(4) == 0) file += kSeparators[pick(std::size(kSeparators))];
      if (pick(6) == 0) {
        file += kUnusual[pick(std::size(kUnusual))];
      } else {
        file += usual_text(random);
      }
    }
    if (pick(10) == 0) file += kSeparators[pick(std::size(kSeparators))];
    if (r + 1 < records || pick(2) == 0) file += kRecordEnds[pick(std::size(kRecordEnds))];
  }
  return file;
}

// One statement over the targets; `assigned` is empty, or as long as the targets and to be set.
using Statement = std::function<ReadOutcome(std::span<float* const>, std::span<bool>)>;

// A variable that changed although no target of it was assigned (the memory statement's
// `assigned`): a value no trace entry of a variable's bits can take.
constexpr std::uint64_t kChangedUnassigned = 0x1'0000'0000;

// Statements of random widths (some targets the same variable) until end of file, each outcome
// followed by the bits of every variable: the trace of one reader over the file.
std::vector<std::uint64_t> trace_of(const Statement& statement, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> trace;
  float variables[4];
  for (float& variable : variables) variable = -99.0f;
  for (int count_left = 400; count_left > 0; --count_left) {
    float* targets[7];
    bool assigned[7] = {};
    const std::size_t count = 1 + random() % 7;
    for (std::size_t i = 0; i < count; ++i) targets[i] = &variables[random() % 4];
    float before[4];
    std::copy(std::begin(variables), std::end(variables), before);
    const ReadOutcome outcome =
        statement(std::span<float* const>(targets, count), std::span<bool>(assigned, count));
    trace.push_back(static_cast<std::uint64_t>(static_cast<std::int64_t>(outcome)));
    for (std::size_t v = 0; v < 4; ++v) {
      bool any_assigned = false;
      for (std::size_t i = 0; i < count; ++i)
        any_assigned |= assigned[i] && targets[i] == &variables[v];
      const bool changed = bits_of(variables[v]) != bits_of(before[v]);
      trace.push_back(changed && !any_assigned ? kChangedUnassigned : bits_of(variables[v]));
    }
    if (outcome == kReadEndOfFile) break;
  }
  return trace;
}

using Reader = ReadOutcome (*)(int, std::span<float* const>, ConditionHandling);

// The trace of `reader` on the curve unit over data.txt. A unit statement tells nothing of which
// targets it assigned: the trace then shows every change as a change some target made.
std::vector<std::uint64_t> unit_trace(Reader reader, std::uint64_t seed) {
  open_unit(kCurveUnit, "data.txt");
  const auto trace = trace_of(
      [&](std::span<float* const> targets, std::span<bool> assigned) {
        for (bool& flag : assigned) flag = true;
        return reader(kCurveUnit, targets, ConditionHandling::hand_back_all);
      },
      seed);
  close_unit(kCurveUnit);
  return trace;
}

// The trace of the statement over `bytes` in memory, its outcomes as a unit statement that hands
// every condition back gives them.
std::vector<std::uint64_t> memory_trace(const std::string& bytes, std::uint64_t seed) {
  MemoryRecords records(bytes);
  return trace_of(
      [&](std::span<float* const> targets, std::span<bool> assigned) {
        return raise_io_condition(read_free_format(records, targets, assigned), ErrorLabel::READ,
                                  {}, ConditionHandling::hand_back_all);
      },
      seed);
}

// The three traces of one file: the unit's general rules, the unit's shortcut, memory.
struct Traces {
  std::vector<std::uint64_t> general, shortcut, memory;
};
Traces traces_of(const std::string& bytes, std::uint64_t seed) {
  write_file("data.txt", bytes);
  Traces traces;
  const auto run = capture_run([&] {
    traces.general = unit_trace(&read_free_format_general, seed);
    traces.shortcut = unit_trace(&read_free_format, seed);
    traces.memory = memory_trace(bytes, seed);
  });
  EXPECT_FALSE(run.ended) << run.error;
  EXPECT_EQ(run.output + run.error, "");
  return traces;
}

// Where `trace` first leaves `reference`, as a message; empty when they are the same.
std::string difference(const char* label, const std::vector<std::uint64_t>& trace,
                       const std::vector<std::uint64_t>& reference) {
  if (trace == reference) return {};
  std::size_t at = 0;
  while (at < trace.size() && at < reference.size() && trace[at] == reference[at]) ++at;
  return std::string(label) + " differs at trace entry " + std::to_string(at) + " (statement " +
         std::to_string(at / 5) + "); ";
}
std::string differences(const Traces& traces) {
  return difference("the shortcut", traces.shortcut, traces.general) +
         difference("memory", traces.memory, traces.general);
}

TEST(FreeFormatShortcut, StatementsGiveTheGeneralResult) {
  TemporaryFolder directory;
  WorkingDirectory inside(directory.path());
  std::mt19937_64 random(1717);
  int failures = 0;
  for (int file = 0; file < 1500 && failures < 5; ++file) {
    const std::string bytes = random_file(random);
    const std::string problem = differences(traces_of(bytes, random()));
    if (!problem.empty()) {
      ++failures;
      ADD_FAILURE() << "file " << file << ": " << problem << "\n"
                    << ::testing::PrintToString(bytes);
    }
  }
  EXPECT_EQ(failures, 0);
}

// Values cut by the fetch boundary at every offset, with each ending: the shortcut leaves the cut
// value to the general rules, which read on after the refill. In memory nothing is cut.
TEST(FreeFormatShortcut, ValuesAcrossTheFetchBoundary) {
  TemporaryFolder directory;
  WorkingDirectory inside(directory.path());
  for (const char* ending : {" ", ",", "/", "\r\n", "\n", "\r", "\t"}) {
    for (std::size_t pad = 1000; pad <= 1030; ++pad) {
      std::string bytes(pad, ' ');
      bytes += "-12.5e-1";
      bytes += ending;
      bytes += "4.997962E+00 7\r\n1 2 3 4 5 6 7";
      EXPECT_EQ(differences(traces_of(bytes, pad)), "")
          << "pad " << pad << " ending " << ::testing::PrintToString(ending);
    }
  }
}

// Records longer than the buffer: a chunk without any line feed is scanned with end checks, and a
// chunk whose last line feed comes early has its later values scanned with them.
TEST(FreeFormatShortcut, RecordsLongerThanTheBuffer) {
  TemporaryFolder directory;
  WorkingDirectory inside(directory.path());
  std::string long_record;
  for (int i = 0; i < 400; ++i) long_record += std::to_string(i) + ".25 ";
  for (const std::string& bytes : {long_record + "\r\n1 2 3\r\n", "1 2\n" + long_record + "7",
                                   "9\r\n" + long_record + "/ 5\n6"}) {
    EXPECT_EQ(differences(traces_of(bytes, 5)), "") << bytes.substr(0, 20);
  }
}

}  // namespace
}  // namespace quelvar
