"""The Python package as a notebook uses it: from the checkout (PYTHONPATH=python, the programs on
PATH) and installed to a prefix, where it finds that prefix's programs with nothing on PATH.

CTest runs it with QUELVAR_SOURCE_DIR, QUELVAR_BUILD_DIR (the programs) and CMAKE_COMMAND set."""

import json
import os
import subprocess
import sys

import pytest

import quelvar

SOURCE = os.environ["QUELVAR_SOURCE_DIR"]
BUILD = os.environ["QUELVAR_BUILD_DIR"]
EXPORTS = os.path.join(SOURCE, "examples", "export")


def command_line(*arguments, cwd=None):
    """A program of the build run as a user runs it; its standard output."""
    done = subprocess.run([os.path.join(BUILD, arguments[0])] + list(arguments[1:]), cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return done.stdout.decode()


def without_date(page):
    """The page less its one line that changes by the minute."""
    return "\n".join(line for line in page.splitlines() if not line.startswith("<p class=\"note\">Made by"))


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    """The bundled export with its heat capacity, imported and run through the package."""
    folder = tmp_path_factory.mktemp("demo") / "run"
    made = quelvar.import_exports([os.path.join(EXPORTS, "ferromagnet_sweeps.dat")], folder,
                                  heat_capacity=os.path.join(EXPORTS, "ferromagnet_heat_capacity.dat"))
    assert "ferromagnet_sweeps.dat" in made.log
    ran = quelvar.run(made)
    assert os.path.isfile(ran.table)
    assert "Quelvar" in ran.log or ran.log
    return ran


def test_report_json_is_the_command_lines_and_its_html_the_page(demo, tmp_path):
    report = quelvar.report(demo.table, lift=[3, 10])
    expected = json.loads(command_line("quelvar-report", demo.table, "--lift", "3", "--lift", "10",
                                       "--json", "-"))
    assert report.json == expected
    page = report._repr_html_()
    assert page.startswith("<!DOCTYPE html>")
    cli_page = command_line("quelvar-report", demo.table, "--lift", "3", "--lift", "10",
                            "--html", "-")
    assert without_date(page) == without_date(cli_page)
    assert page.count("<svg ") == 7
    assert report.summary == command_line("quelvar-report", demo.table, "--lift", "3", "--lift", "10")


def test_table_has_the_tables_shape_and_values(demo):
    result = quelvar.table(demo.table)
    report = quelvar.report(demo.table).json
    assert result.shape == (len(report["exponent"]["temperatures"]), len(report["fields"]))
    # The peak of each field is the largest value of its column (no noise shows on this table).
    for j, field in enumerate(report["fields"]):
        column = [row[j] for row in result.values]
        assert max(column) == pytest.approx(field["peak"], abs=1e-5)
        assert result.fields[j] == pytest.approx(field["field"])
    try:
        import numpy
    except ImportError:
        assert isinstance(result.values, list)
    else:
        assert isinstance(result.values, numpy.ndarray)
    try:
        import pandas  # noqa: F401
    except ImportError:
        pass
    else:
        frame = result.to_pandas()
        assert frame.shape == result.shape


def test_compare_labels_its_samples(demo):
    compared = quelvar.compare([demo.table, demo.table], labels=["a", "b"])
    assert [sample["label"] for sample in compared.json["samples"]] == ["a", "b"]
    assert "<h2>a</h2>" in compared.html


@pytest.mark.parametrize("call, status, program", [
    (lambda folder: quelvar.table(folder / "missing" / "Quelvar.dat"), None, None),
    (lambda folder: quelvar.report(folder / "missing" / "Quelvar.dat"), 1, "quelvar-report"),
    (lambda folder: quelvar.report(folder / "t.dat", samples=1), 2, "quelvar-report"),
    (lambda folder: quelvar.import_exports([folder / "none.dat"], folder / "out"), 1, "quelvar-import"),
    (lambda folder: quelvar.run(folder), None, "quelvar"),
])
def test_a_refused_input_raises_with_the_programs_message(tmp_path, call, status, program):
    with pytest.raises(quelvar.QuelvarError) as raised:
        call(tmp_path)
    assert raised.value.program == program
    if status is not None:
        assert raised.value.status == status == raised.value.returncode
    assert raised.value.message


def test_installed_package_finds_its_prefixs_programs_with_nothing_on_path(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["CMAKE_COMMAND"], "--install", BUILD, "--prefix", str(prefix)],
                   check=True, stdout=subprocess.PIPE)
    folders = [p for p in prefix.glob("lib/python3*/dist-packages") if (p / "quelvar").is_dir()]
    assert len(folders) == 1, list(prefix.rglob("quelvar"))
    script = (
        "import quelvar, sys\n"
        "print(quelvar.__file__)\n"
        "print(quelvar.program_path('quelvar-report'))\n"
        "print(quelvar.report(sys.argv[1]).json['fields'][0]['field'])\n")
    table = os.path.join(SOURCE, "examples", "mean_field", "exact.dat")
    done = subprocess.run([sys.executable, "-c", script, table], cwd=str(tmp_path),
                          env={"PATH": str(tmp_path / "nothing"), "PYTHONPATH": str(folders[0])},
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert done.returncode == 0, done.stderr.decode()
    package, program, field = done.stdout.decode().splitlines()
    assert package.startswith(str(folders[0]))
    assert program == str(prefix / "bin" / "quelvar-report")
    assert float(field) == 1.0
