"""quelvar from Python: the three programs run from a notebook or a script, their results as
Python objects.

    import quelvar
    run = quelvar.import_exports(["sweeps.dat"], "run1", mass="12.5mg")
    quelvar.run(run.folder)
    report = quelvar.report(run.table)
    report.json["fields"][0]["peak"]      # exactly the dict of quelvar-report --json
    report                                # in Jupyter: the report's HTML page
    quelvar.table(run.table).values       # -dS_M, values[i][j] at temperature i and field j

Standard library only; numpy and pandas are used when they are there. The programs are found
beside the package's install (PREFIX/bin when the package is in PREFIX's Python folder), then on
PATH. A program that refuses its input raises QuelvarError with its message and exit status.
"""

import json
import os
import shutil
import subprocess
import tempfile

__all__ = ["QuelvarError", "Run", "Report", "Table", "import_exports", "run", "report", "compare",
           "table", "program_path"]

try:  # written by the install: where the programs are, from the package's folder
    from ._installed import PROGRAMS_FROM_PACKAGE as _PROGRAMS_FROM_PACKAGE
except ImportError:  # the checkout: the programs are on PATH
    _PROGRAMS_FROM_PACKAGE = None


class QuelvarError(Exception):
    """A program refused its input, or could not be run: its message, exit status and name."""

    def __init__(self, message, status=None, program=None):
        super().__init__(message)
        self.message = message
        self.status = status  # the exit status; None when no program ran
        self.program = program

    @property
    def returncode(self):
        """The exit status under subprocess's name for it."""
        return self.status


def program_path(name):
    """The path of program `name` (quelvar, quelvar-import, quelvar-report): beside the package's
    install first, then on PATH; QuelvarError when it is in neither."""
    if _PROGRAMS_FROM_PACKAGE is not None:
        here = os.path.dirname(os.path.abspath(__file__))
        beside = os.path.normpath(os.path.join(here, _PROGRAMS_FROM_PACKAGE, name))
        if os.path.isfile(beside) and os.access(beside, os.X_OK):
            return beside
    found = shutil.which(name)
    if found is None:
        raise QuelvarError("%s is not installed beside the quelvar package nor on PATH" % name,
                           program=name)
    return found


def _run_program(name, arguments, cwd=None):
    """Runs a program; its standard output, or QuelvarError with its message and status."""
    command = [program_path(name)] + [str(argument) for argument in arguments]
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        message = done.stderr.decode("utf-8", "replace").strip()
        raise QuelvarError(message or "%s ended with exit status %d" % (name, done.returncode),
                           done.returncode, name)
    return done.stdout.decode("utf-8", "replace")


def _options(options):
    """Keyword options as the command line's: heat_capacity="cp.dat" is --heat-capacity cp.dat,
    isotherms=True is --isotherms (False and None leave an option out), a list repeats it."""
    arguments = []
    for key, value in options.items():
        flag = "--" + key.replace("_", "-")
        if value is None or value is False:
            continue
        if value is True:
            arguments.append(flag)
        elif isinstance(value, (list, tuple)):
            for item in value:
                arguments += [flag, item]
        else:
            arguments += [flag, value]
    return arguments


class Run:
    """A run folder: where quelvar-import wrote it and quelvar runs; `table` is its result table
    (there once quelvar has run), `log` what the last program printed."""

    def __init__(self, folder, log=""):
        self.folder = os.fspath(folder)
        self.table = os.path.join(self.folder, "Quelvar.dat")
        self.log = log

    def __repr__(self):
        return "quelvar.Run(%r)" % self.folder


def import_exports(files, output, **options):
    """quelvar-import FILES -o OUTPUT with the command line's options as keywords (mass="12.5mg",
    heat_capacity="cp.dat", isotherms=True, force=True, ...); the run folder it made."""
    if isinstance(files, (str, os.PathLike)):
        files = [files]
    log = _run_program("quelvar-import", [os.fspath(f) for f in files] + ["-o", output] +
                       _options(options))
    return Run(output, log)


