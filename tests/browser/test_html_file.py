"""The HTML file of `zelk porkchop --html`, opened from disk in headless
Chromium: it draws its contours with nothing from a network, marks the
least-C3 cell and the date-search optimum, reads out the CSV row of the
cell under the pointer, and a click pins the cell with a command line that
prints that cell's report; the page names the ephemeris of its cells and
its command line selects the same one."""
import os
import re
import subprocess

import pytest

import browser_support as bs

GRID = ["--launch", "2005-06-01:2005-09-30:3", "--arrival", "2005-12-01:2006-11-30:5"]


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    d = tmp_path_factory.mktemp("html")
    r = bs.run(["porkchop", bs.EARTH_MARS_2005, *GRID, "--csv", "grid.csv", "--html", "grid.html", "--optimise"],
               cwd=d)
    rows = bs.csv_table((d / "grid.csv").read_text())
    return {"dir": d, "url": (d / "grid.html").as_uri(), "rows": rows, "stdout": r.stdout}


def cell(rows, launch_utc, arrival_utc):
    return next(r for r in rows if r["launch_utc"] == launch_utc and r["arrival_utc"] == arrival_utc)


def test_draws_its_contours_offline_with_both_marks(page, browser):
    browser.get(page["url"])
    bs.wait_drawn(browser)
    # Two contour families, each with lines.
    assert browser.execute_script("return document.querySelectorAll('#zelk-plot .contourlayer .contour').length") == 2
    assert browser.execute_script(
        "return document.querySelectorAll('#zelk-plot .contourlayer .contourlevel path').length") > 20
    # Nothing outside the file: no script or style sheet by address, no
    # request made, no error (a refused request would be one).
    assert browser.execute_script("return document.querySelectorAll('script[src], link[href]').length") == 0
    assert browser.execute_script(
        "return performance.getEntriesByType('resource').filter(e => !/^(data|blob):/.test(e.name)).length") == 0
    assert bs.severe_console_messages(browser) == []

    traces = browser.execute_script(
        "return document.getElementById('zelk-plot').data.filter(t => t.type === 'scatter' && t.mode === 'markers')"
        ".map(t => [t.name, t.x, t.y]);")
    marks = {name.split(":")[0]: (x, y) for name, x, y in traces if x}
    # The least-C3 cell, found in the CSV table.
    best = min((r for r in page["rows"] if r["launch_c3_km2s2"]), key=lambda r: float(r["launch_c3_km2s2"]))
    ms = lambda jd: (float(jd) - bs.JD_UNIX) * 86400000
    assert marks["Least launch C3"] == ([ms(best["launch_jd"])], [ms(best["arrival_jd"])])
    # The optimum the command printed.
    m = re.search(r"Date search optimum .*launch \S+ \(JD ([\d.]+)\), arrival \S+ \(JD ([\d.]+)\)", page["stdout"])
    assert marks["Date search optimum"] == ([ms(m.group(1))], [ms(m.group(2))])


