"""Opens a contact sheet in headless Chromium and prints, per round, how
long its first N images take to have loaded (complete, naturalWidth > 0),
in milliseconds since the navigation began (the page's own clock), and the
median.

gallery_first_images.py PAGE [N] [ROUNDS]    (defaults: 20, 5)
"""

import os
import statistics
import sys
import tempfile
import time
from urllib.parse import quote

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from check_gallery import browser  # noqa: E402  the browser the tests drive

FIRST_LOADED = """
const n = arguments[0];
const images = Array.from(document.images).slice(0, n);
if (images.length < n || !images.every(i => i.complete && i.naturalWidth > 0)) return null;
return performance.now();
"""


def one_round(page, n):
    with tempfile.TemporaryDirectory() as profile:
        # get() returns at once, so that the page's own clock tells the time.
        driver = browser(profile, "none")
        try:
            driver.get("file://" + quote(os.path.abspath(page)))
            deadline = time.time() + 120
            while time.time() < deadline:
                try:
                    at = driver.execute_script(FIRST_LOADED, n)
                except Exception:  # the document is not there yet
                    at = None
                if at is not None:
                    return at
                time.sleep(0.01)
            raise SystemExit("the first %d images did not load within 120 s" % n)
        finally:
            driver.quit()


def main():
    page = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    times = [one_round(page, n) for _ in range(rounds)]
    print("rounds (ms): " + " ".join("%.0f" % t for t in times))
    print("first %d images loaded: median %.0f ms" % (n, statistics.median(times)))


if __name__ == "__main__":
    main()
