#!/usr/bin/env python3
"""Opens HTML pages in headless Chromium and checks each as a reader would see it: it loads
without a console error (a script error, a failed load, a message at level error) and its
screenshot is not blank. Standard library only: Chromium is driven through its DevTools protocol
over a pipe (--remote-debugging-pipe), no driver and no network.

    tools/browser_check.py [--chromium PATH] [--screenshots FOLDER] PAGE.html...

Exit status 0 when every page passes, 1 when one fails, 77 when there is no Chromium (Debian's
chromium, of the ci group of tools/dependencies.sh): CTest reports the test as skipped then.
"""
import argparse
import base64
import json
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIPPED = 77
# As this machine's Chromium needs them: no sandbox as root, no GPU, and no connection of its own
# to the network (which is closed here and would fill the log with refusals).
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--hide-scrollbars", "--remote-debugging-pipe"]
WIDTH, HEIGHT = 1100, 1400
TIMEOUT = 60  # seconds for one page to load


class Browser:
    """Chromium with the DevTools protocol on fds 3 (commands in) and 4 (replies and events out)."""

    def __init__(self, chromium, profile):
        to_child, self._commands = os.pipe()
        self._replies, from_child = os.pipe()

        def place_pipes():
            # Copies first, so that neither end is overwritten by the other's move to 3 or 4.
            reading, writing = os.dup(to_child), os.dup(from_child)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.process = subprocess.Popen(
            [chromium] + FLAGS + ["--user-data-dir=" + profile, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            pass_fds=(3, 4), preexec_fn=place_pipes)
        os.close(to_child)
        os.close(from_child)
        self._buffer = b""
        self._next_id = 0
        self.events = []

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._replies], [], [], left)[0]:
                raise TimeoutError("Chromium did not answer in time")
            chunk = os.read(self._replies, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=TIMEOUT):
        """Sends a command and returns its result; events met meanwhile are kept in `events`."""
        self._next_id += 1
        command = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self._commands, json.dumps(command).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            message = self._read_message(deadline)
            if message.get("id") == self._next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message["result"]
            self.events.append(message)

    def wait_for(self, method, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while not any(event.get("method") == method for event in self.events):
            self.events.append(self._read_message(deadline))

    def drain(self, seconds):
        """Takes the events that arrive within `seconds` (late errors of a page)."""
        deadline = time.monotonic() + seconds
        try:
            while True:
                self.events.append(self._read_message(deadline))
        except TimeoutError:
            pass

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except Exception:  # pylint: disable=broad-except
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._commands)
        os.close(self._replies)


def console_errors(events):
    """The errors a page's console showed: exceptions, console.error, log entries at error level."""
    errors = []
    for event in events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.exceptionThrown":
            errors.append("exception: %s" % params["exceptionDetails"].get("text"))
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            errors.append("console.%s: %s" % (params["type"], [a.get("value") for a in params["args"]]))
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            entry = params["entry"]
            errors.append("%s: %s %s" % (entry.get("source"), entry.get("text"), entry.get("url", "")))
    return errors


def png_pixels(data):
    """The pixels of an 8-bit RGB or RGBA PNG without interlace, as rows of bytes (RGBA or RGB)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    position, compressed = 8, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("a PNG of another kind: depth %d, colour %d" % (depth, colour))
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            compressed += body
        position += 12 + length
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                row[i] = (row[i] + row[i - channels]) & 0xff
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + previous[i]) & 0xff
        elif kind == 3:
            for i in range(stride):
                left = row[i - channels] if i >= channels else 0
                row[i] = (row[i] + ((left + previous[i]) >> 1)) & 0xff
        elif kind == 4:
            for i in range(stride):
                a = row[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + predictor) & 0xff
        rows.append(bytes(row))
        previous = row
    return width, height, channels, rows


def blankness(png):
    """How much of a screenshot shows something: the share of its pixels that are not the colour
    of its first pixel (the page's ground), and how many colours it shows."""
    width, height, channels, rows = png_pixels(png)
    ground = rows[0][:3]
    other, colours = 0, set()
    for row in rows:
        for x in range(0, width * channels, channels):
            pixel = row[x:x + 3]
            colours.add(pixel)
            other += pixel != ground
    return other / float(width * height), len(colours)


def check_page(browser, page, screenshots):
    """The page's console errors and its screenshot's measures; the screenshot is kept when asked."""
    target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    browser.events = []
    for domain in ("Page", "Runtime", "Log"):
        browser.call(domain + ".enable", session=session)
    browser.call("Emulation.setDeviceMetricsOverride",
                 {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False},
                 session=session)
    browser.call("Page.navigate", {"url": "file://" + os.path.abspath(page)}, session=session)
    browser.wait_for("Page.loadEventFired")
    browser.drain(0.5)
    errors = console_errors(browser.events)
    shot = base64.b64decode(browser.call("Page.captureScreenshot", {"format": "png"},
                                         session=session)["data"])
    if screenshots:
        name = os.path.splitext(os.path.basename(page))[0] + ".png"
        with open(os.path.join(screenshots, name), "wb") as out:
            out.write(shot)
    browser.call("Target.closeTarget", {"targetId": target})
    return errors, blankness(shot)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pages", nargs="+")
    parser.add_argument("--chromium", default=None)
    parser.add_argument("--screenshots", help="keep each page's screenshot in this folder")
    parser.add_argument("--least-drawn", type=float, default=0.05,
                        help="the least share of a screenshot's pixels that must not be its ground")
    arguments = parser.parse_args()
    chromium = arguments.chromium or shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("SKIPPED: no Chromium to open the pages in: install Debian's chromium "
              "(tools/dependencies.sh ensure ci)")
        return SKIPPED
    failed = 0
    with tempfile.TemporaryDirectory(prefix="quelvar-chromium-") as profile:
        browser = Browser(chromium, profile)
        try:
            for page in arguments.pages:
                errors, (drawn, colours) = check_page(browser, page, arguments.screenshots)
                verdict = "ok"
                if errors:
                    verdict = "console errors: " + "; ".join(errors)
                elif drawn < arguments.least_drawn or colours < 16:
                    verdict = "blank: %.1f %% drawn, %d colours" % (100 * drawn, colours)
                failed += verdict != "ok"
                print("%s: %s (%.1f %% of the screenshot drawn, %d colours)" %
                      (page, verdict, 100 * drawn, colours))
        finally:
            browser.close()
    print("%d passed, %d failed" % (len(arguments.pages) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