def test_hover_reads_out_the_csv_row_and_a_click_pins_it(page, browser, tmp_path):
    browser.get(page["url"])
    bs.wait_drawn(browser)
    best = min((r for r in page["rows"] if r["launch_c3_km2s2"]), key=lambda r: float(r["launch_c3_km2s2"]))
    for row in (cell(page["rows"], "2005-07-04T00:00:00", "2006-02-04T00:00:00"), best):
        bs.point_at(browser, float(row["launch_jd"]), float(row["arrival_jd"]))
        bs.wait_for(lambda: bs.table_column(browser, "hover")["arrival_utc"] == row["arrival_utc"], 10,
                    f"the read-out of {row['launch_utc']}, {row['arrival_utc']}: {bs.table_column(browser, 'hover')}")
        assert bs.table_column(browser, "hover") == row

    row = cell(page["rows"], "2005-07-04T00:00:00", "2006-02-04T00:00:00")
    bs.point_at(browser, float(row["launch_jd"]), float(row["arrival_jd"]), click=True)
    bs.wait_for(lambda: bs.table_column(browser, "pinned")["launch_utc"] == row["launch_utc"], 10, "the pin")
    assert bs.table_column(browser, "pinned") == row
    command = bs.text_of(browser, "zelk-command")
    assert command == ("echo '&INPUTS IP=3,4, LDATE=7,4,2005,0,0,0, ADATE=2,4,2006,0,0,0, NREV=0, IOPT=4 &END' "
                       f"> cell.dat && {bs.PROGRAM} --batch --type {row['transfer_type']} cell.dat")

    # The command prints the full report of that very transfer.
    report = bs.run_command_line(command, str(tmp_path))
    value = lambda title: float(re.search(re.escape(title) + r"[^\n]*\n\s*(\S+)", report).group(1).replace("D", "e"))
    assert value("Launch energy") == pytest.approx(float(row["launch_c3_km2s2"]), rel=1e-13)
    assert value("Arrival V-infinity magnitude") == pytest.approx(float(row["arrival_vinf_kms"]), rel=1e-13)
    assert value("Right ascension of launch asymptote") == pytest.approx(float(row["launch_rla_b1950_deg"]),
                                                                         rel=1e-13)


def test_zoom_and_pan(page, browser):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By

    browser.get(page["url"])
    bs.wait_drawn(browser)
    x_range = lambda: browser.execute_script("return document.getElementById('zelk-plot')._fullLayout.xaxis.range"
                                             ".map(v => new Date(v).getTime());")
    whole = x_range()
    area = browser.find_element(By.CSS_SELECTOR, "#zelk-plot .nsewdrag")
    ActionChains(browser).move_to_element_with_offset(area, -150, -100).click_and_hold().move_by_offset(
        120, 90).move_by_offset(30, 10).release().perform()
    zoomed = bs.wait_for(lambda: (lambda r: r if r[1] - r[0] < 0.6 * (whole[1] - whole[0]) else None)(x_range()),
                         10, "the zoom")
    browser.find_element(By.CSS_SELECTOR, '#zelk-plot .modebar-btn[data-val="pan"]').click()
    ActionChains(browser).move_to_element(area).click_and_hold().move_by_offset(-80, 0).move_by_offset(
        -20, 0).release().perform()
    panned = bs.wait_for(lambda: (lambda r: r if r[0] > zoomed[0] else None)(x_range()), 10, "the pan")
    assert panned[1] - panned[0] == pytest.approx(zoomed[1] - zoomed[0], rel=1e-6)


