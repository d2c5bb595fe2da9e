#!/usr/bin/env python3
"""The HTML pages of the bundled examples in a real browser: the bundled export with its heat
capacity, a first-order magnet (the batch example's Bean-Rodbell export) and their comparison,
each made by the programs of the build and opened in headless Chromium, which must show no
console error and a screenshot that is not blank (tools/browser_check.py).

    pages_in_browser_test.py BUILD_FOLDER SOURCE_FOLDER

Exit status 77 (skipped in CTest) when there is no Chromium."""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    build, source = sys.argv[1], sys.argv[2]
    checker = os.path.join(source, "tools", "browser_check.py")
    if not (shutil.which("chromium") or shutil.which("chromium-browser")):
        return subprocess.call([sys.executable, checker, "none.html"])  # says why, exit 77
    exports = os.path.join(source, "examples", "export")
    program = lambda name: os.path.join(build, name)  # noqa: E731
    with tempfile.TemporaryDirectory(prefix="quelvar-pages-") as folder:
        def run(*command, cwd=folder):
            subprocess.run(list(command), cwd=cwd, check=True, stdout=subprocess.DEVNULL)

        run(sys.executable, os.path.join(exports, "generate.py"), "sweeps", "first.dat", "--noise",
            "1e-4", "--range", "250:350", "--points", "401", "--coupling", "2")
        run(program("quelvar-import"), os.path.join(exports, "ferromagnet_sweeps.dat"),
            "--heat-capacity", os.path.join(exports, "ferromagnet_heat_capacity.dat"), "-o", "demo")
        run(program("quelvar-import"), "first.dat", "-o", "first")
        for run_folder in ("demo", "first"):
            run(program("quelvar"), cwd=os.path.join(folder, run_folder))
            run(program("quelvar-report"), run_folder + "/Quelvar.dat", "--html",
                run_folder + ".html")
        run(program("quelvar-report"), "--compare", "demo/Quelvar.dat", "first/Quelvar.dat",
            "--html", "comparison.html")
        pages = [os.path.join(folder, name) for name in ("demo.html", "first.html",
                                                         "comparison.html")]
        return subprocess.call([sys.executable, checker] + pages)


if __name__ == "__main__":
    sys.exit(main())
