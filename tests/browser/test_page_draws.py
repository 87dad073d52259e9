"""Every page draws or says why: the pages of the shipped examples, the
Earth-to-Mars 2028 atlas whose multi-revolution layers plotly once could not
contour, and multi-revolution atlases of Venus and Jupiter draw their
contours on every layer with no error in the browser; a contour trace that
plotly throws on is drawn as a heat map of its field with a note; the
explorer's buttons and status come back after an error mid-scan."""
import glob
import os

import pytest

import browser_support as bs
import test_server_page as sp

CONTOUR_PATHS = "return document.querySelectorAll('#zelk-plot .contourlayer .contourlevel path').length"
NOTE = "return document.getElementById('zelk-plot-note').hidden ? '' : " \
       "document.getElementById('zelk-plot-note').textContent"


def data_file(d, name, group):
    path = d / name
    path.write_text(group + "\n")
    return str(path)


def page_of(d, args, name):
    bs.run(["porkchop", *args, "--html", name], cwd=d)
    return (d / name).as_uri()


def drawn_layers(browser):
    """Each layer of the page, drawn in turn: (name, contour paths, note)."""
    from selenium.webdriver.common.by import By

    names = [o.text for o in browser.find_elements(By.CSS_SELECTOR, "#zelk-layer option")]
    out = [("shown", browser.execute_script(CONTOUR_PATHS), browser.execute_script(NOTE))]
    if len(names) > 1:
        for name in names:
            bs.select_layer(browser, name)
            out.append((name, browser.execute_script(CONTOUR_PATHS), browser.execute_script(NOTE)))
    return out


@pytest.mark.parametrize("example", sorted(glob.glob(os.path.join(bs.SOURCE, "examples", "*.dat"))),
                         ids=os.path.basename)
def test_every_example_page_draws_its_contours(example, browser, tmp_path):
    url = page_of(tmp_path, [example], "page.html")
    browser.get(url)
    bs.wait_drawn(browser)
    assert browser.execute_script(CONTOUR_PATHS) > 0
    assert browser.execute_script(NOTE) == ""
    assert bs.severe_console_messages(browser) == []


ATLASES = {
    # The Mars grid whose layers 1:1 and 1:2 once left the page blank.
    "mars-2028": ("&INPUTS IP=3,4, LDATE=12,1,2028,0,0,0, ADATE=8,15,2029,0,0,0, NREV=0, IOPT=1 &END",
                  ["--launch", "2028-08-01:2029-03-01:1", "--arrival", "2029-02-01:2030-09-01:2", "--revs", "1",
                   "--max-c3", "20", "--dla", "-28.5:28.5"]),
    "venus-2029": ("&INPUTS IP=3,2, LDATE=5,1,2029,0,0,0, ADATE=11,1,2029,0,0,0, NREV=0, IOPT=1 &END",
                   ["--launch", "2029-01-01:2029-09-01:4", "--arrival", "2029-05-01:2030-09-01:5", "--revs", "2"]),
    "jupiter-2026": ("&INPUTS IP=3,5, LDATE=7,1,2026,0,0,0, ADATE=3,1,2029,0,0,0, NREV=0, IOPT=1 &END",
                     ["--launch", "2026-04-01:2026-10-01:3", "--arrival", "2028-06-01:2033-01-01:10", "--revs", "1"]),
}


@pytest.mark.parametrize("name", sorted(ATLASES))
def test_multi_revolution_atlases_draw_contours_on_every_layer(name, browser, tmp_path):
    group, args = ATLASES[name]
    url = page_of(tmp_path, [data_file(tmp_path, name + ".dat", group), *args], name + ".html")
    browser.get(url)
    bs.wait_drawn(browser, 120)
    layers = drawn_layers(browser)
    assert len(layers) > 3
    for layer, paths, note in layers:
        assert paths > 0, f"no contour on layer {layer}"
        assert note == "", f"layer {layer}: {note}"
    assert bs.severe_console_messages(browser) == []


def test_a_contour_trace_that_throws_is_a_heat_map_with_a_note(browser, tmp_path):
    # A plain page, every contour failing; then the Mars atlas, layer 1:1's.
    plain = page_of(tmp_path, [bs.EARTH_MARS_2005], "plain.html")
    browser.get(plain + "?zelk-fail-contours=*")
    bs.wait_drawn(browser)
    assert browser.execute_script(NOTE) == "contours of the grid could not be drawn; showing the field as a heat map"
    assert browser.execute_script(
        "return document.getElementById('zelk-plot').data.filter(t => t.zelkFallback).length") == 2
    assert browser.execute_script("return document.querySelectorAll('#zelk-plot .heatmaplayer image').length") >= 3
    assert browser.execute_script(CONTOUR_PATHS) == 0

    group, args = ATLASES["mars-2028"]
    url = page_of(tmp_path, [data_file(tmp_path, "m.dat", group), *args], "mars.html")
    browser.get(url + "?zelk-fail-contours=1:1")
    bs.wait_drawn(browser, 120)
    assert browser.execute_script(NOTE) == (
        "contours of layer 1:1 could not be drawn; showing the field as a heat map")
    assert browser.execute_script(CONTOUR_PATHS) > 0  # the other layers' contours
    bs.select_layer(browser, "1:2 (1 revolution, branch 2)")
    assert browser.execute_script(NOTE) == ""
    assert bs.severe_console_messages(browser) == []


