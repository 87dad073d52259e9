"""`zelk serve` alone, over HTTP on loopback (no browser): the address it
listens on, the headers of its answers, every refusal with its status and
message (bad values, paths, oversize requests, too many scans, the time
limit), its downloads against the command line's own outputs, the ephemeris
chosen when it starts, and a clean stop on SIGINT and SIGTERM."""
import http.client
import json
import os
import signal
import socket
import time
import urllib.parse

import pytest

import browser_support as bs

GRID = {"departure": "3", "destination": "4", "nrev": "0", "launch": "2005-06-01:2005-09-30:3",
        "arrival": "2005-12-01:2006-11-30:5"}
# 2 661 571 cells on the exact path: seconds on one thread (the servers that
# take it allow more than their default limit).
BIG = dict(GRID, launch="2005-01-01:2005-12-31:0.1", arrival="2005-06-01:2006-06-01:0.5", exact="1")
BIG_CELLS = 3641 * 731


def request(server, method, path, values=None, headers=None, body=None):
    """Status, headers and JSON (or raw) body of one request."""
    c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    h = dict(headers or {})
    if values is not None:
        body = urllib.parse.urlencode(values)
        h.setdefault("Content-Type", "application/x-www-form-urlencoded")
    c.request(method, path, body=body, headers=h)
    r = c.getresponse()
    data = r.read()
    c.close()
    is_json = r.getheader("Content-Type", "").startswith("application/json")
    return r.status, dict(r.getheaders()), json.loads(data) if is_json else data


def finish(server, scan_id, timeout=60):
    return bs.wait_for(lambda: (lambda s: s if s["state"] != "running" else None)(
        request(server, "GET", f"/api/scan/{scan_id}")[2]), timeout, "the scan")


def listening_addresses(port):
    """The local addresses of the sockets listening on the port."""
    found = []
    for name, width in (("/proc/net/tcp", 8), ("/proc/net/tcp6", 32)):
        if not os.path.exists(name):
            continue
        for line in open(name).read().splitlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            addr, p = local.split(":")
            if int(p, 16) == port and state == "0A":  # LISTEN
                found.append(addr)
    return found


def test_listens_on_loopback_by_default_with_safe_headers(server):
    assert server.url == f"http://127.0.0.1:{server.port}/"
    assert listening_addresses(server.port) == ["0100007F"]  # 127.0.0.1, and nothing else
    status, headers, page = request(server, "GET", "/")
    assert status == 200
    csp = headers["Content-Security-Policy"]
    assert "script-src 'self';" in csp and "default-src 'none'" in csp and "connect-src 'self'" in csp
    assert headers["X-Content-Type-Options"] == "nosniff"
    # The page's scripts all come from the server itself; none is inline.
    html = page.decode()
    assert html.count("<script") == html.count('<script src="/') == 3
    for path in ("/plotly.js", "/porkchop.js", "/explorer.js", "/porkchop.css", "/explorer.css"):
        status, headers, _ = request(server, "GET", path)
        assert status == 200 and "Content-Security-Policy" in headers, path
    # A name of another site that points here is not answered (a page of
    # that site could otherwise read the answers), nor a form it posts.
    assert request(server, "GET", "/api/setup", headers={"Host": f"evil.example:{server.port}"})[0] == 403
    status, _, body = request(server, "POST", "/api/scan", GRID, headers={"Origin": "http://evil.example"})
    assert status == 403 and body["error"] == "requests from other pages are refused"


@pytest.mark.parametrize("values, message", [
    ({k: v for k, v in GRID.items() if k != "arrival"}, "parameter 'arrival' is missing"),
    (dict(GRID, file="/etc/passwd"), "unknown parameter 'file' (the parameters are departure, destination, "
                                     "launch, arrival, nrev, exact)"),
    (dict(GRID, launch="../../etc/passwd"), "parameter 'launch' looks like a file-system path; the server takes "
                                            "values (numbers and dates), never paths"),
    (dict(GRID, departure="0"), "departure '0' is not a body number of the table"),
    (dict(GRID, destination="11"), "destination 11 is not a body of the table"),
    (dict(GRID, nrev="x"), "nrev 'x' is not a number of revolutions from 0 to 99"),
    (dict(GRID, exact="true"), "exact 'true' is not 0 or 1"),
    (dict(GRID, launch="2005-06-31:2005-09-30:3"), "launch: bad date '2005-06-31': the month has no day 31"),
    (dict(GRID, arrival="2005-12-01:2006-11-30:-5"), "arrival: bad range '2005-12-01:2006-11-30:-5': the step "
                                                     "must be a positive number of days (expected START:END:STEP)"),
])
def test_bad_values_are_refused_with_400_and_their_message(server, values, message):
    status, _, body = request(server, "POST", "/api/scan", values)
    assert (status, body) == (400, {"error": message})


