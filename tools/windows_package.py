#!/usr/bin/env python3
"""Makes quelvar-VERSION-windows-x86_64.zip from a Windows build: the programs, the README and the
manual pages as plain text with CR LF line ends (readable in any Windows editor), and the examples
as they are. The archive's bytes depend only on its contents: entries in name order, each dated
1 January 1980, the earliest date a zip can hold.

Usage: tools/windows_package.py BUILD_DIR PROGRAM...
"""
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
FIXED_DATE = (1980, 1, 1, 0, 0, 0)


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*quelvar\s+VERSION\s+([0-9.]+)", text)
    if not match:
        sys.exit("windows_package: no project version in CMakeLists.txt")
    return match.group(1)


def with_crlf(text: str) -> bytes:
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def manual_page_text(page: pathlib.Path) -> str:
    """The page as mandoc lays it out for a terminal, without the overstrikes of bold type."""
    mandoc = shutil.which("mandoc")
    if mandoc is None:
        sys.exit("windows_package: mandoc is needed to render the manual pages (Debian: mandoc)")
    laid_out = subprocess.run(
        [mandoc, "-T", "ascii", str(page)], check=True, capture_output=True, text=True
    ).stdout
    return re.sub(r".\x08", "", laid_out)


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build = pathlib.Path(sys.argv[1])
    programs = sys.argv[2:]
    top = f"quelvar-{project_version()}-windows-x86_64"
    entries: dict[str, bytes] = {}
    for program in programs:
        # The core program sits at the top of the build, the companions in their source folders.
        candidates = [build / f"{program}.exe", *sorted(build.glob(f"src/*/{program}.exe"))]
        executable = next((path for path in candidates if path.is_file()), candidates[0])
        if not executable.is_file():
            sys.exit(f"windows_package: {executable} is missing; run make windows first")
        entries[f"{top}/{program}.exe"] = executable.read_bytes()
    entries[f"{top}/README.txt"] = with_crlf((ROOT / "README.md").read_text(encoding="utf-8"))
    for program in programs:
        page = ROOT / "man" / f"{program}.1"
        if page.is_file():
            entries[f"{top}/manual/{program}.txt"] = with_crlf(manual_page_text(page))
    for path in sorted((ROOT / "examples").rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts and path.suffix != ".pyc":
            entries[f"{top}/{path.relative_to(ROOT).as_posix()}"] = path.read_bytes()

    archive = build / f"{top}.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as zip_file:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=FIXED_DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o755 if name.endswith(".exe") else 0o644) << 16
            zip_file.writestr(info, entries[name])
    print(f"{archive}: {archive.stat().st_size} bytes, {len(entries)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
