#!/usr/bin/env python3
"""Holds every #include of src/ to the order that the README's Architecture section gives.

The section lists the folders of src/ from the bottom up as numbered items, each saying what it
includes: "(includes `runtime/`, `model/`)", "(includes all of the above)", or nothing of the
program. A file may include its own folder and the folders its item names, and an item may name
only folders listed before it, so that nothing points up or sideways. `main.cpp` includes only the
driver. Every folder of src/ must have its item. Run with the source folder as the argument, or as
a unit test of itself with --self-test.
"""
import pathlib
import re
import sys
import tempfile

ITEM = re.compile(r"^(\d+)\. `([a-z_]+)/`(.*)")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def read_rules(readme_text):
    """The Architecture items in order: [(folder, allowed folders or None for 'all above')]."""
    section = readme_text.split("## Architecture", 1)[1].split("\n## ", 1)[0]
    items = []
    for paragraph in re.split(r"\n(?=\d+\. `)", section):
        match = ITEM.match(paragraph.strip())
        if not match:
            continue
        folder, rest = match.group(2), " ".join(paragraph.split())
        head = rest.split(":", 1)[0]
        if "includes all of the above" in head:
            allowed = None
        elif "(includes" in head:
            allowed = re.findall(r"`([a-z_]+)/`", head.split("(includes", 1)[1])
        else:
            allowed = []
        items.append((folder, allowed))
    return items


def check(source_dir, readme_text):
    """Every violation as a line of text; empty when the includes hold to the README."""
    problems = []
    items = read_rules(readme_text)
    order = [folder for folder, _ in items]
    allowed_by_folder = {}
    for position, (folder, allowed) in enumerate(items):
        below = order[:position]
        if allowed is None:
            allowed = below
        for named in allowed:
            if named not in below:
                problems.append(f"README: `{folder}/` names `{named}/`, which is not below it")
        allowed_by_folder[folder] = set(allowed) | {folder}

    src = pathlib.Path(source_dir) / "src"
    for folder in sorted(p.name for p in src.iterdir() if p.is_dir()):
        if folder not in allowed_by_folder:
            problems.append(f"src/{folder}/ has no item in the README's Architecture section")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(src)
        if len(relative.parts) == 1:
            allowed = {"driver"} if relative.name == "main.cpp" else set()
        else:
            folder = relative.parts[0]
            allowed = allowed_by_folder.get(folder, {folder})
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target = included.split("/", 1)[0] if "/" in included else None
            if target is not None and target not in allowed:
                problems.append(f"src/{relative}: includes \"{included}\", "
                                f"but src/{relative.parent}/ may include only "
                                f"{', '.join(sorted(allowed)) or 'nothing of the program'}")
    return problems


README_SAMPLE = """# x
## Architecture
1. `base/`: the bottom.
2. `middle/` (includes `base/`): above it.
3. `top/` (includes all of the above): the rest.
## Next
"""


def self_test():
    """The checker finds an upward include, an unlisted folder and a README item naming up."""
    cases = [
        ({"base/a.h": "", "middle/b.h": '#include "base/a.h"\n',
          "top/c.cpp": '#include "middle/b.h"\n#include "base/a.h"\n',
          "main.cpp": "#include <vector>\n"}, README_SAMPLE, 0),
        ({"base/a.h": '#include "middle/b.h"\n', "middle/b.h": ""}, README_SAMPLE, 1),
        ({"base/a.h": "", "stray/d.h": ""}, README_SAMPLE, 1),
        ({"base/a.h": ""}, README_SAMPLE.replace("(includes `base/`)", "(includes `top/`)"), 1),
        ({"main.cpp": '#include "base/a.h"\n', "base/a.h": ""}, README_SAMPLE, 1),
    ]
    failures = 0
    for files, readme, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for name, text in files.items():
                path = pathlib.Path(root) / "src" / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
            problems = check(root, readme)
            if len(problems) != expected:
                failures += 1
                print(f"expected {expected} problem(s) for {sorted(files)}, found: {problems}")
    return failures


def main():
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(1 if self_test() else 0)
    source_dir = pathlib.Path(sys.argv[1])
    problems = check(source_dir, (source_dir / "README.md").read_text(encoding="utf-8"))
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
