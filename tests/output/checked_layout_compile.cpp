// Compiled, not run, by the test "CheckedLayout.*": a layout that does not parse must stop the
// build, one that parses must not. QUELVAR_TRIAL_LAYOUT is given on the command line.
#include "recordio/layout_parser.h"

inline constexpr quelvar::CheckedLayout kTrial = QUELVAR_TRIAL_LAYOUT;

int main() { return static_cast<int>(kTrial.text().size()); }
