"""The page of `zelk serve` in headless Chromium: a grid submitted from the
form draws; a click on a cell shows the report that `zelk --batch` prints
for the command line the page gives, and the JSON document of `--json`,
also under the ephemeris the server was started with; a grid over the
server's limit and an invalid date show their messages."""
import json

import browser_support as bs


def fill_form(driver, **values):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    for name, value in values.items():
        element = driver.find_element(By.ID, name.replace("_", "-"))
        if element.tag_name == "select":
            Select(element).select_by_value(value)
        elif element.get_attribute("type") == "checkbox":
            if element.is_selected() != value:
                element.click()
        else:
            element.clear()
            element.send_keys(value)


def open_page(driver, server):
    driver.get(server.url)
    bs.wait_for(lambda: driver.execute_script("return document.body.dataset.ready === 'true';"), 30, "the form")


def submit(driver):
    from selenium.webdriver.common.by import By

    driver.find_element(By.ID, "compute").click()


GRID = dict(launch_start="2005-06-01", launch_end="2005-09-30", launch_step="3", arrival_start="2005-12-01",
            arrival_end="2006-11-30", arrival_step="5")


def click_cell(driver, launch_utc, arrival_utc, previous_report=""):
    doc = driver.execute_script("return window.__grid;")
    i = doc["launch"]["utc"].index(launch_utc)
    j = doc["arrival"]["utc"].index(arrival_utc)
    bs.point_at(driver, doc["launch"]["jd"][i], doc["arrival"]["jd"][j], click=True)
    bs.wait_for(lambda: bs.table_column(driver, "pinned")["launch_utc"] == launch_utc
                and bs.table_column(driver, "pinned")["arrival_utc"] == arrival_utc, 10, "the pin")
    return bs.wait_for(lambda: (lambda t: t if t not in ("", "Computing…", previous_report) else None)(
        bs.text_of(driver, "report")), 60, "the report")


def draw_grid(driver, **values):
    fill_form(driver, **values)
    submit(driver)
    bs.wait_drawn(driver)
    assert driver.execute_script(
        "return document.querySelectorAll('#zelk-plot .contourlayer .contourlevel path').length") > 20
    assert "cells in" in bs.text_of(driver, "status")
    # The grid the page drew, as the server sent it (for the cells' dates).
    driver.execute_script(
        "window.__grid = null; fetch(document.getElementById('download-csv').href.replace(/csv$/, 'grid'))"
        ".then(r => r.json()).then(d => { window.__grid = d; });")
    bs.wait_for(lambda: driver.execute_script("return window.__grid !== null;"), 10, "the grid")


def test_a_grid_from_the_form_draws_and_a_click_shows_the_report(server, browser, tmp_path):
    open_page(browser, server)
    draw_grid(browser, departure="3", destination="4", revs="0", click="evaluate", **GRID)
    assert bs.text_of(browser, "ephemeris").startswith("Ephemeris: built-in mean elements, for every grid")
    assert bs.text_of(browser, "zelk-ephemeris").startswith("Ephemeris: built-in mean elements. Coverage ")

    # The single evaluation of the cell's own transfer type.
    report = click_cell(browser, "2005-07-04T00:00:00", "2006-02-04T00:00:00")
    command = bs.text_of(browser, "zelk-command")
    assert "IOPT=4 &END" in command and "--type " in command
    assert report == bs.run_command_line(command, str(tmp_path))
    assert bs.text_of(browser, "json") == bs.run_command_line(command.replace("--batch", "--json -"), str(tmp_path))

    # The date search from another cell: its report, its JSON, and the
    # optimum it found marked on the plot.
    fill_form(browser, objective="launch", click="search")
    report = click_cell(browser, "2005-08-12T00:00:00", "2006-03-01T00:00:00", previous_report=report)
    command = bs.text_of(browser, "zelk-command")
    assert "IOPT=1 &END" in command and "--type" not in command
    assert report == bs.run_command_line(command, str(tmp_path))
    document = bs.run_command_line(command.replace("--batch", "--json -"), str(tmp_path))
    assert bs.text_of(browser, "json") == document
    final = json.loads(document)["final"]
    mark = browser.execute_script(
        "return document.getElementById('zelk-plot').data.filter(t => t.name === 'Date search optimum')"
        ".map(t => [t.x, t.y])[0];")
    ms = lambda jd: (jd - bs.JD_UNIX) * 86400000
    assert mark == [[ms(final["launch"]["jd"])], [ms(final["arrival"]["jd"])]]
    assert bs.severe_console_messages(browser) == []


