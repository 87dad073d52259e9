"""What the browser tests share: the built zelk, the CSV table it writes, a
`zelk serve` of a test's own on a free loopback port, headless Chromium, and
the pointer on a cell of the plot.

ZELK_BINARY and ZELK_SOURCE_DIR come from CTest. Chromium and ChromeDriver
are found on PATH, or named by ZELK_CHROMIUM and ZELK_CHROMEDRIVER.
"""
import csv
import importlib.util
import io
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

ZELK = os.environ.get("ZELK_BINARY", "zelk")
# The program as the pages' command lines name it: the binary's own path.
PROGRAM = os.path.realpath(shutil.which(ZELK) or ZELK)
SOURCE = os.environ.get("ZELK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EARTH_MARS_2005 = os.path.join(SOURCE, "examples", "earth_mars_2005.dat")
EARTH_VENUS_2005 = os.path.join(SOURCE, "examples", "earth_venus_2005.dat")
JD_UNIX = 2440587.5


def chromium():
    return os.environ.get("ZELK_CHROMIUM") or next(
        (p for p in map(shutil.which, ("chromium", "chromium-browser", "google-chrome")) if p), None)


def chromedriver():
    return os.environ.get("ZELK_CHROMEDRIVER") or shutil.which("chromedriver")


def missing_browser_packages():
    missing = []
    if importlib.util.find_spec("selenium") is None:
        missing.append("python3-selenium")
    if not chromium():
        missing.append("chromium")
    if not chromedriver():
        missing.append("chromium-driver")
    return missing


def run(args, cwd=None, check=True):
    """Runs zelk (args without the program) and returns the finished process."""
    r = subprocess.run([ZELK, *args], cwd=cwd, capture_output=True, text=True, timeout=120)
    if check and r.returncode != 0:
        raise AssertionError(f"zelk {' '.join(args)}: status {r.returncode}\n{r.stderr}")
    return r


def csv_table(text):
    """The rows of a porkchop CSV table as dicts of the CSV's own text."""
    return list(csv.DictReader(io.StringIO(text)))


def run_command_line(command, cwd):
    """Runs a command line the page shows, with `zelk` the built program."""
    assert command.startswith("echo '") and f" && {PROGRAM} " in command, command
    bindir = os.path.join(cwd, "bin")
    os.makedirs(bindir, exist_ok=True)
    link = os.path.join(bindir, "zelk")
    if not os.path.exists(link):
        os.symlink(os.path.abspath(ZELK), link)
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
    r = subprocess.run(["sh", "-c", command], cwd=cwd, env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout


class Server:
    """A `zelk serve` of a test's own, on a free port of 127.0.0.1."""

    def __init__(self, *args, cwd=None):
        self.tmp = tempfile.mkdtemp(prefix="zelk-serve-test-")
        self.cwd = cwd or self.tmp
        self.scratch = os.path.join(self.tmp, "tmp")  # the server's TMPDIR
        os.makedirs(self.scratch)
        env = dict(os.environ, TMPDIR=self.scratch)
        self.proc = subprocess.Popen([ZELK, "serve", "--port", "0", *args], cwd=self.cwd, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The address line, after the echo of a j2000data file if there is one.
        self.first_line = ""
        m = None
        while not m:
            line = self.proc.stdout.readline()
            self.first_line += line
            m = re.search(r"the porkchop explorer is at (http://\S+/)", line)
            if not line:
                out, err = self.proc.communicate(timeout=10)
                raise AssertionError(f"zelk serve did not start: {self.first_line}{out}{err}")
        self.url = m.group(1)
        self.port = int(re.search(r":(\d+)/$", self.url).group(1))

    def stop(self, sig=signal.SIGTERM, timeout=20):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        out, err = self.proc.communicate(timeout=timeout)
        shutil.rmtree(self.tmp, ignore_errors=True)
        return self.proc.returncode, self.first_line + out, err


def new_browser(user_data_dir):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = chromium()
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1500,1300", f"--user-data-dir={user_data_dir}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(chromedriver()), options=options)


def wait_for(predicate, timeout=30, what="the page"):
    end = time.time() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.time() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def wait_drawn(driver, timeout=60):
    wait_for(lambda: driver.execute_script(
        "const r = document.getElementById('zelk-porkchop'); return r && r.dataset.ready === 'true';"),
        timeout, "the plot")


def severe_console_messages(driver):
    return [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]


def plot_offset(driver, launch_jd, arrival_jd):
    """The pointer offset from the centre of the plot area to a pair of
    dates, from the plot's own axes."""
    return driver.execute_script("""
        const gd = document.getElementById('zelk-plot');
        const fl = gd._fullLayout;
        const ms = (jd) => (jd - 2440587.5) * 86400000;
        const r = gd.querySelector('.nsewdrag').getBoundingClientRect();
        return [fl.xaxis.l2p(ms(arguments[0])) - r.width / 2, fl.yaxis.l2p(ms(arguments[1])) - r.height / 2];
    """, launch_jd, arrival_jd)


def point_at(driver, launch_jd, arrival_jd, click=False):
    """Moves the pointer onto a pair of dates of the plot (and clicks)."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By

    area = driver.find_element(By.CSS_SELECTOR, "#zelk-plot .nsewdrag")
    dx, dy = plot_offset(driver, launch_jd, arrival_jd)
    chain = ActionChains(driver).move_to_element_with_offset(area, int(round(dx)), int(round(dy)))
    if click:
        chain = chain.pause(0.1).click()
    chain.perform()


def select_layer(driver, name):
    """Chooses a layer of an atlas page by its name and waits for its plot."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    Select(driver.find_element(By.ID, "zelk-layer")).select_by_visible_text(name)
    wait_for(lambda: driver.execute_script(
        "const r = document.getElementById('zelk-porkchop'); return r.dataset.drawnLayer === r.dataset.layer;"),
        30, f"the layer {name}")


def table_column(driver, which):
    """The cell table's column ('hover' or 'pinned'), CSV name to text."""
    return driver.execute_script("""
        const out = {};
        for (const row of document.querySelectorAll('#zelk-cells tbody tr'))
            out[row.dataset.field] = row.querySelector('.zelk-' + arguments[0]).textContent;
        return out;
    """, which)


def text_of(driver, element_id):
    """The exact text of an element (Selenium's .text folds white space)."""
    return driver.execute_script("return document.getElementById(arguments[0]).textContent;", element_id)
