#!/usr/bin/env python3
"""Checks that a program's manual page documents exactly the options its --help lists.

    check_man_options.py PROGRAM PAGE

runs `PROGRAM --help` and compares the option names it prints with the option names in the tags of
the page's OPTIONS section. Every name must be on both sides: an option missing from the page is
undocumented, one missing from --help is documented but gone. Exit status 0 when the two lists
agree, 1 when they differ (each difference named on standard error), 2 on a usage or run failure.

--help is read in the layout CLI11 prints: a line "Options:" (or a group's heading) followed by
lines that start with two or more blanks and then the option's names, joined by commas, before
its argument and description ("  -o,--output TEXT REQUIRED   Directory ..."). Descriptions that
wrap are indented to the description column and are never taken for names.

The page is read as man(7) source: in the sections whose heading holds OPTIONS, the line after
each .TP is a tag ("\\fB\\-o\\fR, \\fB\\-\\-output\\fR \\fIdir\\fR"), and the option names are taken
from it once the font escapes are dropped and "\\-" is read as "-".
"""
import re
import subprocess
import sys

# CLI11 starts an option line at two blanks per nesting level of option groups and a description
# that does not fit beside the names at column 30; fewer than 20 blanks is therefore a name line.
HELP_OPTION_LINE = re.compile(r"^ {2,19}(-\S+)")
OPTION_NAME = re.compile(r"^--?[A-Za-z0-9][A-Za-z0-9_-]*$")
TAG_OPTION_NAME = re.compile(r"(?<![\w-])(--?[A-Za-z][A-Za-z0-9_-]*)")
ROFF_FONT_ESCAPE = re.compile(r"\\f(\[[^\]]*\]|\(..|.)")


def options_from_help(text):
    """The option names that a CLI11 --help text lists, in order of appearance."""
    names = []
    for line in text.splitlines():
        match = HELP_OPTION_LINE.match(line)
        if not match:
            continue
        # "--format TEXT:{png,svg,pdf}" has only "--format" as its first token; "-o,--output" two.
        for name in match.group(1).split(","):
            name = re.split(r"[={]", name, maxsplit=1)[0]
            if OPTION_NAME.match(name) and name not in names:
                names.append(name)
    return names


def roff_to_text(line):
    """The visible text of one roff line as far as option names go."""
    line = ROFF_FONT_ESCAPE.sub("", line)
    line = line.replace("\\-", "-").replace("\\&", "").replace("\\e", "\\")
    if line.startswith("."):
        # A macro line such as `.BR \-o ", " \-\-output`: drop the macro, keep its arguments.
        line = line.split(None, 1)[1] if " " in line.strip() else ""
        line = line.replace('"', " ")
    return line


def options_from_page(source):
    """The option names in the tags of the page's OPTIONS sections, in order of appearance."""
    names = []
    in_options = False
    tag_follows = False
    for line in source.splitlines():
        if line.startswith(".SH"):
            in_options = "OPTIONS" in line.upper()
            tag_follows = False
            continue
        if not in_options:
            continue
        if line.startswith(".TP"):
            tag_follows = True
            continue
        if tag_follows:
            tag_follows = False
            for name in TAG_OPTION_NAME.findall(roff_to_text(line)):
                if name not in names:
                    names.append(name)
    return names


def compare(help_names, page_names, program, page):
    """The differences between the two lists, one message each; empty when they agree."""
    problems = []
    for name in help_names:
        if name not in page_names:
            problems.append(f"{page}: {name} is listed by `{program} --help` but not documented")
    for name in page_names:
        if name not in help_names:
            problems.append(f"{page}: {name} is documented but `{program} --help` does not list it")
    if not help_names:
        problems.append(f"`{program} --help` lists no options: is it the CLI11 layout?")
    return problems


def main(argv):
    if len(argv) != 3:
        print("usage: check_man_options.py PROGRAM PAGE", file=sys.stderr)
        return 2
    program, page = argv[1], argv[2]
    try:
        result = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as error:
        print(f"check_man_options: cannot run {program} --help: {error}", file=sys.stderr)
        return 2
    if result.returncode != 0:
        print(f"check_man_options: {program} --help exited with {result.returncode}",
              file=sys.stderr)
        return 2
    try:
        with open(page, encoding="utf-8") as source:
            page_names = options_from_page(source.read())
    except OSError as error:
        print(f"check_man_options: cannot read {page}: {error}", file=sys.stderr)
        return 2
    problems = compare(options_from_help(result.stdout), page_names, program, page)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
