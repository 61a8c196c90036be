"""Checks a contact sheet in headless Chromium against the run that wrote it.

check_gallery.py PAGE MANIFEST FOLDER [QUERY...]

PAGE is the page, MANIFEST the run's JSON Lines (--manifest), FOLDER the
pictures' folder. Every card's image must load at its record's width (each
card is scrolled into view: the images load lazily), the cards must be the
picture files in FOLDER, each named as its file, no script of a name may run
(window.A stays unset), each QUERY typed into the filter must leave exactly
the cards whose file name or archive path holds it (in any case), the
background switch must paint the pictures' ground, and a click must show a
picture at full size. Exit 0: all hold; 1: one did not (said on standard
output); 77: no browser to run here (said why).
"""

import json
import os
import sys
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError as e:
    print("no selenium:", e)
    sys.exit(77)

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def browser(profile, page_load_strategy=None):
    """Debian's headless Chromium through chromedriver, with its profile in
    the folder profile; page_load_strategy "none" makes get() return at once."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    flags = ["--headless=new", "--disable-dev-shm-usage", "--disable-gpu", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--no-first-run", "--window-size=1280,900",
             "--user-data-dir=" + profile]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    for flag in flags:
        options.add_argument(flag)
    if page_load_strategy:
        options.page_load_strategy = page_load_strategy
    return webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)


def page_url(path):
    from urllib.parse import quote
    return "file://" + quote(os.path.abspath(path).encode("utf-8", "surrogateescape"))


def standing_records(manifest):
    """The record of each file the run left, by name: a later written record
    of a name is the file that replaced the earlier one."""
    records = {}
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            r = json.loads(line)
            if r.get("type") == "picture" and r.get("status") in ("written", "kept"):
                records[r["file"]] = r
    return records


def wait_for(driver, script, arg, seconds=15):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if driver.execute_script(script, arg):
            return True
        time.sleep(0.05)
    return False


class Failed(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise Failed(text)


def check_cards(driver, records, folder):
    cards = driver.find_elements(By.CSS_SELECTOR, ".card")
    names = [c.find_element(By.CSS_SELECTOR, ".name").text for c in cards]
    files = sorted(n for n in os.listdir(folder) if n.endswith((".bmp", ".png")))
    expect(sorted(names) == files, "cards %s against the files %s" % (sorted(names), files))
    expect(len(names) == len(set(names)), "a file has two cards: %s" % names)
    for card, name in zip(cards, names):
        driver.execute_script("arguments[0].scrollIntoView()", card)
        img = card.find_element(By.TAG_NAME, "img")
        expect(img.get_attribute("loading") == "lazy", name + ": its image is not lazy")
        loaded = wait_for(driver, "return arguments[0].complete && arguments[0].naturalWidth > 0", img)
        expect(loaded, name + ": its image did not load from " + str(img.get_attribute("src")))
        width = driver.execute_script("return arguments[0].naturalWidth", img)
        expect(width == records[name]["width"], "%s: %d pixels wide, its record says %d" % (name, width,
                                                                                      records[name]["width"]))
        shown = driver.execute_script("return arguments[0].clientWidth", img)
        expect(shown <= 256, "%s shown %d pixels wide" % (name, shown))
    return cards, names


def check_filter(driver, cards, names, records, queries):
    box = driver.find_element(By.ID, "filter")
    for query in queries:
        box.clear()
        box.send_keys(query)
        q = query.lower()
        wanted = sorted(n for n in names if q in n.lower() or q in records[n]["archive"].lower())
        shown = sorted(n for c, n in zip(cards, names) if c.is_displayed())
        expect(shown == wanted, "filter %r shows %s, not %s" % (query, shown, wanted))
    box.clear()
    box.send_keys(" ")
    box.clear()
    driver.execute_script("document.getElementById('filter').dispatchEvent(new Event('input'))")
    expect(all(c.is_displayed() for c in cards), "an empty filter hides cards")


def check_background_and_click(driver, cards, names, records):
    ground = "return getComputedStyle(document.querySelector('.pic')).backgroundColor"
    for value, colour in (("black", "rgb(0, 0, 0)"), ("white", "rgb(255, 255, 255)")):
        driver.find_element(By.CSS_SELECTOR, "input[name=bg][value=%s]" % value).click()
        expect(driver.execute_script(ground) == colour, "background %s paints %s" % (value,
                                                                                  driver.execute_script(ground)))
    wide = [(c, n) for c, n in zip(cards, names) if records[n]["width"] > 256]
    if wide:
        card, name = wide[0]
        img = card.find_element(By.TAG_NAME, "img")
        driver.execute_script("arguments[0].scrollIntoView()", img)
        img.click()
        shown = driver.execute_script("return arguments[0].clientWidth", img)
        expect(shown == records[name]["width"], "%s shown %d wide after a click" % (name, shown))


def main():
    page, manifest, folder, queries = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            print("no", program)
            return 77
    records = standing_records(manifest)
    profile = os.path.join(os.path.dirname(os.path.abspath(manifest)), "chromium-profile")
    driver = browser(profile)
    try:
        driver.get(page_url(page))
        cards, names = check_cards(driver, records, folder)
        check_filter(driver, cards, names, records, queries)
        check_background_and_click(driver, cards, names, records)
        expect(driver.execute_script("return typeof window.A") == "undefined", "a name ran a script")
    except Failed as e:
        print(e)
        return 1
    finally:
        driver.quit()
    print("%d cards checked" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
