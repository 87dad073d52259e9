"""The pages of `zelk mga --html`, opened from disk in headless Chromium: a
trajectory (Cassini1's published vector) draws its path, orbits and events
with their read-outs and tables, and a flyby atlas draws its map with the
best cell marked and a read-out of the cell under the pointer; neither
page asks anything of a network. The plot of the same run is valid SVG."""
import json
import re
import xml.etree.ElementTree as ET

import pytest

import browser_support as bs

CASSINI1 = "-789.8117,158.302027105278,449.385873819743,54.7489684339665,1024.36205846918,4552.30796805542"
ATLAS = ["mga", "--sequence", "earth,venus,earth,jupiter", "--launch", "2020-01-01:2020-12-31:45",
         "--arrival", "2022-06-01:2025-06-01:120", "--tof", "60:400,60:500,300:1400", "--arrival-kind", "flyby",
         "--atlas"]


def wait_ready(driver):
    bs.wait_for(lambda: driver.execute_script(
        "const p = document.getElementById('zelk-mga-plot'); return p && p.dataset.ready === 'true';"), 60, "the plot")


def offline_and_clean(driver):
    assert driver.execute_script("return document.querySelectorAll('script[src], link[href]').length") == 0
    assert driver.execute_script(
        "return performance.getEntriesByType('resource').filter(e => !/^(data|blob):/.test(e.name)).length") == 0
    assert bs.severe_console_messages(driver) == []


@pytest.fixture(scope="module")
def cassini1(tmp_path_factory):
    d = tmp_path_factory.mktemp("mga")
    r = bs.run(["mga", "--problem", "cassini1", "--evaluate", CASSINI1, "--html", "c1.html", "--json", "c1.json",
                "--plot", "c1.svg"], cwd=d)
    if r.returncode == 2 and "PLplot" in r.stderr:
        pytest.skip("built without PLplot")
    return {"dir": d, "url": (d / "c1.html").as_uri(), "doc": json.loads((d / "c1.json").read_text())}


def test_trajectory_plot_is_valid_svg_with_the_labels(cassini1):
    root = ET.parse(cassini1["dir"] / "c1.svg").getroot()
    assert root.tag.endswith("svg")
    assert (root.get("width"), root.get("height")) == ("1400px", "1000px")
    text = " ".join("".join(e.itertext()) for e in root.iter() if e.tag.endswith("text"))
    for label in ("Earth 1997-11-02", "Venus 1998-04-09", "Jupiter 2002-06-15", "Saturn 2014-12-02", "Saturn orbit"):
        assert label in text


def test_trajectory_page_draws_path_orbits_and_events_with_read_outs(cassini1, browser):
    browser.get(cassini1["url"])
    wait_ready(browser)
    offline_and_clean(browser)
    names = browser.execute_script("return document.getElementById('zelk-mga-plot').data.map(t => t.name)")
    for name in ("Earth orbit", "Venus orbit", "Jupiter orbit", "Saturn orbit", "Spacecraft", "Sun", "Events"):
        assert name in names
    # The 3-D scene is drawn.
    assert browser.execute_script("return document.querySelectorAll('#zelk-mga-plot canvas').length") > 0
    hover = browser.execute_script(
        "return document.getElementById('zelk-mga-plot').data.find(t => t.name === 'Events').hovertext")
    events = cassini1["doc"]["events"]
    assert len(hover) == len(events) == 6
    for h, e in zip(hover, events):
        assert e["name"] in h and e["date_utc"] in h
    # The Venus flyby: V-infinity in and out, turn angle and periapsis altitude.
    venus = events[1]
    assert f"V∞ in {venus['vinf_in_kms']:.4f}" in hover[1]
    assert f"turn {venus['turn_angle_deg']:.2f}°" in hover[1]
    assert f"periapsis altitude {venus['periapsis_altitude_km']:.1f} km" in hover[1]
    # The tables of events and legs, the objective and the vector.
    rows = browser.execute_script(
        "return [...document.querySelectorAll('#zelk-mga-side table')].map(t => t.tBodies[0].rows.length)")
    assert rows == [6, 5]
    side = bs.text_of(browser, "zelk-mga-side")
    assert "4.930728 km/s" in side
    assert "-789.8117, 158.302027105278" in side


@pytest.fixture(scope="module")
def atlas(tmp_path_factory):
    d = tmp_path_factory.mktemp("atlas")
    r = bs.run([*ATLAS, "--html", "a.html", "--json", "a.json"], cwd=d, check=False)
    if r.returncode == 2 and "NLopt" in r.stderr:
        pytest.skip("built without NLopt")
    assert r.returncode == 0, r.stderr
    return {"url": (d / "a.html").as_uri(), "summary": json.loads((d / "a.json").read_text())}


def test_atlas_page_draws_the_map_with_the_best_cell_and_reads_out_a_cell(atlas, browser):
    browser.get(atlas["url"])
    wait_ready(browser)
    offline_and_clean(browser)
    best = atlas["summary"]["best"]
    traces = browser.execute_script(
        "return document.getElementById('zelk-mga-plot').data.map(t => [t.type, t.name, t.x, t.y])")
    assert traces[0][0] == "heatmap"
    mark = next(t for t in traces if t[1] == "Best cell")
    assert (mark[2][0], mark[3][0]) == (best["launch_utc"][:10], best["arrival_utc"][:10])
    assert browser.execute_script("return document.querySelectorAll('#zelk-mga-plot .heatmaplayer image').length") == 1
    # The pointer on the best cell reads out its objective and flyby dates.
    browser.execute_script(
        "Plotly.Fx.hover('zelk-mga-plot', [{curveNumber: 0, pointNumber: [arguments[1], arguments[0]]}]);",
        best["i"], best["j"])
    label = bs.wait_for(lambda: browser.execute_script(
        "const h = document.querySelector('#zelk-mga-plot .hovertext'); return h && h.textContent;"), 10, "a read-out")
    assert f"objective {best['objective']:.4f}" in label
    for d in best["flyby_dates_utc"]:
        assert d[:10] in label
    assert ",".join(re.sub(r"\.0$", "", repr(v)) for v in best["decision_vector"])[:20] in bs.text_of(
        browser, "zelk-mga-side")