def run(folder):
    """quelvar in FOLDER (a run folder that quelvar-import made); its console log is in `log`
    and in FOLDER/quelvar.log, its table in FOLDER/Quelvar.dat."""
    folder = os.fspath(folder.folder if isinstance(folder, Run) else folder)
    log = _run_program("quelvar", [], cwd=folder)
    with open(os.path.join(folder, "quelvar.log"), "w", encoding="utf-8") as out:
        out.write(log)
    return Run(folder, log)


class Report:
    """A report (or a comparison): `json`, the dict of --json; `html`, the self-contained page of
    --html, which Jupyter shows; `summary`, the text the program prints."""

    def __init__(self, json_data, html, arguments):
        self.json = json_data
        self.html = html
        self._arguments = arguments

    @property
    def summary(self):
        return _run_program("quelvar-report", self._arguments)

    def _repr_html_(self):
        return self.html

    def __repr__(self):
        return "quelvar.Report(%s)" % " ".join(str(a) for a in self._arguments)


def _report(arguments):
    with tempfile.TemporaryDirectory(prefix="quelvar-") as scratch:
        json_path = os.path.join(scratch, "report.json")
        html_path = os.path.join(scratch, "report.html")
        _run_program("quelvar-report", arguments + ["--json", json_path, "--html", html_path])
        with open(json_path, encoding="utf-8") as text:
            json_data = json.load(text)
        with open(html_path, encoding="utf-8") as text:
            html = text.read()
    return Report(json_data, html, arguments)


def report(table="Quelvar.dat", **options):
    """quelvar-report TABLE with the command line's options as keywords (samples=20, seed=3,
    lift=[3, 10], plot="figures/run1", heat_capacity="cp.dat", ...)."""
    if isinstance(table, Run):
        table = table.table
    return _report([os.fspath(table)] + _options(options))


def compare(tables, labels=None, **options):
    """quelvar-report --compare TABLES [--label NAME]...; labels, one per table, default to the run
    folders' names."""
    paths = [t.table if isinstance(t, Run) else os.fspath(t) for t in tables]
    arguments = ["--compare"] + paths
    for label in labels or []:
        arguments += ["--label", label]
    return _report(arguments + _options(options))


class Table:
    """A result table: `fields` (T), `temperatures` (K) and `values` (J kg^-1 K^-1), values[i][j]
    at temperature i and field j; numpy arrays when numpy is there, else lists."""

    def __init__(self, temperatures, fields, values):
        try:
            import numpy
        except ImportError:
            numpy = None
        if numpy is not None:
            temperatures, fields, values = (numpy.array(temperatures), numpy.array(fields),
                                            numpy.array(values))
        self.temperatures = temperatures
        self.fields = fields
        self.values = values

    @property
    def shape(self):
        return (len(self.temperatures), len(self.fields))

    def to_pandas(self):
        """A pandas DataFrame: one row per temperature (index "T (K)"), one column per field."""
        import pandas
        frame = pandas.DataFrame([list(row) for row in self.values],
                                 index=pandas.Index(list(self.temperatures), name="T (K)"),
                                 columns=list(self.fields))
        frame.columns.name = "B (T)"
        return frame


def table(path="Quelvar.dat"):
    """The result table at PATH (a run folder's Quelvar.dat, or any table laid out the same way:
    a header "T/B" and the fields, then a temperature and one value per field on each line)."""
    if isinstance(path, Run):
        path = path.table
    path = os.fspath(path)
    try:
        with open(path, encoding="latin-1") as text:
            lines = [(number, line.split())
                     for number, line in enumerate(text.read().splitlines(), start=1)
                     if line.strip()]
    except OSError as error:
        raise QuelvarError("%s: cannot read the table: %s" % (path, error.strerror)) from None
    if not lines or lines[0][1][0] != "T/B" or len(lines[0][1]) < 2:
        raise QuelvarError("%s: the header must be T/B and the fields" % path)
    try:
        fields = [float(f) for f in lines[0][1][1:]]
        temperatures, values = [], []
        for number, line in lines[1:]:
            if len(line) != len(fields) + 1:
                raise QuelvarError("%s:%d: %d values for %d fields" %
                                   (path, number, len(line) - 1, len(fields)))
            temperatures.append(float(line[0]))
            values.append([float(v) for v in line[1:]])
    except ValueError as error:
        raise QuelvarError("%s: not a number: %s" % (path, error)) from None
    return Table(temperatures, fields, values)
