"""A stand-in for the user's browser that records what it was given instead of showing it.

It is a program named xdg-open in a folder of its own: put first on PATH, it takes the place of
the desktop's opener, which is what korvan's autorun.sh starts and what Wine's winebrowser calls
for every address a Windows program opens. Each start writes a file of its own holding its
current directory and its arguments, each ended by a zero byte, so that every byte of an address
arrives as it was handed over. It is one program of Debian's Python and starts no other (a
shell script would start date and mv), so that a record of every program a run started holds
exactly one entry for each start of the browser (try-disc checks that nothing else was started).
"""
import os
import sys
import time

SCRIPT = """#!%s -I
# Records its current directory and arguments for the disc kit; opens nothing, starts nothing.
import os, sys, time
record = os.path.join(%r, "opened-%%020d-%%d" %% (time.time_ns(), os.getpid()))
with open(record + ".part", "wb") as f:
    for field in [os.getcwd(), *sys.argv[1:]]:
        f.write(os.fsencode(field) + b"\\0")
os.rename(record + ".part", record)
"""

# Debian's Python, which the kit runs on; the one running this module where that is not there.
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


class RecordingBrowser:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.records = os.path.join(self.folder, "records")
        os.makedirs(self.records, exist_ok=True)
        self.program = os.path.join(self.folder, "xdg-open")
        with open(self.program, "w") as f:
            f.write(SCRIPT % (PYTHON, self.records))
        os.chmod(self.program, 0o755)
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
