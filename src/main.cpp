// The program: a command line of exactly `--help` or `--version` is answered here and touches no
// file; any other command line, these words among others included, goes to the run unchanged (its
// arguments complete blank curve file names), so that a run is the same as it always was.
#include <cstdio>
#include <cstring>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "driver/run_driver.h"

namespace {

constexpr char kUsage[] =
    "Usage: quelvar [FILE...]\n"
    "\n"
    "Computes minus the isothermal magnetic entropy change of a material from its\n"
    "magnetisation-versus-temperature curves, one per applied field. Run it in the\n"
    "folder of the run: it reads the control file Quelvar.inp and the curve files that\n"
    "it names there, writes the table Quelvar.dat there and the log of the run on\n"
    "standard output. A FILE argument stands for a curve file whose name in Quelvar.inp\n"
    "is blank, in order.\n"
    "\n"
    "Options (alone on the command line):\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The manual: man quelvar\n";

constexpr char kVersion[] = "quelvar " QUELVAR_VERSION "\n";

// Exit status 0 when the whole text went out, 1 when standard output refused it.
int print(const char* text) {
#if defined(_WIN32)
  // Lines end in LF alone, as on Linux, where Windows' C library would make them CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const bool written = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return print(kUsage);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return print(kVersion);
  quelvar::run_program(argc, argv);
}
