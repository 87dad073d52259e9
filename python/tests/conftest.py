"""Shared helpers: the zelk program the module is compared with, the shipped
examples, and data files written for a case."""
import csv
import io
import json
import os
import pathlib
import subprocess
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("ZELK_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE_DIR / "examples"
ZELK = os.path.abspath(os.environ.get("ZELK_BINARY", SOURCE_DIR / "build" / "zelk"))


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    # Every test must run on the machines of this project: a skip is a failure.
    outcome = yield
    report = outcome.get_result()
    if report.skipped:
        report.outcome = "failed"
        report.longrepr = f"skipped ({report.longrepr}): every test must run here"


def run_cli(args, cwd=None, stdin=""):
    """The program's exit status, standard output and standard error."""
    p = subprocess.run([ZELK, *map(str, args)], cwd=cwd, input=stdin, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def cli_json(args, cwd=None):
    """The --json document of a run of the program."""
    status, out, err = run_cli(["--json", "-", *args], cwd=cwd)
    assert status == 0, err
    return json.loads(out)


def cli_csv(args, cwd=None):
    """The rows of `zelk porkchop ... --csv -` as dicts of strings."""
    status, out, err = run_cli(["porkchop", *args, "--csv", "-"], cwd=cwd)
    assert status == 0, err
    return list(csv.DictReader(io.StringIO(out)))


def data_file(directory, ip, ldate, adate, nrev, iopt):
    """A data file for one case; dates as (month, day, year, h, m, s)."""
    path = pathlib.Path(directory) / f"case_{ip[0]}_{ip[1]}_{iopt}.dat"
    fields = lambda v: ",".join(str(x) for x in v)
    path.write_text(
        f"A case written by the Python tests.\n&INPUTS IP={fields(ip)}, LDATE={fields(ldate)}, "
        f"ADATE={fields(adate)}, NREV={nrev}, IOPT={iopt} &END\n"
    )
    return path


def python_in_subprocess(code, cwd):
    """Runs code in a new interpreter (the constants are applied once per
    process), with zelk importable; returns its standard output."""
    import zelk

    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(os.path.abspath(zelk.__file__)),
                                                      os.environ.get("PYTHONPATH", "")]))
    p = subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env, capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    return p.stdout
