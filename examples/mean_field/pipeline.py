"""Running the three programs from a measurement script, and reading the table they make.

The model's measurement scripts (under bench/ and examples/) import this beside model.py, so that
each runs a program and reads a Quelvar.dat the same way.
"""
import subprocess
import sys


def run(arguments, folder):
    """Runs a program in `folder`; its standard output. Ends the script, with the program's
    messages, when it fails."""
    done = subprocess.run(arguments, cwd=folder, capture_output=True, text=True, errors="replace")
    if done.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(str(a) for a in arguments), done.returncode,
                                            done.stdout, done.stderr))
    return done.stdout


def read_table(path):
    """A Quelvar.dat: its fields (the header's columns after the temperature) and its rows, each
    [T, -dS at each field]."""
    with open(path) as text:
        lines = [line.split() for line in text if line.strip()]
    fields = [float(value) for value in lines[0][1:]]
    rows = [[float(value) for value in line] for line in lines[1:]]
    return fields, rows
