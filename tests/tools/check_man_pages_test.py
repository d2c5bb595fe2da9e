#!/usr/bin/env python3
"""Tests of tools/check_man_pages.py: a clean pair of pages passes, each kind of fault fails."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

CLEAN_PAGE = r""".TH {title} 1 2026-12-12 "quelvar 1.0.0" "User Commands"
.SH NAME
{name} \- a page for the test
.SH DESCRIPTION
Text.
.SH SEE ALSO
.BR {other} (1)
"""


def check(pages):
    """Writes the pages (name -> text) and runs the checker on them; returns (status, stderr)."""
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for name, text in pages.items():
            paths.append(os.path.join(folder, name + ".1"))
            with open(paths[-1], "w", encoding="utf-8") as out:
                out.write(text)
        result = subprocess.run(
            [sys.executable, os.path.join(SOURCE_DIR, "tools", "check_man_pages.py"), "--version",
             "1.0.0", "--mandoc", shutil.which("mandoc"), "--groff", shutil.which("groff")] + paths,
            capture_output=True, text=True, timeout=120)
        return result.returncode, result.stderr


def clean(name, other):
    return CLEAN_PAGE.format(title=name.upper(), name=name.replace("-", "\\-"),
                             other=other.replace("-", "\\-"))


class CheckManPages(unittest.TestCase):
    def test_clean_pages_pass(self):
        pages = {"alpha": clean("alpha", "beta-x"), "beta-x": clean("beta-x", "alpha")}
        self.assertEqual(check(pages), (0, ""))

    def test_each_fault_fails(self):
        good = clean("alpha", "beta")
        cases = [
            # (what, page alpha, message expected)
            ("text line over 80 bytes", good.replace("Text.", "word " * 20), "longer than 80"),
            ("macro groff does not know", good.replace("Text.", ".XY text"), "groff"),
            ("version not the project's", good.replace("quelvar 1.0.0", "quelvar 0.9"),
             "version 0.9"),
            ("SEE ALSO without the other page", good.replace(".BR beta (1)", "Nothing."),
             "does not name beta(1)"),
            ("byte outside ASCII", good.replace("Text.", "Interpolaci\u00f3n."), "outside ASCII"),
        ]
        for what, page, message in cases:
            with self.subTest(what):
                status, errors = check({"alpha": page, "beta": clean("beta", "alpha")})
                self.assertEqual(status, 1)
                self.assertIn(message, errors)


if __name__ == "__main__":
    unittest.main()