def test_layers_and_infeasible_cells(page, browser):
    """The page's room for an atlas: a document of two layers gets a layer
    selector whose choice the read-out follows, and a layer's infeasible
    cells are shaded."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    browser.get(page["url"])
    bs.wait_drawn(browser)
    assert not browser.find_element(By.ID, "zelk-layer").is_displayed()  # one layer: no choice
    browser.execute_script("""
        const root = document.getElementById('zelk-porkchop');
        delete root.dataset.ready;
        ZelkPorkchop.readDocument(document.getElementById('zelk-grid').textContent).then((doc) => {
            const second = structuredClone(doc.layers[0]);
            second.name = 'twice the speeds';
            second.nrev = 1;
            for (const c of ['launch_vinf_kms', 'arrival_vinf_kms'])
                second.cells[c] = second.cells[c].map(v => 2 * v);
            second.infeasible = Int8Array.from(second.cells.launch_vinf_kms, (v, k) => k % 2);
            doc.layers.push(second);
            window.zelkPage = ZelkPorkchop.show(root, doc, {});
        });
    """)
    bs.wait_drawn(browser)
    row = cell(page["rows"], "2005-07-04T00:00:00", "2006-02-04T00:00:00")
    bs.point_at(browser, float(row["launch_jd"]), float(row["arrival_jd"]), click=True)
    bs.wait_for(lambda: bs.table_column(browser, "pinned")["launch_vinf_kms"] == row["launch_vinf_kms"], 10, "the pin")
    Select(browser.find_element(By.ID, "zelk-layer")).select_by_visible_text("twice the speeds")
    doubled = bs.wait_for(lambda: (lambda v: v if v != row["launch_vinf_kms"] else None)(
        bs.table_column(browser, "pinned")["launch_vinf_kms"]), 10, "the second layer")
    assert float(doubled) == 2 * float(row["launch_vinf_kms"])
    assert "NREV=1" in bs.text_of(browser, "zelk-command")
    assert browser.execute_script(
        "return document.getElementById('zelk-plot').data.filter(t => t.zelkInfeasible).length") == 1
    assert browser.execute_script("return document.querySelectorAll('#zelk-plot .heatmaplayer image').length") == 2  # the shading and the pointer's transparent grid


def test_a_page_of_another_ephemeris_names_it_and_its_command_selects_it(browser, tmp_path):
    bs.run(["porkchop", bs.EARTH_MARS_2005, *GRID, "--ephemeris", "erfa", "--exact", "--csv", "grid.csv", "--html",
            "grid.html"], cwd=tmp_path)
    rows = bs.csv_table((tmp_path / "grid.csv").read_text())
    browser.get((tmp_path / "grid.html").as_uri())
    bs.wait_drawn(browser)
    shown = bs.text_of(browser, "zelk-ephemeris")
    assert shown.startswith("Ephemeris: ERFA ") and "Coverage 0999-12-24 to 3000-01-08 (TDB)." in shown
    assert "Frame: J2000 mean equator and equinox, rotated into the J2000 ecliptic and equinox." in shown
    # The dates stay UTC; the ephemeris is read at their TDB instants.
    assert "dates UTC, read at TDB" not in shown and "(--exact)" in shown
    assert "Dates as UTC; the ephemeris is read at TDB = UTC + (TAI-UTC) + 32.184 s + (TDB-TT)" in shown
    titles = browser.execute_script("const l = document.getElementById('zelk-plot')._fullLayout;"
                                    "return [l.xaxis.title.text, l.yaxis.title.text];")
    assert titles == ["Launch date (UTC)", "Arrival date (UTC)"]

    row = cell(rows, "2005-07-04T00:00:00", "2006-02-04T00:00:00")
    bs.point_at(browser, float(row["launch_jd"]), float(row["arrival_jd"]), click=True)
    bs.wait_for(lambda: bs.table_column(browser, "pinned")["launch_utc"] == row["launch_utc"], 10, "the pin")
    assert bs.table_column(browser, "pinned") == row
    command = bs.text_of(browser, "zelk-command")
    assert command.endswith(f"> cell.dat && {bs.PROGRAM} --batch --ephemeris erfa --type {row['transfer_type']} cell.dat")
    report = bs.run_command_line(command, str(tmp_path))
    assert "\n Ephemeris: ERFA " in report
    value = lambda title: float(re.search(re.escape(title) + r"[^\n]*\n\s*(\S+)", report).group(1).replace("D", "e"))
    assert value("Launch energy") == pytest.approx(float(row["launch_c3_km2s2"]), rel=1e-13)
    assert value("Arrival V-infinity magnitude") == pytest.approx(float(row["arrival_vinf_kms"]), rel=1e-13)


def test_a_kernel_path_in_the_command_line_reaches_zelk_as_it_is(page, browser, tmp_path):
    """The shell gives zelk the kernel's path unchanged, whatever it holds
    (a stand-in zelk prints the words it gets)."""
    browser.get(page["url"])
    bs.wait_drawn(browser)
    (tmp_path / "bin").mkdir()
    stand_in = tmp_path / "bin" / "zelk"
    stand_in.write_text("#!/bin/sh\nprintf '%s\\n' \"$@\"\n")
    stand_in.chmod(0o755)
    env = dict(os.environ, PATH=f"{tmp_path / 'bin'}{os.pathsep}{os.environ['PATH']}")
    for path in ("/data/de440s.bsp", "/data/my kernels/de 440.bsp", "/data/it's/de440.bsp",
                 "/data/$HOME/`x`;rm -rf q/\\k.bsp", "/data/a\nb.bsp"):
        command = browser.execute_script("""
            const doc = JSON.parse(document.getElementById('zelk-grid').textContent);
            doc.ephemeris.option = arguments[0];
            doc.program = 'zelk';  // the stand-in
            return ZelkPorkchop.commandLine(doc, doc.layers[0],
                {launch_utc: '2005-07-04T00:00:00', arrival_utc: '2006-02-04T00:00:00', transfer_type: '1'}, 4);
        """, path)
        r = subprocess.run(["sh", "-c", command], cwd=tmp_path, env=env, capture_output=True, text=True, timeout=10)
        assert r.returncode == 0, r.stderr
        assert r.stdout == "".join(w + "\n" for w in ["--batch", "--ephemeris", path, "--type", "1", "cell.dat"])


# An Earth-to-Venus atlas of 0 and 1 revolutions with a C3 cap and a DLA
# band: all three layers have cells of their own in the envelope, most cells
# are infeasible and some lie on the 180-degree ridge.
ATLAS = ["--revs", "1", "--launch", "2005-09-01:2005-12-31:6", "--arrival", "2006-02-01:2007-06-30:9", "--max-c3",
         "25", "--dla", "-30:30"]
LAYERS = ["0:0 (0 revolutions)", "1:1 (1 revolution, branch 1)", "1:2 (1 revolution, branch 2)"]


@pytest.fixture(scope="module")
def atlas(tmp_path_factory):
    d = tmp_path_factory.mktemp("atlas")
    bs.run(["porkchop", bs.EARTH_VENUS_2005, *ATLAS, "--csv", "atlas.csv", "--period", "period.csv", "--html",
            "atlas.html"], cwd=d)
    rows = {}
    for r in bs.csv_table((d / "atlas.csv").read_text()):
        rows.setdefault((r["launch_utc"], r["arrival_utc"]), {})[f"{r['revs']}:{r['branch']}"] = r
    return {"url": (d / "atlas.html").as_uri(), "rows": rows,
            "period": bs.csv_table((d / "period.csv").read_text())}


def envelope_row(layers):
    """The row the envelope draws: feasible rows first, then the least launch
    C3, the first layer on a tie (layers in table order)."""
    solved = [r for r in layers.values() if r["transfer_type"]]
    return min(solved, key=lambda r: (r["feasible"] != "1", float(r["launch_c3_km2s2"]))) if solved else None


def hover_reads(driver, row):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By

    # Off the plot first: a pointer already on the cell sends no new hover.
    ActionChains(driver).move_to_element(driver.find_element(By.ID, "zelk-cells")).perform()
    bs.wait_for(lambda: bs.table_column(driver, "hover")["launch_utc"] == "", 10, "the read-out to clear")
    bs.point_at(driver, float(row["launch_jd"]), float(row["arrival_jd"]))
    bs.wait_for(lambda: (lambda c: c["launch_utc"] == row["launch_utc"] and c["arrival_utc"] == row["arrival_utc"])(
        bs.table_column(driver, "hover")), 10, f"the read-out of {row['launch_utc']}, {row['arrival_utc']}")
    return bs.table_column(driver, "hover")


def test_an_atlas_page_draws_its_layers_and_reads_out_their_rows(atlas, browser, tmp_path):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    browser.get(atlas["url"])
    bs.wait_drawn(browser)
    assert bs.severe_console_messages(browser) == []
    # The envelope first, then every layer.
    options = [o.text for o in Select(browser.find_element(By.ID, "zelk-layer")).options]
    assert options == ["Best layer by least launch C3", *LAYERS]
    plot = "document.getElementById('zelk-plot')"
    assert browser.execute_script(f"return {plot}.querySelectorAll('.contourlayer .contourlevel path').length") > 20
    kinds = browser.execute_script(
        f"return {plot}.data.map(t => t.zelkInfeasible ? 'infeasible' : t.zelkRidge ? 'ridge' : "
        "t.zelkBoundary ? 'boundary' : '').filter(x => x);")
    assert sorted(kinds) == ["boundary", "infeasible", "ridge"]
    assert browser.execute_script(f"return {plot}.querySelectorAll('.heatmaplayer image').length") == 4  # the C3 fill, two shadings, the pointer's grid
    labels = set(browser.execute_script(f"return {plot}._fullLayout.annotations.map(a => a.text);"))
    assert {"0 rev", "1 rev B1", "1 rev B2"} <= labels

    # The envelope's cells: a row of each layer, one on the ridge, one
    # infeasible in every layer; each read-out is its row of the table.
    cells = atlas["rows"]
    env = {key: envelope_row(layers) for key, layers in cells.items()}
    picks = [next(r for r in env.values() if r and f"{r['revs']}:{r['branch']}" == name and r["near_180"] == "0")
             for name in ("0:0", "1:1", "1:2")]
    picks.append(next(r for r in env.values() if r and r["near_180"] == "1"))
    picks.append(next(r for r in env.values() if r and r["feasible"] == "0" and r["near_180"] == "0"))
    for row in picks:
        assert hover_reads(browser, row) == row

    # The launch period on the page is the period table's.
    feasible = [r for r in atlas["period"] if r["transfer_type"]]
    assert bs.text_of(browser, "zelk-period") == ("Launch period (least launch C3): first feasible launch "
                                                  f"{feasible[0]['launch_utc']}, last {feasible[-1]['launch_utc']}")

    # One layer alone: its own row of a cell, pinned with the command line
    # of its NREV (-1 for branch 1, +1 for branch 2), which prints the report
    # of that very transfer.
    report_value = lambda report, title: float(
        re.search(re.escape(title) + r"[^\n]*\n\s*(\S+)", report).group(1).replace("D", "e"))
    key = next(k for k, layers in cells.items()
               if all(layers.get(n, {}).get("transfer_type") and layers[n]["near_180"] == "0" for n in ("1:1", "1:2")))
    for name, nrev in ((LAYERS[1], -1), (LAYERS[2], 1)):
        bs.select_layer(browser, name)
        row = cells[key][name[:3]]
        assert hover_reads(browser, row) == row
        bs.point_at(browser, float(row["launch_jd"]), float(row["arrival_jd"]), click=True)
        bs.wait_for(lambda: bs.table_column(browser, "pinned") == row, 10, f"the pin in {name}")
        command = bs.text_of(browser, "zelk-command")
        assert f"NREV={nrev}, IOPT=4 &END' > cell.dat && {bs.PROGRAM} --batch --type {row['transfer_type']} cell.dat" in command
        report = bs.run_command_line(command, str(tmp_path))
        assert report_value(report, "Launch energy") == pytest.approx(float(row["launch_c3_km2s2"]), rel=1e-9)
        assert report_value(report, "Arrival V-infinity magnitude") == pytest.approx(float(row["arrival_vinf_kms"]),
                                                                                   rel=1e-9)

    # Where NREV = +1 flies the other solution, the page says so and gives no
    # command line (the page of such a cell, made from the same document).
    browser.execute_script("""
        const root = document.getElementById('zelk-porkchop');
        delete root.dataset.ready;
        const [launch, arrival] = arguments;
        ZelkPorkchop.readDocument(document.getElementById('zelk-grid').textContent).then((doc) => {
            const k = doc.launch.utc.indexOf(launch) * doc.arrival.utc.length + doc.arrival.utc.indexOf(arrival);
            doc.layers[2].reach[k] = 0;
            doc.shown = 2;
            ZelkPorkchop.show(root, doc, {});
        });
    """, *key)
    bs.wait_drawn(browser)
    row = cells[key]["1:2"]
    bs.point_at(browser, float(row["launch_jd"]), float(row["arrival_jd"]), click=True)
    bs.wait_for(lambda: bs.table_column(browser, "pinned") == row, 10, "the pin")
    assert bs.text_of(browser, "zelk-command") == ""
    assert "A data file with NREV = 1 evaluates the other solution of 1 revolution (branch 1) at these dates" in \
        bs.text_of(browser, "zelk-pin-note")
