// The program as a user runs it: options, exit statuses, messages and the folder it leaves.
#include <gtest/gtest.h>

#include "import/import_replay.h"
#include "import/import_testing.h"

namespace quelvar::importer {
namespace {

using testing::fixture_path;
using testing::folder_contents;
using testing::read_file;
using testing::run_program;
using testing::TemporaryFolder;
using testing::write_file;

// Runs the built importer with `arguments` inside `folder`, so relative names such as "mh.dat" or
// "run" resolve there, as the checks on folder.path() below rely on.
testing::ProcessResult import(const std::vector<std::string>& arguments,
                              const TemporaryFolder& folder) {
  return run_program(QUELVAR_IMPORT_BINARY, arguments, folder.path());
}

// Both --help and --version must exit 0; help must name every option, and version prints the
// program name with the built version string.
TEST(CommandLine, HelpAndVersion) {
  TemporaryFolder folder;
  const auto help = import({"--help"}, folder);
  EXPECT_EQ(help.exit_status, 0);
  // The usage line names the required -o DIR beside the files, not only the options' list.
  const std::size_t usage = help.output.find("Usage: ");
  ASSERT_NE(usage, std::string::npos) << help.output;
  // The slice runs from "Usage: " to the next line end, so the whole usage line must match
  // exactly, not merely start with the text.
  EXPECT_EQ(help.output.substr(usage, help.output.find('\n', usage) - usage),
            "Usage: quelvar-import [OPTIONS] FILE... -o DIR");
  // The required output folder must also be marked REQUIRED in the options list.
  EXPECT_NE(help.output.find("-o,--output DIR REQUIRED"), std::string::npos) << help.output;
  for (const char* option : {"-o,--output", "--mass", "--moment-column", "--temperature-column",
                             "--field-column", "--field-unit", "--moment-unit", "--direction",
                             "--isotherms", "--fields", "--grid", "--bins", "--force"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.error, "");
  const auto version = import({"--version"}, folder);
  EXPECT_EQ(version.exit_status, 0);
  // QUELVAR_VERSION is pasted between the literals as adjacent string literals, so the expected
  // output is one constant string.
  EXPECT_EQ(version.output, "quelvar-import " QUELVAR_VERSION "\n");
}

// Every bad option must give status 2, exactly one line plus the fixed hint on standard error,
// nothing on standard output, and no file in the folder.
TEST(CommandLine, UsageErrorsAreOneLineAndAHint) {
  TemporaryFolder folder;
  const std::string vsm = fixture_path("newer_vsm.dat");
  // Each case pairs arguments with the single line expected before the hint; "-o out" names a
  // folder that must never be created.
  const struct {
    std::vector<std::string> arguments;
    const char* first_line;
  } cases[] = {
      {{"-o", "out"}, "quelvar-import: FILE is required"},
      {{vsm, "-o", "out", "--mass", "12.5"},
       "quelvar-import: --mass 12.5: give a positive number with its unit, as in 12.5mg or "
       "0.0125g"},
      {{vsm, "-o", "out", "--direction", "up"},
       "quelvar-import: --direction up: choose warming, cooling or both"},
      {{vsm, "-o", "out", "--bins", "wide"},
       "quelvar-import: --bins wide: choose arc-length or uniform"},
      {{vsm, "-o", "out", "--field-unit", "gauss"},
       "quelvar-import: --field-unit gauss: choose oe, koe, t or a/m"},
      {{vsm, "-o", "out", "--grid", "250-300"},
       "quelvar-import: --grid 250-300: give START:STEP:END in kelvin, as in 250:1:320, or "
       "focus"},
      {{vsm, "-o", "out", "--isotherms", "--shape", "sphere"},
       "quelvar-import: --shape needs --density, the sample's density (as 7.9g/cm3): the "
       "correction is mu0 N rho M"},
      {{vsm, "-o", "out", "--isotherms", "--demag", "0.3"},
       "quelvar-import: --demag needs --density, the sample's density (as 7.9g/cm3): the "
       "correction is mu0 N rho M"},
      {{vsm, "-o", "out", "--isotherms", "--demag", "1.5", "--density", "7.9g/cm3"},
       "quelvar-import: --demag 1.5: give the demagnetising factor N, from 0 to 1 (SI)"},
      {{vsm, "-o", "out", "--isotherms", "--demag", "0.3", "--shape", "sphere", "--density",
        "7.9g/cm3"},
       "quelvar-import: --demag and --shape both give N: give one of them"},
      {{vsm, "-o", "out", "--isotherms", "--shape", "egg", "--density", "7.9g/cm3"},
       "quelvar-import: --shape egg: choose sphere, box:A,B,C (mm, the field along A) or "
       "cylinder:D,L (mm, the field along the axis)"},
      {{vsm, "-o", "out", "--shape", "sphere", "--density", "7.9g/cm3"},
       "quelvar-import: --demag and --shape on sweeps interpolate across the fields at each "
       "temperature, which needs at least 4 fields; the export has 2: measure more fields, or "
       "isotherms"},
      {{vsm, "-o", "out", "--fields", "0.5,x"},
       "quelvar-import: --fields 0.5,x: \"x\" is not a field above 0 T; give tesla values "
       "separated "
       "by commas, as in 0.5,1,2"},
  };
  for (const auto& c : cases) {
    const auto run = import(c.arguments, folder);
    // Status 2 marks a usage error, set apart from the status 1 that file and data errors give
    // below.
    EXPECT_EQ(run.exit_status, 2) << c.first_line;
    EXPECT_EQ(run.error, std::string(c.first_line) + "\nRun with --help for more information.\n");
    EXPECT_EQ(run.output, "");
  }
  // Checked once after all cases, so no case, not even one whose other checks failed, may leave
  // any entry behind.
  EXPECT_TRUE(folder_contents(folder.path()).empty());
}

// A first import must succeed; a second into the same folder must be refused without touching its
// files, and --force must then replace them.
TEST(CommandLine, ImportsAndRefusesToOverwrite) {
  TemporaryFolder folder;
  const std::string vsm = fixture_path("newer_vsm.dat");
  const auto first = import({vsm, "-o", "run"}, folder);
  ASSERT_EQ(first.exit_status, 0) << first.error;
  EXPECT_EQ(first.error, "");
  EXPECT_NE(first.output.find("curves: 2\n"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find(
                "written: Quelvar.inp, transitions.dat, import.json and 2 curve files in run\n"),
            std::string::npos);
  const auto written = folder_contents(folder.path() / "run");
  // The indices rely on the order folder_contents returns: the two curve files take the first two
  // places, before the three named files.
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(written[2].first, "Quelvar.inp");
  EXPECT_EQ(written[3].first, "import.json");
  EXPECT_EQ(written[4].first, "transitions.dat");

  // --mass changes what would be written, so an unchanged folder afterwards shows the refusal came
  // before any write.
  const auto again = import({vsm, "-o", "run", "--mass", "5mg"}, folder);
  EXPECT_EQ(again.exit_status, 1);
  // The path as the system writes it: run\Quelvar.inp on Windows.
  EXPECT_EQ(again.error,
            "quelvar-import: " + (std::filesystem::path("run") / "Quelvar.inp").string() +
                ": already exists; give --force to replace it, or another -o\n");
  // The listing must equal the one taken after the first import: the refused run left every entry
  // as it was.
  EXPECT_EQ(folder_contents(folder.path() / "run"), written);
  const auto forced = import({vsm, "-o", "run", "--mass", "5mg", "--force"}, folder);
  EXPECT_EQ(forced.exit_status, 0) << forced.error;
  // 5 mg is 0.005 g, so the control file now starts with 0.005 and a CRLF, which proves the forced
  // run really rewrote it.
  EXPECT_EQ(read_file(folder.path() / "run" / "Quelvar.inp").substr(0, 7), "0.005\r\n");
}

// File and data errors exit with 1, print only their message, and must not create the output
// folder.
TEST(CommandLine, DataErrorsExitWithOne) {
  TemporaryFolder folder;
  write_file(folder.path() / "mh.dat",
             "[Header]\nINFO,2,SAMPLE_MASS\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment "
             "(emu)\n300,0,0\n300.01,10000,1\n300.02,20000,2\n");
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"missing.dat", "-o", "run"},
       "quelvar-import: missing.dat: cannot open the file: No such file or directory\n"},
      // Three rows at three fields are no M(H) measurement either: no advice of --isotherms.
      {{"mh.dat", "-o", "run"},
       "quelvar-import: mh.dat:5: no temperature sweep: in all 3 rows the field changes before "
       "the temperature has moved by 1 K; a sweep holds one field while the temperature moves\n"},
  };
  for (const auto& c : cases) {
    const auto run = import(c.arguments, folder);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.error, c.error);
  }
  // A refused input must not leave a "run" folder, even an empty one.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "run"));
}

