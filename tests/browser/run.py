#!/usr/bin/env python3
"""Runs one file of the browser tests with pytest.

Exits with 77, which CTest counts as a skipped test, when a package the
tests need is missing (printing which, and that scripts/setup --tests
installs it), or when a test skipped itself for the same reason; CI fails
on any skipped test.
"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def main():
    test_file = sys.argv[1]
    missing = [pkg for mod, pkg in (("pytest", "python3-pytest"),) if importlib.util.find_spec(mod) is None]
    if not os.path.basename(test_file).startswith("test_server_api"):
        import browser_support
        missing += browser_support.missing_browser_packages()
    if missing:
        print(f"SKIPPED {os.path.basename(test_file)}: {', '.join(missing)} not installed "
              "(scripts/setup --tests installs it)")
        return 77

    import pytest

    class Skips:
        reasons = []

        def pytest_runtest_logreport(self, report):
            if report.skipped:
                self.reasons.append(f"{report.nodeid}: {report.longrepr}")

    skips = Skips()
    status = pytest.main(["-q", "-p", "no:cacheprovider", "-o", "console_output_style=classic", "--rootdir", HERE,
                          test_file], plugins=[skips])
    if status == 0 and skips.reasons:
        for r in skips.reasons:
            print("SKIPPED", r)
        return 77
    return int(status)


if __name__ == "__main__":
    sys.exit(main())
