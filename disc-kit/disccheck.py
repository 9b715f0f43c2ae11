"""What the launchers make of a disc folder's Zomet.ini and Korvan.cfg, as disc-check (built from
the launchers' own readers) reports it. The kit's tools ask this module; none of them reads the
launchers' files by rules of its own."""
import json
import re
import subprocess
import urllib.parse
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT = ROOT / "build/linux/disc-check"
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
    if "zomet.kind" not in report and report.get("zomet.status") == b"0":
        report.update(_companion_reading(report["zomet.OriginalURL"]))
    return report


PROGRAMS = (b"exe", b"bat", b"cmd", b"com", b"scr", b"lnk", b"pif")


def _companion_reading(address):
    """zomet.kind, zomet.target and zomet.refusal for a disc-check that does not report them yet:
    the default startup.exe's reading (web addresses as they stand, otherwise a path below the
    disc's root, percent-escapes decoded). Stands in until disc-check reports them from the
    companion's own code; a disc-check that does is always taken instead."""
    if re.match(rb"(?i)https?:", address):
        return {"zomet.kind": b"web"}
    if b":" in address:
        return {"zomet.kind": b"refused", "zomet.refusal": b"a ':' (another scheme, or a drive) is not an address "
                                                          b"of the disc's content"}
    parts = [p for p in re.split(rb"[/\\]", address) if p]
    if any(p in (b".", b"..") or p.endswith((b".", b" ")) for p in parts):
        return {"zomet.kind": b"refused", "zomet.refusal": b"a '.' or '..' part, or a part that ends in a dot or "
                                                          b"a blank, may name another file than it seems"}
    if parts and parts[-1].rstrip(b". ").rpartition(b".")[2].lower() in PROGRAMS:
        return {"zomet.kind": b"refused", "zomet.refusal": b"it names a program, which this disc does not run"}
    return {"zomet.kind": b"file", "zomet.target": urllib.parse.unquote_to_bytes(b"/".join(parts))}