// An export of `rows` (after the column line), sample mass 2 mg.
std::string export_text(const std::string& rows) {
  return "[Header]\nINFO,2,SAMPLE_MASS\n[Data]\nTemperature (K),Magnetic Field (Oe),Moment "
         "(emu)\n" +
         rows;
}

// Warming sweeps 280 K to 300 K at `fields` (Oe), moment falling with temperature.
std::string sweeps_rows(std::initializer_list<int> fields) {
  // Each field gives 21 rows, 280 K to 300 K in 1 K steps; the moment 1e-7 * field * (320 - t)
  // falls as t rises: 10000 Oe at 280 K gives 0.04.
  std::string rows;
  for (int field : fields) {
    for (int t = 280; t <= 300; ++t) {
      rows += std::to_string(t) + "," + std::to_string(field) + "," +
              std::to_string(1e-7 * field * (320 - t)) + "\n";
    }
  }
  return rows;
}

// Names are bytes: an export in a Latin-1-named folder, written into another, is imported, its
// summary shows the bytes, and import.json carries them so that the record still finds its export
// and matches its run.
TEST(CommandLine, NamesThatAreNotUtf8AreCarriedAndShown) {
#if defined(_WIN32)
  // Windows names files in UTF-16 and hands a program its arguments in its code page: a name
  // cannot hold a byte sequence that is not text there, which is what this case is about.
  GTEST_SKIP() << "file names on Windows are UTF-16 text, never arbitrary bytes";
#endif
  TemporaryFolder folder;
  // The byte 0xfc on its own is not valid UTF-8, so this name cannot be read as UTF-8 text.
  const std::string latin1 = "M\xfcller";
  std::filesystem::create_directory(folder.path() / latin1);
  const std::string name = latin1 + "/" + latin1 + ".dat";
  // Two fields of 21 rows each give the 42 rows the summary must count.
  write_file(folder.path() / name, export_text(sweeps_rows({10000, 20000})));
  // The output folder name also ends in a lone high byte.
  const auto run = import({name, "-o", "run-\xe9"}, folder);
  ASSERT_EQ(run.exit_status, 0) << run.error;
  EXPECT_EQ(run.error, "");
  // The summary writes each byte that is not text as a backslash, x and two hex digits, as in
  // \xfc.
  EXPECT_NE(run.output.find("\n  M\\xfcller/M\\xfcller.dat: 42 rows, 42 used"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(" curve files in run-\\xe9\n"), std::string::npos) << run.output;
  ImportRecord record;
  std::string why;
  // The record must parse and keep the export's name byte for byte, both as given and as the tail
  // of its absolute path.
  ASSERT_TRUE(
      parse_import_record(read_file(folder.path() / "run-\xe9" / "import.json"), &record, &why))
      << why;
  ASSERT_EQ(record.exports.size(), 1u);
  EXPECT_EQ(record.exports[0].name, name);
  EXPECT_TRUE(record.exports[0].absolute_path.ends_with("/" + name));
  ImportReplay replay;
  // Loading the replay from the folder with the non-UTF-8 name must succeed; `why` holds the
  // reason if it does not.
  EXPECT_TRUE(replay.load(folder.path() / "run-\xe9", &why)) << why;
}

// Inputs that parse but cannot make a run: bad option values get status 2 with the hint, data
// problems status 1, and none may create "run".
TEST(CommandLine, ImpossibleInputsAreRefusedWithTheReason) {
  TemporaryFolder folder;
  const std::string vsm = fixture_path("newer_vsm.dat");
  std::string isotherms;
  // Three isotherms at 300, 302 and 304 K, each with 11 readings from 0 to 50000 Oe in 5000 Oe
  // steps; the temperature is written as base.k, so 300.0 to 300.9, then 300.10.
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k <= 10; ++k) {
      isotherms += std::to_string(300 + 2 * i) + "." + std::to_string(k) + "," +
                   std::to_string(5000 * k) + "," + std::to_string(1e-3 * k) + "\n";
    }
  }
  write_file(folder.path() / "isotherms.dat", export_text(isotherms));
  // A single sweep at 0 Oe, which must be refused as a run at zero field.
  write_file(folder.path() / "zero.dat", export_text(sweeps_rows({0})));
  write_file(folder.path() / "two.dat",
             export_text(sweeps_rows({10000})) +
                 "[Header]\nINFO,3,SAMPLE_MASS\n[Data]\nTemperature (K),Magnetic Field "
                 "(Oe),Moment (emu)\n" +
                 sweeps_rows({20000}));
  // FF FE followed by each byte and a zero byte is UTF-16 little-endian text with its byte order
  // mark, which the importer must recognise and refuse.
  std::string utf16 = "\xFF\xFE";
  for (char c : export_text(sweeps_rows({10000}))) {
    utf16 += c;
    utf16 += '\0';
  }
  write_file(folder.path() / "utf16.dat", utf16);
  // A zero byte inside the temperature title leaves no column of that name; the message shows the
  // byte as \0 in the column list.
  write_file(folder.path() / "zero_byte.dat",
             std::string("[Header]\nINFO,2,SAMPLE_MASS\n[Data]\nTemp") + '\0' +
                 "(K),Magnetic Field (Oe),Moment (emu)\n300,1000,1\n");
  // A folder given where an export file is expected.
  std::filesystem::create_directory(folder.path() / "exports");
  // The mass cases probe single precision: 1e-50 g rounds to 0, 1e-40 g lies below the smallest
  // normal float 1.17549e-38, and 1e50 g exceeds the largest float 3.40282e+38.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* error;
  } cases[] = {
      {{vsm, "-o", "run", "--mass", "1e-50g"},
       2,
       "quelvar-import: --mass 1e-50g: 1e-50 g is 0 in single precision, the precision quelvar "
       "divides by (the smallest normal divisor is 1.17549e-38 g); give the sample mass with its "
       "unit, as in 12.5mg\nRun with --help for more information.\n"},
      {{vsm, "-o", "run", "--mass", "1e-40g"},
       2,
       "quelvar-import: --mass 1e-40g: 1e-40 g is subnormal in single precision, the precision "
       "quelvar divides by (the smallest normal divisor is 1.17549e-38 g); give the sample mass "
       "with its unit, as in 12.5mg\nRun with --help for more information.\n"},
      {{vsm, "-o", "run", "--mass", "1e50g"},
       2,
       "quelvar-import: --mass 1e50g: 1e+50 g is beyond single precision, the precision quelvar "
       "divides by (at most 3.40282e+38 g); give the sample mass with its unit, as in "
       "12.5mg\nRun with --help for more information.\n"},
      {{"zero.dat", "-o", "run"},
       1,
       "quelvar-import: zero.dat: the field is 0 in every row (within 5 Oe): a run at zero field "
       "has no entropy change; import the measurements made at the fields of the run (check the "
       "field column, \"Magnetic Field (Oe)\")\n"},
      {{"two.dat", "-o", "run"},
       1,
       "quelvar-import: two.dat:26: a second export starts here ([Header]) with SAMPLE_MASS \"3\" "
       "(line 27), but the first has SAMPLE_MASS \"2\" (line 2); a run has one sample: split the "
       "file at line 26 and import each part on its own\n"},
      {{vsm, "-o", "run", "--fields", "0.1,0.7"},
       1,
       "quelvar-import: --fields: no sweep at 0.7 T; the fields measured are (T): 0.1, 0.5\n"},
      {{"exports", "-o", "run"},
       1,
       "quelvar-import: exports: is a folder, not an export file; give the files in it\n"},
      {{"utf16.dat", "-o", "run"},
       1,
       "quelvar-import: utf16.dat: UTF-16 text: save it as UTF-8 (or ANSI) text, in the program "
       "that exported it or in an editor, and import that file\n"},
      {{"zero_byte.dat", "-o", "run"},
       1,
       "quelvar-import: zero_byte.dat:4: no column \"Temperature (K)\" for the temperature; name "
       "the "
       "column with --temperature-column (title or number from 1); columns that hold values: "
       "\"Temp\\0(K)\" (1), \"Magnetic Field (Oe)\" (2), \"Moment (emu)\" (3)\n"},
      // Many rows at one temperature across many fields: M(H) measurements, and the advice.
      {{"isotherms.dat", "-o", "run"},
       1,
       "quelvar-import: isotherms.dat:5-9: the field changes from reading to reading (0 Oe to "
       "20000 Oe) while the temperature stays within 0.4 K, and most rows of the file are like "
       "these: it holds M(H) measurements (isotherms), not M(T) sweeps; import it with "
       "--isotherms\n"},
  };
  // Each case must fail with its exact message and status and print nothing on standard output.
  for (const auto& c : cases) {
    const auto run = import(c.arguments, folder);
    EXPECT_EQ(run.exit_status, c.status) << c.error;
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.output, "");
  }
  // Checked once after every case, so no refused input, whether status 1 or 2, may leave the
  // output folder behind.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "run"));
}