def test_other_refusals(server):
    # Values that are not a form, a cell without a transfer, unknown scans.
    status, _, body = request(server, "POST", "/api/scan", body=json.dumps(GRID),
                              headers={"Content-Type": "application/json"})
    assert (status, body["error"]) == (400, "send the values as a form (application/x-www-form-urlencoded)")
    cell = {"departure": "3", "destination": "4", "nrev": "5", "launch": "2005-05-20", "arrival": "2005-12-26",
            "objective": "4", "type": "1"}
    status, _, body = request(server, "POST", "/api/cell", cell)
    assert (status, body) == (422, {"error": "orbfit error:  too many revs requested"})
    assert request(server, "GET", "/api/scan/0123456789abcdef")[0] == 404
    assert request(server, "GET", "/api/scan/0123456789abcdef/csv")[0] == 404
    assert request(server, "GET", "/../etc/passwd")[0] in (400, 404)


def test_oversize_requests_are_refused_with_413(server):
    # A body longer than the limit is refused before it is read.
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
        s.sendall(b"POST /api/scan HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                  b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000000\r\n\r\n"
                  % server.port + b"departure=3&" * 100)
        answer = b""
        while b"\r\n\r\n" not in answer or not answer.rstrip().endswith(b"}"):
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    head, _, body = answer.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 413 ")
    assert json.loads(body) == {"error": "the request is larger than this server's limit of 8192 bytes"}
    # A grid of more cells than the limit.
    status, _, body = request(server, "POST", "/api/scan", dict(GRID, launch="2005-01-01:2005-12-31:0.02"))
    assert (status, body) == (413, {"error": "18201 x 73 = 1328673 cells is more than this server's limit of 1000000 "
                                             "(use larger steps or shorter ranges)"})


def test_too_many_scans_cancel_and_the_time_limit():
    server = bs.Server("--max-scans", "1", "--threads", "1", "--time-limit", "0.05", "--max-cells", "5000000")
    try:
        status, _, first = request(server, "POST", "/api/scan", BIG)
        assert status == 202 and first["total"] == BIG_CELLS
        status, _, body = request(server, "POST", "/api/scan", GRID)
        assert (status, body) == (429, {"error": "1 scans are running, the most this server runs at once (1): "
                                                 "wait for one to finish or cancel one"})
        s = finish(server, first["id"])
        assert s["state"] == "failed" and s["done"] < s["total"]
        assert s["message"] == ("the scan ran longer than this server's limit of 0.05 s and was stopped "
                                "(use larger steps or shorter ranges)")
        status, _, body = request(server, "GET", f"/api/scan/{first['id']}/grid")
        assert (status, body["error"]) == (503, "the scan did not finish: " + s["message"])

        _, _, second = request(server, "POST", "/api/scan", BIG)
        assert request(server, "POST", f"/api/scan/{second['id']}/cancel", {})[0] == 200
        assert finish(server, second["id"])["state"] == "cancelled"
    finally:
        server.stop()


