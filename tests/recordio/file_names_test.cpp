#include "recordio/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace quelvar {
namespace {

TEST(FileNames, TrimmedNameCutsTo259CharactersThenTrimsBlanksOnly) {
  const struct {
    std::string text;
    std::string name;
  } cases[] = {
      {"  Quelvar.inp  ", "Quelvar.inp"},
      {"run 1.dat", "run 1.dat"},          // blanks inside stay
      {"\tcurve.dat\t", "\tcurve.dat\t"},  // tabs are not blanks
      {"   ", ""},
      {std::string(258, 'a') + "  b", std::string(258, 'a')},  // cut first, then trimmed
      {std::string(300, 'c'), std::string(259, 'c')},
  };
  for (const auto& c : cases) {
    const FileName name = trimmed_name(c.text);
    EXPECT_EQ(name.view(), c.name) << c.text;
    EXPECT_EQ(name.text[name.length], '\0') << c.text;
  }
}

TEST(FileNames, DeviceNamesIgnoreCaseAndAnExtensionUnlessTheNameStartsWithELOrU) {
  const struct {
    const char* name;
    DeviceKind kind;  // none with `device` false: an ordinary file
    bool device;
  } cases[] = {
      {"CON", DeviceKind::console, true},
      {"con", DeviceKind::console, true},
      {"Err", DeviceKind::standard_error, true},
      {"nul.txt", DeviceKind::null_device, true},
      {"CON.exe", DeviceKind::console, true},
      {"ERR.dat", DeviceKind::none, false},  // with an extension, E, L or U first: a file
      {"lpt1.txt", DeviceKind::none, false},
      {"PRN", DeviceKind::none, true},  // a device this platform lacks
      {"lpt4", DeviceKind::none, true},
      {"AUX.x", DeviceKind::none, true},
      {"LPT5", DeviceKind::none, false},
      {"CONX", DeviceKind::none, false},
      {"CO", DeviceKind::none, false},
      {"CON.a.b", DeviceKind::none, false},  // the part before the last point is "CON.a"
      {"USER", DeviceKind::none, false},     // the open makes it CON before this
  };
  for (const auto& c : cases) {
    const DeviceName* device = device_named(c.name);
    EXPECT_EQ(device != nullptr, c.device) << c.name;
    if (device != nullptr) {
      EXPECT_EQ(device->kind, c.kind) << c.name;
    }
  }
  EXPECT_EQ(device_named("LINE")->opened_as, "COM1");
}

TEST(FileNames, PromptNamesTheUnitWithItsSign) {
  const std::string question = "File name missing or blank - please enter file name\r\nUNIT ";
  EXPECT_EQ(file_name_prompt(12).view(), question + "12? ");
  EXPECT_EQ(file_name_prompt(0).view(), question + "0? ");
  EXPECT_EQ(file_name_prompt(-32768).view(), question + "-32768? ");
  EXPECT_EQ(file_name_prompt(-2147483647 - 1).view(), question + "-2147483648? ");
}

}  // namespace
}  // namespace quelvar
