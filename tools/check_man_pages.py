#!/usr/bin/env python3
"""Checks the project's manual pages: both formatters accept them without a word, the version in
their title line is the project's, and each page's SEE ALSO names every other page.

    check_man_pages.py --version 1.0.0 --mandoc /usr/bin/mandoc --groff /usr/bin/groff PAGE...

A message from `mandoc -T lint -W style` (down to style remarks such as lines over 80 bytes) or
from `groff -man -ww -z` (every warning enabled) is a failure, as is a nonzero exit of either.
Exit status 0 when every page passes, 1 otherwise, each problem named on standard error.
"""
import argparse
import os
import re
import subprocess
import sys

TITLE_LINE = re.compile(r'^\.TH\s+(\S+)\s+1\s+\S+\s+"quelvar ([^"]+)"', re.MULTILINE)


def formatter_messages(command, page):
    """What one formatter said about the page; empty when it accepted it silently."""
    result = subprocess.run(command + [page], capture_output=True, text=True, timeout=60)
    said = (result.stdout + result.stderr).strip()
    if result.returncode != 0 and not said:
        said = f"exit status {result.returncode}"
    return [f"{os.path.basename(command[0])}: {line}" for line in said.splitlines()]


def section(source, name):
    """The text of one .SH section, empty when the page has none."""
    match = re.search(rf"^\.SH \"?{name}\"?\n(.*?)(?=^\.SH |\Z)", source, re.MULTILINE | re.DOTALL)
    return match.group(1) if match else ""


def page_problems(page, source, version, all_pages):
    problems = []
    if any(ord(character) > 127 for character in source):
        problems.append("holds a byte outside ASCII: write it as a roff escape")
    title = TITLE_LINE.search(source)
    if not title:
        problems.append('no title line of the form .TH NAME 1 DATE "quelvar VERSION"')
    elif title.group(2) != version:
        problems.append(f"title line says version {title.group(2)}, the project is {version}")
    name = os.path.basename(page)[: -len(".1")]
    see_also = section(source, "SEE ALSO").replace("\\-", "-")
    for other in all_pages:
        other_name = os.path.basename(other)[: -len(".1")]
        if other_name != name and not re.search(rf"^\.BR {re.escape(other_name)} \(1\)",
                                                 see_also, re.MULTILINE):
            problems.append(f"SEE ALSO does not name {other_name}(1)")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--mandoc", required=True)
    parser.add_argument("--groff", required=True)
    parser.add_argument("pages", nargs="+")
    options = parser.parse_args()

    failed = False
    for page in options.pages:
        with open(page, encoding="utf-8", errors="surrogateescape") as source_file:
            source = source_file.read()
        problems = page_problems(page, source, options.version, options.pages)
        problems += formatter_messages([options.mandoc, "-T", "lint", "-W", "style"], page)
        problems += formatter_messages([options.groff, "-man", "-ww", "-z"], page)
        for problem in problems:
            print(f"{page}: {problem}", file=sys.stderr)
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
