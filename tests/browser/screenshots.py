#!/usr/bin/env python3
"""Takes the guide's screenshots (docs/browser.md) of the HTML porkchop and of the explorer
in headless Chromium, with a cell pinned in each:

    /usr/bin/python3 tests/browser/screenshots.py build/zelk

writes docs/porkchop_html.png, docs/porkchop_atlas_html.png,
docs/explorer.png and the README's picture, docs/window_study_mars_2028.png.
Not a test; run it by hand after a change to the pages."""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
ROOT = os.path.dirname(os.path.dirname(HERE))


def main():
    os.environ["ZELK_BINARY"] = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/zelk")
    os.environ["ZELK_SOURCE_DIR"] = ROOT
    import browser_support as bs
    from selenium.webdriver.common.by import By

    work = tempfile.mkdtemp(prefix="zelk-shots-")
    driver = bs.new_browser(os.path.join(work, "profile"))
    driver.set_window_size(1500, 900)
    try:
        # The guide's 2005 Earth-to-Mars window, one-day steps.
        bs.run(["porkchop", bs.EARTH_MARS_2005, "--launch", "2005-04-30:2005-10-07:1", "--arrival",
                "2005-11-16:2006-12-21:1", "--html", "em2005.html", "--optimise"], cwd=work)
        driver.get("file://" + os.path.join(work, "em2005.html"))
        bs.wait_drawn(driver)
        bs.point_at(driver, 2453580.5, 2453780.5, click=True)  # 2005-07-28 to 2006-02-13
        bs.point_at(driver, 2453615.5, 2454017.5)  # the least-C3 cell
        driver.save_screenshot(os.path.join(ROOT, "docs", "porkchop_html.png"))

        # The guide's Earth-to-Venus atlas: its envelope, a cell of layer
        # 1:1 pinned.
        driver.set_window_size(1500, 1150)
        bs.run(["porkchop", bs.EARTH_VENUS_2005, "--revs", "1", "--max-c3", "25", "--dla", "-30:30", "--launch",
                "2005-09-01:2005-12-31:2", "--arrival", "2006-02-01:2007-06-30:3", "--html", "ev2005.html"], cwd=work)
        driver.get("file://" + os.path.join(work, "ev2005.html"))
        bs.wait_drawn(driver)
        bs.point_at(driver, 2453620.5, 2454053.5, click=True)  # 2005-09-07 to 2006-11-14
        bs.point_at(driver, 2453674.5, 2453833.5)  # the least-C3 cell
        driver.save_screenshot(os.path.join(ROOT, "docs", "porkchop_atlas_html.png"))

        # The README's window study: 2028-29 Earth to Mars under a C3 cap, a
        # declination band and a time-of-flight band.
        driver.set_window_size(1400, 1000)
        bs.run(["porkchop", os.path.join(ROOT, "examples", "earth_mars_2020.dat"), "--launch", "2028-08-01:2029-06-30",
                "--arrival", "2029-02-01:2030-12-31:2", "--max-c3", "20", "--dla", "-28.5:28.5", "--tof", "120:500",
                "--html", "mars_2028.html"], cwd=work)
        driver.get("file://" + os.path.join(work, "mars_2028.html"))
        bs.wait_drawn(driver)
        driver.save_screenshot(os.path.join(ROOT, "docs", "window_study_mars_2028.png"))

        server = bs.Server()
        try:
            driver.set_window_size(1500, 1500)
            driver.get(server.url)
            bs.wait_for(lambda: driver.execute_script("return document.body.dataset.ready === 'true';"))
            from selenium.webdriver.support.ui import Select
            Select(driver.find_element(By.ID, "click")).select_by_value("search")
            driver.find_element(By.ID, "compute").click()
            bs.wait_drawn(driver)
            bs.point_at(driver, 2453594.5, 2453784.5, click=True)  # 2005-08-11 to 2006-02-18
            bs.wait_for(lambda: bs.text_of(driver, "report") not in ("", "Computing…"))
            driver.save_screenshot(os.path.join(ROOT, "docs", "explorer.png"))
        finally:
            server.stop()
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