// A few readings between sweeps (a reading while the magnet ramps, a glitch to -0 Oe) and a row
// cut short are skipped and counted, each with the line of the first.
TEST(CommandLine, StrayAndCutRowsAreCountedInTheSummary) {
  TemporaryFolder folder;
  std::string rows = sweeps_rows({10000});
  rows += "300.1,15000,1e-3\n";  // the magnet ramps to 2 T
  const std::string second = sweeps_rows({20000});
  // The +1 keeps the line end of the preceding row in the first part, so the -0 row starts on its
  // own line.
  const size_t middle = second.find("\n290,") + 1;  // a glitch to -0 Oe before the 290 K row
  rows += second.substr(0, middle) + "290,-0,0\n" + second.substr(middle);
  rows += "301,20000,2.0";  // cut inside its moment: no line end
  write_file(folder.path() / "sweeps.dat", export_text(rows));
  const auto run = import({"sweeps.dat", "-o", "run"}, folder);
  ASSERT_EQ(run.exit_status, 0) << run.error;
  // 42 of the 45 rows are used: the two strays and the cut row are skipped and counted separately.
  EXPECT_NE(run.output.find("  sweeps.dat: 45 rows, 42 used, 3 skipped\n"
                            "    1 cut short (first at line 49)\n"
                            "    2 between sweeps (first at line 26)\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("curves: 2\n"), std::string::npos) << run.output;
  // 21 points is one sweep's temperatures, 280 K to 300 K, so neither stray row was taken into a
  // curve.
  EXPECT_NE(run.output.find("21 points read"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace quelvar::importer
