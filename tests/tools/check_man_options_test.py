#!/usr/bin/env python3
"""Tests of tools/check_man_options.py: reading CLI11's --help, reading a page's OPTIONS, comparing.

The --help text below is what CLI11 2.1.2 prints for a small app made for this test (a positional,
a required option in a named group, an option group, an option whose names are too long for the
description column, and a wrapped description that begins with a dash).
"""
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import check_man_options  # noqa: E402

CLI11_HELP = """\
Figures of merit
Usage: quelvar-report [OPTIONS] [TABLE]

Positionals:
  TABLE TEXT                  Result table

Options:
  -h,--help                   Print this help message and exit
  --version                   Display program version information and exit
  --json TEXT                 JSON file
  --plot TEXT                 Plot prefix: writes PREFIX-entropy, PREFIX-exponent and PREFIX-peak in each format
  --format TEXT:{png,svg,pdf} ...
                              Plot format (repeatable)
  --lift FLOAT ...            Lift in kelvin (repeatable)
  --field-unit TEXT:{oe,koe,t,a/m}
                              -the unit: oe, koe, t or a/m; this description is long enough that it wraps


Output:
  -o,--output TEXT REQUIRED   Directory
  --isotherms                 Isotherms
[Option Group: Columns]
  Options:
    --moment-column TEXT        Moment column

"""

HELP_NAMES = ["-h", "--help", "--version", "--json", "--plot", "--format", "--lift", "--field-unit",
              "-o", "--output", "--isotherms", "--moment-column"]

PAGE = r""".TH FAKE 1
.SH NAME
fake \- a page for the test
.SH OPTIONS
.TP
\fB\-h\fR, \fB\-\-help\fR
Help.
.TP
.B \-\-version
Version.
.TP
\fB\-\-json\fR \fIfile\fR
JSON, not to be confused with \fB\-\-jsonl\fR in a body line.
.TP
.BR \-\-plot " " \fIprefix\fR
Plots.
.TP
\fB\-\-format\fR \fBpng\fR|\fBsvg\fR|\fBpdf\fR
Formats.
.TP
\fB\-\-lift\fR \fIK\fR
Lift.
.TP
\fB\-\-field\-unit\fR \fBoe\fR|\fBkoe\fR|\fBt\fR|\fBa/m\fR
Unit.
.SS Output options
.TP
.BR \-o ", " \-\-output " " \fIdir\fR
Output.
.TP
\fB\-\-isotherms\fR
Isotherms.
.TP
\fB\-\-moment\-column\fR \fIname\fR
Column.
.SH EXIT STATUS
.TP
.B \-\-not\-an\-option
A tag outside OPTIONS does not count.
"""


def run_checker(help_text, page_text, help_status=0):
    """Runs the checker on a fake program that prints help_text; returns (status, stderr)."""
    with tempfile.TemporaryDirectory() as folder:
        program = os.path.join(folder, "fake-program")
        with open(os.path.join(folder, "help.txt"), "w") as out:
            out.write(help_text)
        with open(program, "w") as out:
            out.write(f'#!/bin/sh\ncat "{folder}/help.txt"\nexit {help_status}\n')
        os.chmod(program, stat.S_IRWXU)
        page = os.path.join(folder, "fake.1")
        with open(page, "w") as out:
            out.write(page_text)
        result = subprocess.run(
            [sys.executable, os.path.join(SOURCE_DIR, "tools", "check_man_options.py"), program,
             page], capture_output=True, text=True, timeout=60)
        return result.returncode, result.stderr


class CheckManOptions(unittest.TestCase):
    def test_help_names_from_cli11_layout(self):
        # Positionals, usage, headings and the description wrapped under --field-unit are no names.
        self.assertEqual(check_man_options.options_from_help(CLI11_HELP), HELP_NAMES)

    def test_page_names_from_option_tags_only(self):
        # Names in body lines and in tags of other sections do not count; .SS stays inside OPTIONS.
        self.assertEqual(sorted(check_man_options.options_from_page(PAGE)), sorted(HELP_NAMES))

    def test_agreeing_lists_pass(self):
        self.assertEqual(run_checker(CLI11_HELP, PAGE), (0, ""))

    def test_each_kind_of_difference_fails_and_names_the_option(self):
        cases = [
            # (what, help text, page text, message expected)
            ("undocumented option", CLI11_HELP + "  --grid TEXT                 Grid\n", PAGE,
             "--grid is listed by"),
            ("documented option that is gone", CLI11_HELP,
             PAGE.replace(".SH EXIT", ".TP\n\\fB\\-\\-force\\fR\nForce.\n.SH EXIT"),
             "--force is documented but"),
            ("short name missing from the page", CLI11_HELP,
             PAGE.replace(".BR \\-o \", \" \\-\\-output", ".BR \\-\\-output"),
             "-o is listed by"),
            ("help in another layout", "usage: fake [-x]\n", PAGE, "lists no options"),
        ]
        for what, help_text, page_text, message in cases:
            with self.subTest(what):
                status, errors = run_checker(help_text, page_text)
                self.assertEqual(status, 1)
                self.assertIn(message, errors)

    def test_failing_help_is_not_a_pass(self):
        status, errors = run_checker(CLI11_HELP, PAGE, help_status=3)
        self.assertEqual(status, 2)
        self.assertIn("exited with 3", errors)

    def test_project_pages_document_the_programs_options(self):
        # The option lists the programs are built with; once they exist, the CTest tests
        # man_options_quelvar, man_options_quelvar-import and man_options_quelvar-report compare
        # against their --help.
        expected = {
            "quelvar-import.1": ["-o", "--output", "--mass", "--moment-column",
                                 "--temperature-column", "--field-column", "--field-unit",
                                 "--moment-unit", "--direction", "--isotherms", "--demag",
                                 "--shape", "--density", "--fields",
                                 "--grid", "--bins", "--smooth",
                                 "--force", "--heat-capacity", "--hc-temperature-column",
                                 "--hc-column", "--hc-unit", "--molar-mass",
                                 "--heat-capacity-mass", "-h", "--help", "--version"],
            "quelvar-report.1": ["--json", "--csv", "--html", "--compare", "--label",
                                 "--compare-field", "--heat-capacity", "--molar-mass",
                                 "--adiabatic-csv", "--plot",
                                 "--format",
                                 "--lift", "--samples", "--seed", "--mass-error",
                                 "--reuse-samples", "--engine", "--engine-timeout", "-h",
                                 "--help", "--version"],
            "quelvar.1": ["--help", "--version"],
        }
        for page, names in expected.items():
            with self.subTest(page):
                with open(os.path.join(SOURCE_DIR, "man", page), encoding="utf-8") as source:
                    self.assertEqual(check_man_options.options_from_page(source.read()), names)


if __name__ == "__main__":
    unittest.main()
