"""A stand-in for the user's browser that records what it was given instead of showing it.

It is a program named xdg-open in a folder of its own: put first on PATH, it takes the place of
the desktop's opener, which is what korvan's autorun.sh starts and what Wine's winebrowser calls
for every address a Windows program opens. Each start writes a file of its own holding its
current directory and its arguments, each ended by a zero byte, so that every byte of an address
arrives as it was handed over.
"""
import os
import time

SCRIPT = """#!/bin/sh
# Records its current directory and arguments for the disc kit; opens nothing.
record='%s'/opened-$(date +%%s%%N)-$$
{ printf '%%s\\0' "$PWD"; for arg in "$@"; do printf '%%s\\0' "$arg"; done; } >"$record.part"
mv "$record.part" "$record"
"""


class RecordingBrowser:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.records = os.path.join(self.folder, "records")
        os.makedirs(self.records, exist_ok=True)
        if "'" in self.records:
            raise ValueError("a quote in the folder's path: %s" % self.folder)
        program = os.path.join(self.folder, "xdg-open")
        with open(program, "w") as f:
            f.write(SCRIPT % self.records)
        os.chmod(program, 0o755)
        self.clear()

    def path_env(self, env=None):
        """PATH with this browser first."""
        env = os.environ if env is None else env
        return self.folder + os.pathsep + env.get("PATH", "")

    def clear(self):
        for name in os.listdir(self.records):
            os.remove(os.path.join(self.records, name))

    def opened(self):
        """[(current directory, [arguments])] of every start so far, in order."""
        starts = []
        for name in sorted(os.listdir(self.records)):
            if name.endswith(".part"):
                continue
            fields = open(os.path.join(self.records, name), "rb").read().split(b"\0")[:-1]
            fields = [f.decode("utf-8", "surrogateescape") for f in fields]
            starts.append((fields[0], fields[1:]))
        return starts

    def wait(self, seconds):
        """The starts once one is recorded, or after seconds have passed without one."""
        deadline = time.monotonic() + seconds
        while not self.opened() and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.opened()