def test_downloads_equal_the_command_lines_outputs(server, tmp_path):
    status, _, started = request(server, "POST", "/api/scan", GRID)
    assert status == 202
    assert finish(server, started["id"])["state"] == "done"
    base = f"/api/scan/{started['id']}"
    cli = bs.run(["porkchop", bs.EARTH_MARS_2005, "--launch", GRID["launch"], "--arrival", GRID["arrival"],
                  "--csv", "-"]).stdout
    # Sent as they are, also to a client that takes compressed answers.
    browser_like = {"Accept-Encoding": "gzip, deflate, br"}
    status, headers, csv = request(server, "GET", base + "/csv", headers=browser_like)
    assert status == 200 and headers["Content-Disposition"] == 'attachment; filename="porkchop.csv"'
    assert "Content-Encoding" not in headers
    assert csv.decode() == cli
    status, headers, png = request(server, "GET", base + "/png")
    assert status == 200 and headers["Content-Type"] == "image/png" and png.startswith(b"\x89PNG\r\n\x1a\n")
    # Made in memory: nothing was written in the server's temporary folder.
    assert os.listdir(server.scratch) == []
    status, headers, html = request(server, "GET", base + "/html", headers=browser_like)
    assert status == 200 and "Content-Encoding" not in headers and b"plotly.js v" in html and b'"format":"zelk-porkchop"' in html

    # The report and the JSON document of one cell, as the console's.
    (tmp_path / "cell.dat").write_text(
        "&INPUTS IP=3,4, LDATE=7,4,2005,0,0,0, ADATE=2,4,2006,0,0,0, NREV=0, IOPT=3 &END\n")
    cell = {"departure": "3", "destination": "4", "nrev": "0", "launch": "2005-07-04T00:00:00",
            "arrival": "2006-02-04T00:00:00", "objective": "3"}
    status, _, body = request(server, "POST", "/api/cell", cell)
    assert status == 200
    assert body["report"] == bs.run(["--batch", "cell.dat"], cwd=tmp_path).stdout
    assert body["json"] == bs.run(["--json", "-", "cell.dat"], cwd=tmp_path).stdout


def test_a_page_draws_at_most_what_an_html_porkchop_holds():
    # 1 065 067 cells: a grid the server takes, more than an HTML page holds.
    server = bs.Server("--max-cells", "2000000")
    try:
        status, _, started = request(server, "POST", "/api/scan", dict(
            GRID, launch="2005-01-01:2005-12-31:0.25", arrival="2005-06-01:2006-06-01:0.5"))
        assert status == 202
        assert finish(server, started["id"])["state"] == "done"
        for what in ("html", "grid"):
            status, _, body = request(server, "GET", f"/api/scan/{started['id']}/{what}")
            assert (status, body) == (413, {"error": "1065067 cells is more than a page draws (1000000); the CSV "
                                                     "table and the PNG plot hold them all"})
        status, _, csv = request(server, "GET", f"/api/scan/{started['id']}/csv")
        assert status == 200 and csv.count(b"\n") == 1 + 1065067
    finally:
        server.stop()


def cell_data_file(directory, iopt):
    (directory / "cell.dat").write_text(
        f"&INPUTS IP=3,4, LDATE=7,4,2005,0,0,0, ADATE=2,4,2006,0,0,0, NREV=0, IOPT={iopt} &END\n")
    return {"departure": "3", "destination": "4", "nrev": "0", "launch": "2005-07-04T00:00:00",
            "arrival": "2006-02-04T00:00:00", "objective": str(iopt), "type": "1"}


