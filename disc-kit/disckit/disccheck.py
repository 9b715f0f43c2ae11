"""What the launchers make of a disc folder's Zomet.ini and Korvan.cfg, as disc-check (built from
the launchers' own readers) reports it. The kit's tools ask this module; none of them reads the
launchers' files by rules of its own."""
import json
import subprocess
from pathlib import Path

from . import PROJECT
from .problems import DiscError

DEFAULT = PROJECT / "build/linux/disc-check"
BUILD_HINT = "cmake --preset linux && cmake --build --preset linux --target disc-check"


class DiscCheckError(DiscError):
    """disc-check is missing, failed or gave no answer."""


def find(path=None):
    """The disc-check program to run: PATH if given, else the linux preset's."""
    program = Path(path) if path else DEFAULT
    if not program.is_file():
        raise DiscCheckError(f"disc-check not found: {program} (build it first: {BUILD_HINT})")
    return program


# The statuses disc-check reports that the kit tells apart: korvan.status when korvan cannot open
# its Korvan.cfg at all; zomet.status of a Zomet.ini Zomet reads without a failure.
KORVAN_UNREADABLE = b"-2"
ZOMET_OK = b"0"

# disc-check reads two small files and answers at once; a run that takes longer is stuck.
TIMEOUT = 120


def _run(program, args, what, stdin=b""):
    try:
        run = subprocess.run([str(find(program)), "--json", *args], input=stdin, capture_output=True,
                             timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise DiscCheckError(f"disc-check gave no answer on {what} within {TIMEOUT} s: stopped") from None
    if run.returncode not in (0, 1):
        raise DiscCheckError(f"disc-check failed on {what} ({run.returncode}): "
                             f"{run.stderr.decode('utf-8', 'replace').strip()}")
    return run.returncode, json.loads(run.stdout.decode("ascii"))


def check(folder, program=None):
    """Returns disc-check's report of FOLDER as a dict of str to bytes (each value byte for byte),
    with the exit status under "exit"."""
    status, answer = _run(program, [str(folder)], folder)
    report = {key: value.encode("latin-1") for key, value in answer.items()}
    report["exit"] = status
    return report


def names(asked, program=None, then=None):
    """{name: refusal} for each of the names asked (bytes, each one name of the disc as Windows
    sees it): the default startup.exe's refusal of a file of that name, b"" where it would open
    one (disc-check --names, the companion's own rule). then, if given, is a function of those
    answers that gives further names to judge (the kit's rename advice), answered in one more
    run."""
    answers = {}
    for _ in range(2):
        asked = [name for name in dict.fromkeys(asked) if name not in answers]
        if asked:
            if any(b"\0" in name for name in asked):
                raise DiscCheckError("a name holds a NUL byte")
            _, answer = _run(program, ["--names"], "the disc's names", b"".join(n + b"\0" for n in asked))
            refusals = answer["names"]
            if len(refusals) != len(asked):
                raise DiscCheckError(f"disc-check answered {len(refusals)} of {len(asked)} names")
            answers.update(zip(asked, (r.encode("latin-1") for r in refusals)))
        if then is None:
            break
        asked, then = then(answers), None
    return answers
