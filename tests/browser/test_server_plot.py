"""`zelk serve` when PLplot has no room for the temporary file it lists its
drivers in: a PNG request once ended the whole server with PLplot's "No
device drivers found". Now it is an error answer naming the directory, and
the server goes on serving. The PNG plots, written by the program's own
PNG writer, decode in the browser to the picture drawn."""
import resource
import signal

import browser_support as bs
from test_server_api import GRID, finish, request


def test_no_room_for_plot_temporaries_is_an_error_answer_not_an_exit():
    # A file-size limit of 0 makes every write to a file fail, as a full
    # $TMPDIR does; the server writes no other file. Set for the child only.
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    old = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (0, hard))
    try:
        server = bs.Server()
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
        signal.signal(signal.SIGXFSZ, old)
    try:
        status, _, started = request(server, "POST", "/api/scan", GRID)
        assert status == 202
        assert finish(server, started["id"])["state"] == "done"
        base = f"/api/scan/{started['id']}"
        for _ in range(2):
            status, _, body = request(server, "GET", base + "/png")
            assert status == 422
            assert body["error"] == ("the plotting library cannot start: cannot write a temporary file in TMPDIR '"
                                     + server.scratch + "': File too large")
        assert server.proc.poll() is None
        status, _, csv = request(server, "GET", base + "/csv")
        assert status == 200 and csv.startswith(b"launch_jd,")
    finally:
        code, out, err = server.stop()
    assert code == 0, err
    assert "PLPLOT" not in out + err


def test_png_plots_decode_in_the_browser_to_the_picture_drawn(browser, tmp_path):
    # The PNG's rows are filtered and deflated by the program's own writer:
    # Chromium's decoder reads them back, white page, blue C3 lines of the
    # plain plot, the highest C3 band's orange of the atlas.
    import base64
    cases = [("plain.png", [bs.EARTH_MARS_2005], (0, 70, 200)),
             ("atlas.png", [bs.EARTH_MARS_2005, "--max-c3", "20"], (0xF4, 0x6D, 0x43))]
    for name, args, colour in cases:
        bs.run(["porkchop", *args, "--plot", name], cwd=tmp_path)
        data = base64.b64encode((tmp_path / name).read_bytes()).decode()
        browser.get("about:blank")
        got = browser.execute_async_script("""
            const [src, colour, done] = arguments;
            const img = new Image();
            img.onerror = () => done('cannot decode');
            img.onload = () => {
              const c = document.createElement('canvas');
              c.width = img.naturalWidth; c.height = img.naturalHeight;
              const g = c.getContext('2d');
              g.drawImage(img, 0, 0);
              const p = g.getImageData(0, 0, c.width, c.height).data;
              let hits = 0;
              for (let k = 0; k < p.length; k += 4)
                if (Math.abs(p[k] - colour[0]) + Math.abs(p[k + 1] - colour[1]) + Math.abs(p[k + 2] - colour[2]) < 12) ++hits;
              done([c.width, c.height, Array.from(p.slice(0, 4)), hits]);
            };
            img.src = 'data:image/png;base64,' + src;""", data, list(colour))
        assert got != "cannot decode", name
        width, height, corner, hits = got
        assert (width, height) == (1400, 1000), name
        assert corner == [255, 255, 255, 255], name
        assert hits > 500, f"{name}: {hits} pixels of {colour}"