def test_the_ephemeris_chosen_at_the_start_serves_every_grid_and_report(tmp_path):
    server = bs.Server("--ephemeris", "erfa")
    try:
        assert "zelk serve: Ephemeris: ERFA " in server.first_line + server.proc.stdout.readline()
        _, _, setup = request(server, "GET", "/api/setup")
        assert setup["ephemeris"]["name"] == "erfa" and setup["ephemeris"]["option"] == "erfa"
        assert setup["time_scale"] == "UTC" == setup["ephemeris"]["time_scale"]
        assert [b["number"] for b in setup["bodies"] if not b["available"]] == [9]  # ERFA has no Pluto
        status, _, body = request(server, "POST", "/api/scan", dict(GRID, destination="9"))
        assert (status, body) == (400, {"error": "destination 9 (Pluto) is not in the ephemeris erfa, which "
                                                 "gives planets 1-8"})

        # The report and the JSON document of a cell, the date search and the
        # single evaluation, as the command line's with --ephemeris erfa.
        for iopt in (3, 4):
            cell = cell_data_file(tmp_path, iopt)
            status, _, body = request(server, "POST", "/api/cell", cell)
            assert status == 200, body
            args = ["--ephemeris", "erfa"] + (["--type", "1"] if iopt == 4 else [])
            assert body["report"] == bs.run(["--batch", *args, "cell.dat"], cwd=tmp_path).stdout
            assert body["json"] == bs.run(["--json", "-", *args, "cell.dat"], cwd=tmp_path).stdout
            assert json.loads(body["json"])["ephemeris"]["name"] == "erfa"
        # A date outside the coverage ends the report with its message, as
        # it ends the command line's run.
        status, _, body = request(server, "POST", "/api/cell", dict(cell, launch="0905-07-04", arrival="0906-02-04"))
        assert status == 422 and body["error"].startswith("ASTROD: date JD 2051788.5 (UTC; TDB JD 2051788.5003"), body
        assert " is outside the coverage of the ephemeris erfa for planet 3 (Earth): " in body["error"], body

        # The grids on both paths, as zelk porkchop's tables, and the grid
        # document with the ephemeris.
        for exact in ("0", "1"):
            status, _, started = request(server, "POST", "/api/scan", dict(GRID, exact=exact))
            assert status == 202
            assert finish(server, started["id"])["state"] == "done"
            cli = bs.run(["porkchop", bs.EARTH_MARS_2005, "--ephemeris", "erfa", "--launch", GRID["launch"],
                          "--arrival", GRID["arrival"], "--csv", "-"] + (["--exact"] if exact == "1" else [])).stdout
            assert request(server, "GET", f"/api/scan/{started['id']}/csv")[2].decode() == cli
            _, _, doc = request(server, "GET", f"/api/scan/{started['id']}/grid")
            assert doc["ephemeris"] == setup["ephemeris"] and doc["time_scale"] == "UTC"
            assert doc["cells_by"] == ("date search" if exact == "1" else "grid engine")
    finally:
        server.stop()


def test_an_ephemeris_that_cannot_be_used_stops_the_start_as_the_command_line_refuses_it(tmp_path):
    (tmp_path / "text.bsp").write_text("not a kernel\n")
    for value in ("", str(tmp_path / "missing.bsp"), str(tmp_path), str(tmp_path / "text.bsp")):
        r = bs.run(["serve", "--port", "0", "--ephemeris=" + value], check=False)
        cli = bs.run(["porkchop", bs.EARTH_MARS_2005, "--ephemeris=" + value, "--csv", "-"], check=False)
        assert (r.returncode, r.stdout) == (2, ""), r.stderr
        message = cli.stderr.splitlines()[0].removeprefix("zelk porkchop: ")
        assert r.stderr.splitlines()[0] == "zelk serve: " + message


@pytest.mark.parametrize("sig, name", [(signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")])
def test_stops_cleanly_on_a_signal_during_a_scan(sig, name):
    server = bs.Server("--threads", "1", "--max-cells", "5000000")
    status, _, started = request(server, "POST", "/api/scan", BIG)
    assert status == 202
    assert request(server, "GET", f"/api/scan/{started['id']}")[2]["state"] == "running"
    t0 = time.time()
    code, out, err = server.stop(sig)
    assert code == 0, err
    assert time.time() - t0 < 10
    assert out.splitlines()[-1] == f"zelk serve: stopped ({name})"
    assert listening_addresses(server.port) == []


def test_the_body_table_has_the_user_bodies_of_a_j2000data():
    # Started where examples/new_body/j2000data defines a body in slot 10.
    server = bs.Server(cwd=os.path.join(bs.SOURCE, "examples", "new_body"))
    try:
        assert "RDNAM read of NAMELIST plconn" in server.first_line  # the echo, on the console
        _, _, setup = request(server, "GET", "/api/setup")
        assert setup["bodies"][-1] == {"number": 10, "name": "Asteroid", "available": True}
        assert [b["number"] for b in setup["bodies"]] == list(range(1, 11))
        status, _, started = request(server, "POST", "/api/scan", dict(
            GRID, destination="10", launch="2027-01-01:2027-03-01:5", arrival="2027-12-01:2028-02-01:5"))
        assert status == 202
        assert finish(server, started["id"])["state"] == "done"
        _, _, grid = request(server, "GET", f"/api/scan/{started['id']}/grid")
        assert grid["title"] == "Earth to Asteroid" and grid["layers"][0]["least_c3"] is not None
    finally:
        server.stop()
