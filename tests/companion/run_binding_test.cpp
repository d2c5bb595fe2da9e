// The digest of a run's content and the binding of its extra files to it: any byte of the control
// file or of a curve file it lists changes the digest, and a bound file matches only its run and
// only as it was written.
#include "companion/run_binding.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quelvar::companion {
namespace {

TEST(RunBinding, ContentDigestIsFnv1aWhateverTheChunks) {
  // FNV-1a of the empty text is its offset basis; one byte more changes it.
  EXPECT_EQ(content_digest(""), "cbf29ce484222325");
  EXPECT_EQ(content_digest("a"), "af63dc4c8601ec8c");
  const std::string text = "[Header]\r\nINFO,12.5,SAMPLE_MASS\r\n[Data]\r\n1,2,3\r\n";
  for (std::size_t cut = 0; cut <= text.size(); cut += 7) {
    ContentDigest digest;
    digest.add(std::string_view(text).substr(0, cut));
    digest.add(std::string_view(text).substr(cut));
    EXPECT_EQ(digest.text(), content_digest(text)) << cut;
  }
}

constexpr std::string_view kControl =
    "0.0125\r\n250 1 340\r\n0.5 1\r\n  M_vs_T_5000Oe_w.dat  \r\n1 1\r\nM_vs_T_10000Oe_w.dat\r\n";

std::string digest_of(std::string_view control, const std::map<std::string, std::string>& files) {
  std::string digest, err;
  const bool made = run_digest(
      control,
      [&](const std::string& name, std::string* bytes, std::string* why) {
        const auto file = files.find(name);
        if (file == files.end()) {
          *why = name + ": missing";
          return false;
        }
        *bytes = file->second;
        return true;
      },
      &digest, &err);
  return made ? digest : "refused: " + err;
}

TEST(RunBinding, TheRunDigestCoversTheControlFileAndEveryCurveFile) {
  EXPECT_EQ(listed_curve_files(kControl),
            (std::vector<std::string>{"M_vs_T_5000Oe_w.dat", "M_vs_T_10000Oe_w.dat"}));
  const std::map<std::string, std::string> files = {{"M_vs_T_5000Oe_w.dat", "h\r\n1 2 3\r\n"},
                                                    {"M_vs_T_10000Oe_w.dat", "h\r\n1 2 4\r\n"}};
  const std::string digest = digest_of(kControl, files);
  // Two samples of a series with the same control file differ in a curve file.
  auto other = files;
  other["M_vs_T_10000Oe_w.dat"] = "h\r\n1 2 5\r\n";
  EXPECT_NE(digest_of(kControl, other), digest);
  // Bytes moved from one file to the next are another run too.
  other = files;
  other["M_vs_T_5000Oe_w.dat"] = "h\r\n1 2 3\r\nh";
  other["M_vs_T_10000Oe_w.dat"] = "\r\n1 2 4\r\n";
  EXPECT_NE(digest_of(kControl, other), digest);
  EXPECT_NE(digest_of(std::string(kControl) + "\r\n", files), digest);
  other.erase("M_vs_T_5000Oe_w.dat");
  EXPECT_EQ(digest_of(kControl, other), "refused: M_vs_T_5000Oe_w.dat: missing");
}

TEST(RunBinding, ABoundFileMatchesOnlyItsRunAsWritten) {
  const std::string text = "# field (T)  found ...\n0.5 no - - - - - c1.dat\n";
  const std::string bound = bind_to_run(text, "0123456789abcdef");
  EXPECT_EQ(bound.substr(text.find('\n') + 1, 6), "# run ");
  std::string err;
  EXPECT_TRUE(bound_to_run(bound, "0123456789abcdef", &err)) << err;
  EXPECT_FALSE(bound_to_run(bound, "0123456789abcdee", &err));
  EXPECT_NE(err.find("belongs to another run"), std::string::npos) << err;
  std::string edited = bound;
  edited.replace(edited.find(" no "), 4, " yes");
  EXPECT_FALSE(bound_to_run(edited, "0123456789abcdef", &err));
  EXPECT_FALSE(bound_to_run(text, "0123456789abcdef", &err));
  EXPECT_NE(err.find("has no \"# run\" line"), std::string::npos) << err;
  // A first line without its end is ended before the binding, which still holds.
  EXPECT_TRUE(bound_to_run(bind_to_run("# one line", "k"), "k", &err)) << err;
}

}  // namespace
}  // namespace quelvar::companion
