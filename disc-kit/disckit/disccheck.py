"""What the launchers make of a disc folder's Zomet.ini and Korvan.cfg, as disc-check (built from
the launchers' own readers) reports it. The kit's tools ask this module; none of them reads the
launchers' files by rules of its own."""
import json
import subprocess
from pathlib import Path

from . import PROJECT

DEFAULT = PROJECT / "build/linux/disc-check"
BUILD_HINT = "cmake --preset linux && cmake --build --preset linux --target disc-check"


class DiscCheckError(Exception):
    pass


def find(path=None):
    """The disc-check program to run: PATH if given, else the linux preset's."""
    program = Path(path) if path else DEFAULT
    if not program.is_file():
        raise DiscCheckError(f"disc-check not found: {program} (build it first: {BUILD_HINT})")
    return program


def check(folder, program=None):
    """Returns disc-check's report of FOLDER as a dict of str to bytes (each value byte for byte),
    with the exit status under "exit"."""
    run = subprocess.run([str(find(program)), "--json", str(folder)], capture_output=True)
    if run.returncode not in (0, 1):
        raise DiscCheckError(f"disc-check failed on {folder} ({run.returncode}): "
                             f"{run.stderr.decode('utf-8', 'replace').strip()}")
    report = {key: value.encode("latin-1") for key, value in json.loads(run.stdout.decode("ascii")).items()}
    report["exit"] = run.returncode
    return report