def test_the_ephemeris_of_the_server_is_shown_and_gives_the_reports(browser, tmp_path):
    from selenium.webdriver.common.by import By

    server = bs.Server("--ephemeris", "erfa")
    try:
        open_page(browser, server)
        assert bs.text_of(browser, "time-scale") == "UTC"
        assert bs.text_of(browser, "ephemeris").startswith("Ephemeris: ERFA ")
        pluto = browser.find_element(By.CSS_SELECTOR, "#destination option[value='9']")
        assert not pluto.is_enabled() and pluto.text == "9 Pluto (not in the ephemeris)"
        draw_grid(browser, click="evaluate", exact=True, **GRID)
        shown = bs.text_of(browser, "zelk-ephemeris")
        assert shown.startswith("Ephemeris: ERFA ") and "Dates as UTC; the ephemeris is read at TDB = " in shown and "(--exact)" in shown
        axis = browser.execute_script("return document.getElementById('zelk-plot')._fullLayout.xaxis.title.text;")
        assert axis == "Launch date (UTC)"
        report = click_cell(browser, "2005-07-04T00:00:00", "2006-02-04T00:00:00")
        command = bs.text_of(browser, "zelk-command")
        assert f" {bs.PROGRAM} --batch --ephemeris erfa --type " in command
        assert report == bs.run_command_line(command, str(tmp_path))
        assert bs.text_of(browser, "json") == bs.run_command_line(command.replace("--batch", "--json -"),
                                                                 str(tmp_path))
        # Its cells, on the exact path, are the report's to the last bit.
        pinned = bs.table_column(browser, "pinned")
        document = json.loads(bs.text_of(browser, "json"))
        assert float(pinned["launch_c3_km2s2"]) == document["launch"]["c3_km2_s2"]
        assert float(pinned["arrival_vinf_kms"]) == document["arrival"]["vinf_magnitude_kms"]
        assert float(pinned["launch_rla_j2000_deg"]) == document["launch"]["rla_j2000_deg"]
    finally:
        server.stop()


def test_a_grid_over_the_limit_and_a_bad_date_show_their_messages(server, browser):
    message = lambda: bs.text_of(browser, "message")
    open_page(browser, server)
    fill_form(browser, **dict(GRID, launch_step="0.005"))
    submit(browser)
    bs.wait_for(message, 10, "the message")
    assert message() == ("24201 x 73 = 1766673 cells is more than this server's limit of 1000000 "
                         "(use larger steps or shorter ranges)")
    fill_form(browser, **dict(GRID, launch_start="2005-02-30"))
    submit(browser)
    bs.wait_for(lambda: "2005-02-30" in message(), 10, "the message")
    assert message() == "launch: bad date '2005-02-30': the month has no day 30"


def test_a_scan_shows_its_progress_and_the_cancel_button_stops_it(browser):
    from selenium.webdriver.common.by import By

    # One thread and a grid of 2.6 million cells on the exact path: seconds
    # of work.
    server = bs.Server("--threads", "1", "--max-cells", "5000000")
    try:
        open_page(browser, server)
        fill_form(browser, launch_start="2005-01-01", launch_end="2005-12-31", launch_step="0.1",
                  arrival_start="2005-06-01", arrival_end="2006-06-01", arrival_step="0.5", exact=True)
        submit(browser)
        progress = lambda: browser.execute_script(
            "const p = document.getElementById('progress'); return p.hidden ? null : [p.value, p.max];")
        bs.wait_for(lambda: (lambda p: p and 0 < p[0] < p[1])(progress()), 30, "the progress")
        assert progress()[1] == 3641 * 731
        assert "of 2661571 cells" in bs.text_of(browser, "status")
        browser.find_element(By.ID, "cancel").click()
        bs.wait_for(lambda: bs.text_of(browser, "status") == "Cancelled.", 10, "the cancel")
        assert browser.find_element(By.ID, "compute").is_enabled()
        assert not browser.find_element(By.ID, "cancel").is_enabled()
    finally:
        server.stop()