LABEL_BOXES = """
    const gd = document.getElementById('zelk-plot');
    const asked = gd.layout.annotations || [];
    return [...gd.querySelectorAll('.annotation')].filter(a => {
      const k = Number(a.getAttribute('data-index'));
      return asked[k] && asked[k].zelkContourLabel;
    }).map(a => { const r = a.getBoundingClientRect();
      return [a.textContent, r.left, r.top, r.right, r.bottom]; });"""


@pytest.mark.parametrize("name", ["plain", "mars-2028"])
def test_contour_labels_are_placed_once_for_the_field_and_clear_of_one_another(name, browser, tmp_path):
    # The page splits a field into pieces and an atlas into layers; the
    # labels are the page's own, a few a level, none over another.
    if name == "plain":
        url = page_of(tmp_path, [bs.EARTH_MARS_2005], "plain.html")
    else:
        group, args = ATLASES[name]
        url = page_of(tmp_path, [data_file(tmp_path, "m.dat", group), *args], "mars.html")
    browser.get(url)
    bs.wait_drawn(browser, 120)
    boxes = browser.execute_script(LABEL_BOXES)
    assert len(boxes) >= 8
    assert browser.execute_script("return document.querySelectorAll('#zelk-plot .contourlabels text').length") == 0
    for a in range(len(boxes)):
        for b in range(a + 1, len(boxes)):
            ta, l0, t0, r0, b0 = boxes[a]
            tb, l1, t1, r1, b1 = boxes[b]
            assert not (l0 < r1 - 1 and l1 < r0 - 1 and t0 < b1 - 1 and t1 < b0 - 1), f"{ta} over {tb}"
    assert bs.severe_console_messages(browser) == []


# What goes wrong in the explorer: the network fails while the scan runs,
# or the drawing throws.
FAULTS = {
    "network": ("const f = window.fetch; window.fetch = (u, i) => "
                "(/\\/api\\/scan\\/[0-9a-f]+$/.test(u) ? Promise.reject(new TypeError('network down')) "
                ": f(u, i));", "network down"),
    "drawing": ("ZelkPorkchop.show = () => { throw new Error('drawing broke'); };", "drawing broke"),
}


@pytest.mark.parametrize("fault", sorted(FAULTS))
def test_the_explorer_recovers_after_an_error(fault, server, browser):
    script, words = FAULTS[fault]
    sp.open_page(browser, server)
    sp.fill_form(browser, departure="3", destination="4", revs="0", **sp.GRID)
    browser.execute_script(script)
    sp.submit(browser)
    bs.wait_for(lambda: words in bs.text_of(browser, "message"), 60, "the message")
    bs.wait_for(lambda: browser.execute_script(
        "return !document.getElementById('compute').disabled && document.getElementById('cancel').disabled;"),
        10, "the buttons")
    assert words in bs.text_of(browser, "status")
    # The form works again.
    browser.execute_script("location.reload();")
    sp.open_page(browser, server)
    sp.fill_form(browser, departure="3", destination="4", revs="0", **sp.GRID)
    sp.submit(browser)
    bs.wait_drawn(browser)


CUT_NOTE = "const p = document.getElementById('zelk-period-cut'); return p ? p.textContent : ''"


@pytest.mark.parametrize("launch,cut", [("2028-08-01:2029-03-01:2", "end"), ("2028-08-01:2029-07-31:2", None)])
def test_a_launch_period_cut_by_the_grid_says_so(launch, cut, browser, tmp_path):
    group, _ = ATLASES["mars-2028"]
    args = [data_file(tmp_path, "cut.dat", group), "--launch", launch, "--arrival", "2029-02-01:2030-09-01:4",
            "--max-c3", "20", "--dla", "-28.5:28.5"]
    browser.get(page_of(tmp_path, args, "cut.html"))
    bs.wait_drawn(browser)
    note = browser.execute_script(CUT_NOTE)
    if cut:
        assert f"reaches the {cut} of the grid" in note
    else:
        assert note == ""
