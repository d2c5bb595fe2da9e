// Paths, labels and titles as bytes: shown visibly, carried through JSON byte for byte.
#include "companion/byte_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quelvar::companion {
namespace {

using nlohmann::json;

struct ByteCase {
  const char* why;
  std::string bytes;
  std::string shown;   // visible_text
  std::string quoted;  // json_text of the string alone
};

const ByteCase kByteCases[] = {
    {"a Latin-1 name", "M\xfcller.dat", "M\\xfcller.dat", "\"M\\udcfcller.dat\""},
    {"its UTF-8 spelling is valid", "M\xc3\xbcller.dat", "M\xc3\xbcller.dat",
     "\"M\xc3\xbcller.dat\""},
    {"a NUL", std::string("a\0b", 3), "a\\0b", "\"a\\u0000b\""},
    // A three-byte sequence cut after its second byte: both bytes escaped, the next kept.
    {"a cut sequence", "\xe2\x82x", "\\xe2\\x82x", "\"\\udce2\\udc82x\""},
    {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\"\\udcc0\\udcaf\""},
    // An encoded surrogate is not UTF-8: its bytes are escaped, not taken as a character.
    {"an encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\\udced\\udca0\\udc80\""},
    {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80",
     "\"\\udcf4\\udc90\\udc80\\udc80\""},
    // The text of an escape, typed into a name: a backslash like any other, not a byte.
    {"the text of an escape", "\\udcfc", "\\udcfc", "\"\\\\udcfc\""},
    // The private-use character that would be the first marker, beside a byte to escape.
    {"a private-use character", "\xee\x80\x80\xff", "\xee\x80\x80\\xff", "\"\xee\x80\x80\\udcff\""},
    {"a pair escape's neighbour", "\xf0\x9f\x98\x80\xfe", "\xf0\x9f\x98\x80\\xfe",
     "\"\xf0\x9f\x98\x80\\udcfe\""},
};

TEST(ByteText, ShowsAndQuotesEachByteSoThatItReadsBack) {
  for (const ByteCase& c : kByteCases) {
    EXPECT_EQ(visible_text(c.bytes), c.shown) << c.why;
    EXPECT_EQ(json_text(json(c.bytes), -1), c.quoted) << c.why;
    // In a document, as a value, in an array and as a key.
    const json document = {{"name", c.bytes}, {"list", {c.bytes, "plain"}}, {c.bytes, 1}};
    const std::string text = json_text(document, 2);
    json back;
    std::string err;
    ASSERT_TRUE(parse_json_text(text, &back, &err)) << c.why << ": " << err;
    EXPECT_EQ(back, document) << c.why;
  }
}

// Valid UTF-8 is written exactly as the library writes it: outputs without such bytes are the
// same as before.
TEST(ByteText, ValidTextIsTheLibrarysOwn) {
  const json document = {{"path", "r\xc3\xa9sultats/Quelvar.dat"}, {"values", {1.5, nullptr}}};
  EXPECT_EQ(json_text(document, 2), document.dump(2));
  EXPECT_EQ(json_text(document, 1), document.dump(1));
  EXPECT_TRUE(is_utf8("r\xc3\xa9sultats"));
  EXPECT_FALSE(is_utf8("r\xe9sultats"));
}

TEST(ByteText, ReadsPairsAndRefusesWhatIsNotJson) {
  json value;
  std::string err;
  // A surrogate pair written by another program is one character, not two bytes.
  ASSERT_TRUE(parse_json_text("[\"\\ud83d\\ude00\"]", &value, &err)) << err;
  EXPECT_EQ(value.at(0).get<std::string>(), "\xf0\x9f\x98\x80");
  // Upper-case digits are the same escape.
  ASSERT_TRUE(parse_json_text("\"M\\uDCFCller\"", &value, &err)) << err;
  EXPECT_EQ(value.get<std::string>(), "M\xfcller");
  // The marker chosen while reading is one the text does not hold, escaped or not.
  ASSERT_TRUE(parse_json_text("[\"\\ue000\", \"\\udcfc\"]", &value, &err)) << err;
  EXPECT_EQ(value, json({"\xee\x80\x80", "\xfc"}));
  for (const char* broken : {"{\"a\": ", "\"\\udc41\"", "[\"\\udcfc\""}) {
    err.clear();
    EXPECT_FALSE(parse_json_text(broken, &value, &err)) << broken;
    EXPECT_FALSE(err.empty()) << broken;
  }
}

// Counts, sizes and seeds in import.json and samples.json: only a whole number from 0 to 2^64 - 1
// is one; a number a cast from double would take past the range (the fuzzer's 1e300 as a seed)
// is none, as are fractions, negatives and texts.
TEST(ByteText, WholeNumbersOfJsonWithinTheirRange) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {"0", 0},
      {"4", 4},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},  // read as a double by the parser
      {"1e300", std::nullopt},
      {"-4.5e300", std::nullopt},
      {"-4", std::nullopt},
      {"4.5", std::nullopt},
      {"4.0", std::nullopt},
      {"\"4\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    json value;
    std::string err;
    ASSERT_TRUE(parse_json_text(c.text, &value, &err)) << c.text << ": " << err;
    EXPECT_EQ(json_whole_number(value), c.number) << c.text;
  }
}

}  // namespace
}  // namespace quelvar::companion
