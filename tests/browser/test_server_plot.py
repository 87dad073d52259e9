"""`zelk serve` when PLplot has no room for the temporary file it lists its
drivers in: a PNG request once ended the whole server with PLplot's "No
device drivers found". Now it is an error answer naming the directory, and
the server goes on serving."""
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