def test_a_grid_too_large_to_draw_says_so_and_keeps_its_downloads(browser):
    from selenium.webdriver.common.by import By

    server = bs.Server("--max-cells", "2000000")
    try:
        open_page(browser, server)
        fill_form(browser, launch_start="2005-01-01", launch_end="2005-12-31", launch_step="0.25",
                  arrival_start="2005-06-01", arrival_end="2006-06-01", arrival_step="0.5")
        submit(browser)
        bs.wait_for(lambda: bs.text_of(browser, "message"), 30, "the message")
        assert bs.text_of(browser, "message") == ("1065067 cells is more than a page draws (1000000); the CSV table "
                                                  "and the PNG plot hold them all")
        assert browser.find_element(By.ID, "download-csv").is_displayed()
        assert browser.find_element(By.ID, "compute").is_enabled()
    finally:
        server.stop()


def test_an_atlas_with_constraints_from_the_form_draws_and_its_downloads_are_the_command_lines(server, browser,
                                                                                               tmp_path):
    """Earth to Venus, 0 and 1 revolutions, a C3 cap and a DLA band: the
    envelope draws with its infeasible cells shaded, and the CSV table, the
    launch-period table and the JSON summary the page links to are, byte for
    byte, the files of the command line the page shows."""
    import urllib.request

    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    open_page(browser, server)
    draw_grid(browser, departure="3", destination="2", revs="1", max_c3="25", dla_min="-30", dla_max="30",
              objective="arrival", launch_start="2005-09-01", launch_end="2005-12-31", launch_step="6",
              arrival_start="2006-02-01", arrival_end="2007-06-30", arrival_step="9")
    assert [o.text for o in Select(browser.find_element(By.ID, "zelk-layer")).options] == [
        "Best layer by least arrival V-infinity", "0:0 (0 revolutions)", "1:1 (1 revolution, branch 1)",
        "1:2 (1 revolution, branch 2)"]
    assert browser.execute_script(
        "return document.getElementById('zelk-plot').data.filter(t => t.zelkInfeasible).length") == 1
    assert browser.execute_script("return document.querySelectorAll('#zelk-plot .heatmaplayer image').length") >= 1
    assert bs.text_of(browser, "zelk-period").startswith("Launch period (least arrival V∞): first feasible launch ")
    assert bs.severe_console_messages(browser) == []

    command = bs.text_of(browser, "grid-command")
    assert (" --launch 2005-09-01:2005-12-31:6 --arrival 2006-02-01:2007-06-30:9 --revs 1 --max-c3 25 --dla -30:30 "
            "--objective arrival --csv porkchop.csv --period period.csv --json summary.json") in command
    bs.run_command_line(command, str(tmp_path))
    for what, name in (("csv", "porkchop.csv"), ("period", "period.csv"), ("summary", "summary.json")):
        url = browser.find_element(By.ID, "download-" + what).get_attribute("href")
        with urllib.request.urlopen(url, timeout=30) as answer:
            assert answer.read() == (tmp_path / name).read_bytes(), what
    with urllib.request.urlopen(browser.find_element(By.ID, "download-png").get_attribute("href"), timeout=30) as a:
        assert a.read().startswith(b"\x89PNG\r\n\x1a\n")

    # A cell of layer 1:1: its report is that of a data file with NREV = -1.
    row = next(r for r in bs.csv_table((tmp_path / "porkchop.csv").read_text())
               if r["revs"] == "1" and r["branch"] == "1" and r["near_180"] == "0")
    bs.select_layer(browser, "1:1 (1 revolution, branch 1)")
    report = click_cell(browser, row["launch_utc"], row["arrival_utc"])
    assert bs.table_column(browser, "pinned") == row
    command = bs.text_of(browser, "zelk-command")
    assert "NREV=-1, IOPT=4 &END" in command
    assert report == bs.run_command_line(command, str(tmp_path))


def test_bad_constraint_values_show_their_messages(server, browser):
    message = lambda: bs.text_of(browser, "message")
    open_page(browser, server)
    for values, text in ((dict(max_c3="-1"), "max_c3 '-1': a launch C3 cap (km^2/s^2) must be a finite number, 0 or "
                                             "more"),
                         (dict(max_c3="", dla_min="10", dla_max="-10"), "dla '10:-10': MIN is above MAX"),
                         (dict(dla_min="", dla_max="", tof_min="100"), "tof MAX '' is not a number"),
                         (dict(tof_min="", ridge="91"), "ridge '91': the ridge is 0 to 90 degrees wide")):
        fill_form(browser, **GRID, **values)
        submit(browser)
        bs.wait_for(lambda: message() == text, 10, f"the message {text!r}, not {message()!r}")
