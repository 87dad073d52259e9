import pytest

import browser_support as bs


@pytest.fixture
def browser(tmp_path):
    driver = bs.new_browser(str(tmp_path / "chromium-profile"))
    yield driver
    driver.quit()


@pytest.fixture
def server():
    """A zelk serve of the test's own, with the default limits."""
    s = bs.Server()
    yield s
    s.stop()
