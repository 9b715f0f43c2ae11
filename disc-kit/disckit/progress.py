"""The build's one line of progress on a terminal, rewritten in place, whatever the build is at:
listing the folder, reading the pages' links, checking the disc, writing the image. Shown only
when standard output is a terminal, and once the build has gone on for DISC_PROGRESS_AFTER seconds
(2 unless set); put away (hold) before anything else is printed, and at the end (close).

    line = Line()
    line.phase(lambda: f"reading the pages' links: {done:,} of {count:,} pages")
    line.start()          # a thread redraws it a few times a second (once nothing forks any more)
    with line.held():     # the line put away while other lines are printed
        print(...)
    line.close()
"""
from __future__ import annotations

import os
import sys
import threading
import time
from contextlib import contextmanager

from .problems import PROG

EVERY = 0.2  # seconds between two redraws of the ticking thread


class Line:
    def __init__(self, stream=None, on=None):
        self.stream = stream or sys.stdout
        self.start_time = time.monotonic()
        self.after = float(os.environ.get("DISC_PROGRESS_AFTER", "2"))
        if on is None:
            try:
                on = self.stream.isatty()
            except (AttributeError, ValueError):
                on = False
        self.on = on
        self.text = None  # a callable that gives the line's text, or None
        self.shown = self.holding = False
        self.lock = threading.Lock()
        self.ended = threading.Event()
        self.thread = None

    def phase(self, text):
        """What the line says from now on: text() gives it; drawn at once when it is due."""
        self.text = text
        self.tick()

    def tick(self):
        """Draws the line, when it is due and not held."""
        if not self.on or self.text is None or time.monotonic() - self.start_time < self.after:
            return
        with self.lock:
            if self.holding or self.ended.is_set():
                return
            self._draw(self.text())

    def _draw(self, text):
        self.stream.write(f"\r\x1b[K{PROG}: {text}")
        self.stream.flush()
        self.shown = True

    def start(self):
        """A thread that redraws the line until close(); started once the build forks nothing more."""
        if self.on and self.thread is None:
            self.thread = threading.Thread(target=self._run, daemon=True)
            self.thread.start()

    def _run(self):
        while not self.ended.wait(EVERY):
            try:
                self.tick()
            except Exception:  # noqa: B902 - the line is no reason to stop a build
                return

    def _clear(self):
        if self.shown:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
            self.shown = False

    @contextmanager
    def held(self):
        """The line put away while the caller prints; drawn again after."""
        with self.lock:
            self.holding = True
            self._clear()
        try:
            yield
        finally:
            with self.lock:
                self.holding = False

    def close(self, last=None):
        """Ends the line: last, when given and the line was shown, is drawn once more before it is
        put away (a writing line at 100%)."""
        self.ended.set()
        if self.thread is not None:
            self.thread.join(timeout=5)
            self.thread = None
        with self.lock:
            if self.shown and last is not None:
                self._draw(last)
            self._clear()
