#!/usr/bin/env python3
"""Holds every #include of src/ to the order that the README's Architecture section gives.

The section lists the folders of src/ from the bottom up as numbered items, each saying what it
includes: "(includes `runtime/`, `model/`)", "(includes all of the above)", or nothing of the
program. A file may include its own folder and the folders its item names, and an item may name
only folders listed before it, so that nothing points up or sideways. `main.cpp` includes only the
driver. Every folder of src/ must have its item.

An item may list its own rooms as nested items, from the bottom up, each a subfolder (`curves/`)
or a file at the item's top (`options.h`). A room may include itself and the rooms its nested item
names ("(includes `exports/`)", "(includes all of the above)"), never one above it; the files at
the item's top that are not rooms are its top and may include every room. Run with the source
folder as the argument, or as a unit test of itself with --self-test.
"""
import pathlib
import re
import sys
import tempfile

ITEM = re.compile(r"^(\d+)\. `([a-z_]+)/`(.*)")
ROOM = re.compile(r"^[ \t]+\d+\. `([a-z_]+/|[a-z_]+\.h)`(.*)$", re.MULTILINE)


def read_allowed(head, below):
    """What an item's head says it includes: every name of `below` for "all of the above"."""
    if "includes all of the above" in head:
        return list(below)
    if "(includes" in head:
        return re.findall(r"`([a-z_]+/|[a-z_]+\.h)`", head.split("(includes", 1)[1].split(")", 1)[0])
    return []


def read_rooms(paragraph):
    """The nested items of one item in order: [(room, allowed rooms)], rooms as "curves/" or
    "options.h"."""
    rooms = []
    for match in ROOM.finditer(paragraph):
        room, head = match.group(1), match.group(2).split(":", 1)[0]
        rooms.append((room, read_allowed(head, [r for r, _ in rooms])))
    return rooms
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
        items.append((folder, allowed, read_rooms(paragraph)))
    return items


def room_of(relative, rooms):
    """The room of a file below its folder (relative to src/), or None for the folder's top."""
    names = {room for room, _ in rooms}
    if len(relative.parts) > 2 and relative.parts[1] + "/" in names:
        return relative.parts[1] + "/"
    if len(relative.parts) == 2 and relative.parts[1] in names:
        return relative.parts[1]
    return None


def check(source_dir, readme_text):
    """Every violation as a line of text; empty when the includes hold to the README."""
    problems = []
    items = read_rules(readme_text)
    order = [folder for folder, _, _ in items]
    allowed_by_folder = {}
    rooms_by_folder = {}
    for position, (folder, allowed, rooms) in enumerate(items):
        rooms_by_folder[folder] = rooms
        for index, (room, room_allowed) in enumerate(rooms):
            for named in room_allowed:
                if named not in [r for r, _ in rooms[:index]]:
                    problems.append(f"README: `{folder}/{room}` names `{named}`, "
                                    "which is not a room below it")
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
            continue
        rooms = {room for room, _ in rooms_by_folder[folder]}
        for sub in sorted(p.name for p in (src / folder).iterdir() if p.is_dir()):
            if rooms and sub + "/" not in rooms:
                problems.append(f"src/{folder}/{sub}/ has no nested item under `{folder}/`")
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
            elif target is not None and len(relative.parts) > 1 and target == relative.parts[0]:
                problem = room_problem(relative, included, rooms_by_folder.get(target, []))
                if problem:
                    problems.append(problem)
    return problems


def room_problem(relative, included, rooms):
    """Why `relative` may not include `included`, a file of its own folder; None when it may."""
    if not rooms:
        return None
    source = room_of(relative, rooms)
    if source is None:
        return None  # the folder's top includes every room
    target = room_of(pathlib.PurePosixPath(included), rooms)
    if target is None:
        return (f"src/{relative}: includes \"{included}\", which is no room of "
                f"src/{relative.parts[0]}/: a room includes only rooms below it")
    allowed = dict(rooms)[source]
    if target != source and target not in allowed:
        return (f"src/{relative}: includes \"{included}\", but the room {source} may include only "
                f"{', '.join(allowed) or 'nothing else of its folder'}")
    return None


README_SAMPLE = """# x
## Architecture
1. `base/`: the bottom.
2. `middle/` (includes `base/`): above it.
3. `top/` (includes all of the above): the rest.
   1. `options.h`: the bottom room, a file.
   2. `low/` (includes `options.h`): a room.
   3. `high/` (includes all of the above): the room on top.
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
        # Rooms: down is allowed, up and sideways to an unlisted subfolder are not.
        ({"top/options.h": "", "top/low/l.h": '#include "top/options.h"\n',
          "top/high/h.h": '#include "top/low/l.h"\n#include "top/options.h"\n',
          "top/run.cpp": '#include "top/high/h.h"\n'}, README_SAMPLE, 0),
        ({"top/low/l.h": '#include "top/high/h.h"\n', "top/high/h.h": ""}, README_SAMPLE, 1),
        ({"top/options.h": '#include "top/low/l.h"\n', "top/low/l.h": ""}, README_SAMPLE, 1),
        ({"top/low/l.h": '#include "top/run.h"\n', "top/run.h": ""}, README_SAMPLE, 1),
        ({"top/stray/s.h": ""}, README_SAMPLE, 1),
        ({"top/low/l.h": ""}, README_SAMPLE.replace("(includes `options.h`)", "(includes `high/`)"),
         1),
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
