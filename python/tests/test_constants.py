"""Constants files: the working directory's j2000data as the program reads
it, and zelk.load_constants for a file anywhere. The constants are applied
once per process, so each case runs in a new interpreter."""
import json

import pytest

from conftest import EXAMPLES, cli_csv, cli_json, python_in_subprocess, run_cli

NEW_BODY = EXAMPLES / "new_body"
BAD = " plgm(3) = 398600.4418,\n plgx(4) = 42828.37 ;\n"


def without_file(doc):
    doc = dict(doc, input=dict(doc["input"]))
    del doc["input"]["file"]
    return doc


def test_a_body_of_a_constants_file_loaded_from_anywhere(tmp_path):
    out = python_in_subprocess(
        f"""
import json, zelk
zelk.load_constants({str(NEW_BODY / "j2000data")!r})
doc = zelk.search("earth", "Asteroid", "2027-01-01", "2028-01-01", objective="total")
p = zelk.porkchop(3, "asteroid", ("2027-01-01", "2027-03-01", 15), ("2027-10-01", "2028-02-01", 20))
print(json.dumps({{"doc": doc, "c3": p.c3.tolist(), "type": p.type.tolist(),
                  "r": zelk.planet_state("asteroid", 2461406.5)[0].tolist()}}))
""",
        cwd=tmp_path,
    )
    got = json.loads(out)  # nothing else on standard output: the file's echo is not printed
    assert without_file(got["doc"]) == without_file(cli_json(["earth_asteroid.dat"], cwd=NEW_BODY))
    rows = cli_csv(["earth_asteroid.dat", "--launch", "2027-01-01:2027-03-01:15", "--arrival", "2027-10-01:2028-02-01:20"],
                   cwd=NEW_BODY)
    cells = [(c3, t) for c3_row, t_row in zip(got["c3"], got["type"]) for c3, t in zip(c3_row, t_row)]
    assert [(float(r["launch_c3_km2s2"]), int(r["transfer_type"])) for r in rows] == cells
    # 2.77 au from the Sun.
    assert sum(x * x for x in got["r"]) ** 0.5 == pytest.approx(4.14e8, rel=0.1)


def test_the_working_directorys_file_applies_as_in_the_program():
    out = python_in_subprocess("import json, zelk; print(json.dumps(zelk.run('earth_asteroid.dat')))", cwd=NEW_BODY)
    assert json.loads(out) == cli_json(["earth_asteroid.dat"], cwd=NEW_BODY)


def test_load_constants_comes_before_the_first_computation(tmp_path):
    # A file that cannot be read applies nothing, so the next call may
    # still load one; once the constants are in use they stay.
    (tmp_path / "bad").write_text(BAD)
    out = python_in_subprocess(
        f"""
import zelk
for path in ("missing/j2000data", {str(NEW_BODY)!r}, "bad", {str(NEW_BODY / "j2000data")!r}):
    try:
        zelk.load_constants(path)
        print("loaded", zelk.planet_state("asteroid", 2461406.5)[0][0] != 0)
    except (ValueError, zelk.Error) as e:
        print(type(e).__name__, e)
""",
        cwd=tmp_path,
    )
    assert out.splitlines() == [
        "ValueError cannot read constants file 'missing/j2000data': no such file",
        f"Error  Rdnam: cannot open alternate read file {NEW_BODY}: it is a directory, not a regular file",
        "Error PLGX  is not in NAMELIST plconn",
        "loaded True",
    ]
    late = python_in_subprocess(
        f"""
import zelk
zelk.planet_state(3, 2451545.0)
try:
    zelk.load_constants({str(NEW_BODY / "j2000data")!r})
except zelk.Error as e:
    print(e)
""",
        cwd=tmp_path,
    )
    assert late == "the constants are already in use: load_constants must come before the first computation\n"


def test_a_faulty_constants_file_is_zelk_error_with_the_programs_message(tmp_path):
    (tmp_path / "j2000data").write_text(BAD)
    status, _, err = run_cli(["--batch", EXAMPLES / "earth_mars_1996.dat"], cwd=tmp_path)
    assert status == 1
    program = err.strip("\n")
    for call in (f"zelk.run({str(EXAMPLES / 'earth_mars_1996.dat')!r})", "zelk.load_constants('j2000data')",
                 "zelk.porkchop(3, 4, ('2005-06-01', '2005-06-02'), ('2006-01-01', '2006-01-02'))"):
        out = python_in_subprocess(
            f"import zelk\ntry:\n    {call}\nexcept zelk.Error as e:\n    print(e.args[0])\n", cwd=tmp_path
        )
        assert out.strip("\n") == program
