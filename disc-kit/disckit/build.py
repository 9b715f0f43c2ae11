"""Assembles a disc folder from the built launchers and a disc's own files, and writes it as an
ISO 9660 image with Joliet (what Windows reads) and Rock Ridge (what Linux reads, modes included).

The image's volume label is the VOLUME_ID of the disc's Zomet.ini as Zomet.exe reads it (disc-check says),
so what Zomet looks for and what the disc carries cannot drift apart. The build stops, with the
reason, on a disc that would not work: a Zomet.ini or Korvan.cfg that would make the launchers fail
or open the wrong address, an address of a file that is not on the disc, an autorun.inf naming what
is not there, or a name that Windows would not read as it is.

    make-disc-image --disc DIR --out IMAGE [--startup FILE] [--sign-cert CERT --sign-key KEY
                    [--sign-pkcs11-module PATH] [--sign-pass-file FILE] [--sign-timestamp URL]
                    [--sign-chain FILE]] [--korvan FILE] [--korvan-aarch64 FILE] [--zomet FILE]
                    [--disc-check FILE] [--media cd|dvd|dvd-dl|bd] [--strict] [--keep NAME ...]

    make-disc-image --disc DIR --check [--media cd|dvd|dvd-dl|bd] [--strict] [--keep NAME ...]

Every file and folder of --disc goes on the disc, except the litter and the folders of other
systems and tools (.git/, .svn/, .hg/, .DS_Store, ._NAME, .Trashes/, .fseventsd/, .Spotlight-V100/,
Thumbs.db, desktop.ini, __MACOSX/) and editor leftovers (NAME~, #NAME#, .#NAME, .NAME.swp), each
named on the "left out" line (--keep NAME puts one on the disc all the same); symbolic links whose
target lies inside the folder are followed; then korvan, Zomet.exe and startup.exe;
then the Linux way in (linux_entry.py): korvan-aarch64, autorun.sh, autoopen and README.txt
(README-LINUX.txt beside a README.txt of the folder's own, which is kept).
After writing, the image is read back: its Joliet tree (what Windows reads) and its Rock Ridge
tree (what Linux reads) must list every file of the disc under its own name.

The steps, each once: plan (disc-check reads the folder; disc_folder lists it, the only walk of
the folder; the programs are found; the kit's own files are planned, kit_files, and whether the
disc has an autoopen is decided); then, when the programs are there and the disc has a label, the
kit's own files are made in a folder of their own (kit_files and linux_entry), signed, and the writer
starts on the disc straight from the listing (it is given every entry, or a folder whole where the
listing takes all of it as it is, and where it reads it: nothing of the publisher's folder is
copied). While it writes, page_links reads the pages' links and disc_rules judges the listing, the
links and the report (judge): every problem and warning is printed, one line each, and on a problem the writer is
stopped and what it wrote removed (--check stops there, with the summary: exit 0 when the disc would
build, 1 when not, and writes nothing). The image is read back in one pass over its directories
while the files' data is still being written, and compared with the listing.

The same folder and programs give the same image bytes: every date in the image is
SOURCE_DATE_EPOCH when set, else the newest modification time of the folder's files; owners are
0, modes the listing's, names UTF-8 whatever the locale, and no startup file of xorriso is read.
The image's SHA-256 goes to IMAGE.sha256 beside it (`sha256sum -c IMAGE.sha256`), computed while
the image is written. On a terminal a build of more than two seconds shows how much is written.

A disc.toml at the top of --disc describes the disc once (disc_toml): the Zomet.ini, Korvan.cfg and
autorun.inf the folder lacks are written from it into the image, and the options it gives are taken
where the command line gives none. A build writes its image, IMAGE.sha256 and IMAGE.proof.html (the
proof sheet, proof_sheet) under temporary names beside --out (image_writer.Staging) and puts them in
place only when it has succeeded: whatever fails, what was at --out stays as it was. Every run ends
with one line that gives its verdict; --json prints the run as one JSON object on standard output
(outcome; docs/kit-output.schema.json), the lines on standard error.

    make-disc-image --init DIR          a starting DIR/disc.toml, and what it chose
"""
import argparse
import os
import re
import signal
import sys
import tempfile
import threading
import traceback
from dataclasses import dataclass
from pathlib import Path

from . import disc_folder, disc_links, disc_rules, disc_toml, disccheck, image_writer, kit_files, layout, linux_entry
from . import outcome, page_links, places, progress, proof_sheet, signing, summary
from .image_writer import ImageWriter, Staging, clear_out, digest_path, proof_path, require_writable
from .problems import PROG, DiscError
from .signing import is_default_companion


def image_date(listing, environ):
    """The one time every date of the image takes, in seconds since 1970: SOURCE_DATE_EPOCH when
    it is set, else the newest modification time of the publisher's files (not of its folders,
    which change when litter comes and goes, nor of the kit's, which are made anew by each build),
    so that an untouched folder gives the same image whenever it is built."""
    value = environ.get("SOURCE_DATE_EPOCH")
    if value is not None:
        if not re.fullmatch(r"[0-9]{1,11}", value):
            raise DiscError(f"SOURCE_DATE_EPOCH={value!r} is not a number of seconds since 1970")
        return int(value)
    times = [e.mtime_ns for e in listing.entries if e.kind == disc_folder.FILE and not e.kit]
    return max(times, default=0) // 1_000_000_000


class Stopped(BaseException):
    """SIGINT, SIGTERM or SIGHUP reached the build."""


STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Run:
    """What the run says: the problems (and errors), the warnings and the summary, one line each on
    the terminal, and with --json the one JSON object on standard output (outcome.Outcome), the
    lines then all on standard error. Every run ends with one closing line (close())."""

    def __init__(self):
        self.result = outcome.Outcome(PROG)
        self.json = False
        self.out = sys.stdout  # where the JSON object goes (standard output as the run began)

    def line(self, text):
        """A line of the summary: on standard output (standard error with --json)."""
        print(f"{PROG}: {text}", flush=True)

    def problem(self, problem):
        self.result.problems.append(problem)
        print(f"{PROG}: {problem}", file=sys.stderr, flush=True)

    def warning(self, note):
        self.result.warnings.append(note)
        print(f"{PROG}: warning: {note}", file=sys.stderr, flush=True)

    def close(self, status, closing, failed=False):
        """The closing line (the verdict: on standard error for a build that failed), and with --json
        the object."""
        print(f"{PROG}: {closing}", file=sys.stderr if failed else sys.stdout, flush=True)
        if self.json:
            self.out.write(self.result.json(status) + "\n")
            self.out.flush()
        return status

    def failed(self, error=None):
        """The closing line of a build that wrote nothing, after error (one line, as a problem)."""
        if error is not None:
            self.problem(error)
            if self.result.error is None:
                self.result.error = str(error)
        problems, warnings = len(self.result.problems), len(self.result.warnings)
        return self.close(1, f"{summary.counted(problems, 'problem')}: no image written"
                             + (f" ({summary.counted(warnings, 'warning')})" if warnings else ""), failed=True)


def main():
    """The build, ended early by SIGINT (Ctrl-C), SIGTERM or SIGHUP (the terminal closed) with what
    it wrote removed and one line; whatever ends it, its last line says so."""
    owner = os.getpid()
    run = Run()

    def stop(signum, frame):
        if os.getpid() != owner:  # a process the build forked: it ends with it
            os._exit(128 + signum)
        for each in STOPPING:
            signal.signal(each, signal.SIG_IGN)  # the cleaning up is not stopped in its turn
        raise Stopped(signum)

    for each in STOPPING:
        signal.signal(each, stop)
    try:
        a = options()
        run.json, run.result.check = a.json, a.check
        if a.json:
            sys.stdout = sys.stderr  # every line, the progress line too: standard output is the object's
        return init(a) if a.init is not None else build(a, run)
    except Stopped as e:
        run.result.error = f"stopped ({signal.Signals(e.args[0]).name})"
        return run.close(128 + e.args[0], f"stopped ({signal.Signals(e.args[0]).name}): no image written",
                         failed=True)
    except Exception as e:  # a fault of the kit's own: one line that says where, and no traceback
        where = traceback.extract_tb(e.__traceback__)[-1]
        return run.failed(f"{Path(where.filename).name}:{where.lineno}: the kit failed ({type(e).__name__}: {e}); "
                          f"nothing was written: please report this line to the kit's developers")


def init(a):
    """make-disc-image --init FOLDER: a starting disc.toml, and what it chose."""
    try:
        path, said = disc_toml.init(a.init, a.disc_check)
    except (ValueError, OSError, DiscError) as e:
        print(f"{PROG}: {e}", file=sys.stderr)
        print(f"{PROG}: --init: no disc.toml written", file=sys.stderr)
        return 1
    for line in said:
        print(f"{PROG}: {line}")
    print(f"{PROG}: wrote {path}")
    return 0


def parser(where=None):
    """make-disc-image's command line, its defaults taken from where (places.here() when None): its
    --help, its manual page and its completion (disckit.manual)."""
    where = places.here() if where is None else where
    p = argparse.ArgumentParser(prog=PROG, description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    p.add_argument("--disc", "--sample", dest="disc", type=Path, default=where.disc,
                   help="the publisher's folder: the disc's own files, with Zomet.ini and Korvan.cfg or a disc.toml"
                        + ("" if where.disc is not None else " (needed but with --init)"))
    p.add_argument("--out", type=Path, default=where.out,
                   help="the image to write, IMAGE.sha256 and IMAGE.proof.html beside it; or a FIFO or a device to "
                        "stream it into" + ("" if where.out is not None else " (needed but with --check and --init)"))
    p.add_argument("--check", action="store_true",
                   help="report every problem, every warning and the summary; write no image")
    p.add_argument("--json", action="store_true",
                   help="print one JSON object on standard output (docs/kit-output.schema.json); the lines go to "
                        "standard error")
    p.add_argument("--init", metavar="FOLDER", type=Path,
                   help="write a starting disc.toml into FOLDER from what it holds, say what it chose, and stop")
    p.add_argument("--media", choices=sorted({kind for kind, _, _ in layout.MEDIA}),
                   help="refuse an image that does not fit this kind of disc")
    p.add_argument("--strict", action="store_true", default=None,
                   help="refuse links between the pages that miss, too")
    p.add_argument("--keep", metavar="NAME", action="append", default=None,
                   help="put on the disc a file or folder the builder would leave out (.git, Thumbs.db, NAME~, "
                        "...): its name, or its path below --disc, in any letter case; repeatable")
    p.add_argument("--startup", type=Path, default=where.startup,
                   help="the companion Zomet.exe starts (the default opens the address in the browser)")
    p.add_argument("--korvan", type=Path, default=where.korvan, help="the Linux launcher (x86-64)")
    p.add_argument("--korvan-aarch64", type=Path, default=where.korvan_aarch64,
                   help="the Linux launcher for 64-bit ARM, on the disc as korvan-aarch64")
    p.add_argument("--zomet", type=Path, default=where.zomet, help="the Windows launcher")
    p.add_argument("--disc-check", type=Path, default=where.disc_check,
                   help="the disc-check program that reads the disc's files")
    signing.add_options(p)
    return p


def options(argv=None):
    p = parser()
    a = p.parse_args(argv)
    if a.init is None and a.disc is None:
        p.error("give the publisher's folder: --disc DIR")
    if a.init is None and a.out is None and not a.check:
        p.error("give the image to write: --out IMAGE (or --check to write none)")
    a.error = p.error  # for what build finds wrong with the options, as argparse says it
    # disc.toml gives what the command line does not (the [sign] table only where no --sign-* is given).
    a.description, a.toml_problems = (None, []) if a.init is not None else disc_toml.read(a.disc)
    signs = any(getattr(a, option) is not None for option in vars(a) if option.startswith("sign_"))
    for name, value in (a.description.options() if a.description else {}).items():
        if not (signs if name.startswith("sign_") else getattr(a, name) is not None):
            setattr(a, name, value)
    a.strict, a.keep = bool(a.strict), a.keep or []
    return a


@dataclass
class Plan:
    """What the build will write, decided once before anything is written: the publisher's listing,
    disc-check's report (with its verdicts on the names), the programs the kit copies, the listing
    with the kit's files as planned, what the disc's autoopen names, the label, and what stops the
    build before the rules (problems) or keeps the writer from starting (held)."""
    listing: disc_folder.Listing
    report: dict
    programs: dict
    problems: list
    planned: disc_folder.Listing
    autoopen: bytes | None
    label: str | None
    held: Exception | None
    launchers: disc_toml.Launchers | None = None  # the files written from disc.toml (close() removes them)


def plan(a, ticker=None):
    """The Plan of the build a asks for. Raises DiscError or OSError when the folder or disc-check
    cannot be read. ticker: the build's progress line (progress.Line), told what is at hand."""
    ticker = ticker or progress.Line(on=False)
    listed = [0]
    where = a.disc.name or str(a.disc)
    ticker.phase(lambda: f"listing {where}: {listed[0]:,} entries")
    listing = disc_folder.walk(a.disc, keep=a.keep, progress=lambda count: (listed.__setitem__(0, count),
                                                                            ticker.tick()))
    ticker.phase(lambda: f"reading {where} with disc-check")
    report = disccheck.check(a.disc, a.disc_check)
    launchers = disc_toml.Launchers(a.description, listing, report, a.disc_check, broken=bool(a.toml_problems))
    listing, report = launchers.listing, launchers.report
    programs, problems = kit_files.programs(a)
    problems = a.toml_problems + launchers.problems + problems
    if a.signer is not None:
        try:  # the PIN or passphrase is asked for here, before the image is begun
            a.signer.prepare()
        except (DiscError, OSError) as e:
            problems += e.lines if isinstance(e, signing.Refused) else [str(e)]
    sizes = {name: path.stat().st_size for name, path in programs.items()}
    sizes["autorun.sh"] = linux_entry.TEMPLATE.stat().st_size
    planned = listing.with_kit(kit_files.planned_kit(listing, sizes=sizes))
    autoopen = disc_rules.autoopen(planned, report)
    if autoopen is not None:
        planned = listing.with_kit(kit_files.planned_kit(listing, autoopen=True, sizes=sizes))
    report = dict(report, names=judged_names(planned, a.disc_check))
    label = held = None
    try:
        label = disc_rules.volume_label(report)
        require_writable(listing)
    except (DiscError, KeyError, UnicodeDecodeError) as e:  # the rules say what is wrong
        held = e
    return Plan(listing, report, programs, problems, planned, autoopen, label, held, launchers)


def write_kit(work, the_plan, a, date):
    """Makes the kit's own files in work/kit (signed when a asks for it) and gives the disc's
    listing: the publisher's entries and the kit's, as written."""
    kit = work / "kit"
    kit_files.write_copies(kit, the_plan.listing, the_plan.programs)
    if a.signer is not None:
        a.signer.sign(kit, date)
    linux_entry.write_linux_entry(kit, the_plan.listing, the_plan.report, the_plan.autoopen)
    return the_plan.listing.with_kit(kit_files.kit_entries(kit))


def judged_names(listing, program):
    """disc-check's verdicts on the names of the listing (the default startup.exe's rule), and on
    the names the rules would advise renaming them to, for disc_rules (report["names"])."""
    return disccheck.names(disc_rules.names_to_judge(listing), program,
                           then=lambda verdicts: disc_rules.advice_to_judge(listing, verdicts))


def judge(the_plan, links, a, disc=None, estimate=None):
    """The rules over the disc as planned, with the pages' links: (problems, warnings, the estimated
    size of the image: of disc, the listing with the kit written, when there is one); the plan's
    own problems come after the rules'."""
    options = {"strict": a.strict, "own_companion": not is_default_companion(a.startup)}
    planned, report = the_plan.planned, the_plan.report
    problems = disc_rules.check(planned, report, links, **options) + the_plan.problems
    notes = disc_rules.warnings(planned, report, links, **options) + disc_rules.unkept(the_plan.listing, a.keep)
    signed_problems, signed_notes = signing.judge(a.signer, the_plan.programs)
    problems += signed_problems
    notes += signed_notes
    if estimate is None:
        estimate = layout.estimated_size(disc or planned)
    if a.media:
        problems += layout.media_problem(estimate, a.media, estimated=True)
    return problems, notes, estimate


# Beside the writer, at most this many readers of the pages.
READERS_BESIDE_WRITER = 12
# How long the build waits for the proof sheet's list of files once the image is written.
FILES_WAIT = 600


class Beside(threading.Thread):
    """function(*args) in a thread of its own, beside the writing: result() gives what it gave, or
    raises what it raised, waiting FILES_WAIT seconds at the most."""

    def __init__(self, function, *args):
        super().__init__(daemon=True)
        self.function, self.args = function, args
        self.value = self.error = None

    def run(self):
        try:
            self.value = self.function(*self.args)
        except BaseException as e:  # noqa: B902 - raised again by result()
            self.error = e

    def result(self):
        self.join(timeout=FILES_WAIT)
        if self.is_alive():
            raise DiscError(f"hashing the disc's files for the proof sheet took more than {FILES_WAIT} s")
        if self.error is not None:
            raise self.error
        return self.value


def build(a, run):
    try:
        out_kind = None if a.check else clear_out(a.out)
        if out_kind == "stream" and os.path.samestat(os.stat(a.out), os.fstat(run.out.fileno())):
            if a.json:
                raise DiscError(f"--out {a.out}: the image would go to standard output, where --json puts its "
                                f"object; give --out a file, a FIFO or a device, or leave out --json")
            sys.stdout = sys.stderr  # the image goes to standard output (--out /dev/stdout): the lines do not
    except (DiscError, OSError, ValueError) as e:
        return run.failed(e)
    a.signer = signing.request(a, a.error)
    # One line on a terminal from the second second on, whatever the build is at.
    ticker = progress.Line()
    try:
        try:
            the_plan = plan(a, ticker)
        except DiscError as e:
            ticker.close()
            return run.failed(e)
        except OSError as e:
            ticker.close()
            return run.failed(f"{e.filename or a.disc}: cannot be read ({e.strerror}); make it readable, or take "
                              f"it out of the folder")
        try:
            return write(a, run, the_plan, out_kind, ticker)
        finally:
            if the_plan.launchers is not None:
                the_plan.launchers.close()
    finally:
        ticker.close()


def write(a, run, the_plan, out_kind, ticker):
    """The image of the plan, written while the rules judge it; or, with --check, the verdict.
    ticker: the progress line (progress.Line)."""
    # The image is written while the pages' links are read and the rules judge the disc, whenever
    # the writer can start: the programs are there, the disc has a label and every entry is a file or
    # a folder. The rules' lines come before anything else the build prints; on a problem the writer
    # is stopped and what it wrote removed. The workers that read the pages are forked before the
    # threads that follow the writer start.
    startable = the_plan.held is None and not the_plan.problems
    writer = kit_error = None
    # --check makes the kit as the build does (in a folder of its own, removed after), so that its
    # counts and its estimate are the build's. A build writes beside --out under temporary names
    # (Staging): what is at --out stays as it is until the build has succeeded.
    work = staging = disc = None
    if startable:
        try:
            if a.check:
                work = tempfile.TemporaryDirectory(prefix="disc-check-")
                folder = Path(work.name)
            else:
                staging = Staging(a.out, out_kind)
                folder = staging.work
                if staging.removed:
                    run.line(f"removed what a build that was killed left beside {a.out}: {', '.join(staging.removed)}")
            date = image_date(the_plan.listing, os.environ)
            disc = write_kit(folder, the_plan, a, date)
            if not a.check:
                writer = ImageWriter(disc, the_plan.label, date, a.out, folder, staging).start()
        except (DiscError, OSError) as e:
            kit_error = e
        except BaseException:  # stopped (Stopped) while the kit is made or signed: its folder goes too
            if staging is not None:
                staging.discard()
            raise
    try:
        # The links are judged where they are read, against the disc as planned: the workers keep
        # only the links that miss (disc_links.Verdicts). Beside the writer, the readers leave it a
        # processor and the rules one, and are at most READERS_BESIDE_WRITER: each costs its own
        # memory (what it writes of what it shares, and its largest page).
        pages = page_links.pages(the_plan.listing)
        read, count = [0], len(pages)
        ticker.phase(lambda: f"reading the pages' links: {read[0]:,} of {count:,} pages")
        reader = page_links.Reader(pages, processes=max(1, min(READERS_BESIDE_WRITER, (os.cpu_count() or 1) - 2))
                                   if writer else None,
                                   collect=disc_links.Verdicts(disc_links.Judge(the_plan.planned)))
        if writer is not None:
            writer.watch()
        ticker.start()  # nothing forks from here on
        # The proof sheet's files (each one's SHA-256), hashed while the image is written, not after.
        files = Beside(outcome.files, disc) if writer is not None and out_kind == "file" else None
        if files is not None:
            files.start()
        # While the workers read: the estimate, which needs no link.
        estimate = layout.estimated_size(disc or the_plan.planned)
        links = reader.result(progress=lambda done, _: read.__setitem__(0, done)).named(pages)
        ticker.phase(lambda: "checking the disc")
        problems, notes, estimate = judge(the_plan, links, a, disc, estimate)
        if a.check or problems:
            ticker.close()
        if a.check and kit_error is not None and not problems:
            problems.append(str(kit_error))  # what the build would stop at
        with ticker.held():
            for problem in problems:
                run.problem(problem)
            for note in notes:
                run.warning(note)
        signatures = signing.signatures(a.signer, the_plan.programs)
        if a.check or problems:
            listing = disc or the_plan.planned
            lines = summary.summary(listing, the_plan.report, estimate, estimated=True) + \
                signing.summary(a.signer, the_plan.programs) + the_plan.launchers.said()
            run.result.summary = outcome.summary(listing, the_plan.report, estimate, True, a.media, signatures,
                                                 lines)
        if a.check:
            for line in lines:
                run.line(line)
            return run.close(1 if problems else 0, "--check: " + (
                f"{summary.counted(len(problems), 'problem')}: the disc would not build" if problems
                else "the disc would build") + f" ({summary.counted(len(notes), 'warning')})")
        if problems:
            return run.failed()
        if kit_error is not None:
            raise kit_error
        if writer is None:  # the rules pass what kept the writer from starting
            raise DiscError(f"the disc cannot be written: {the_plan.held}")
        with ticker.held():
            run.line(signing.status(a.signer, the_plan.programs))
        late = (lambda size: next(iter(layout.media_problem(size, a.media, estimated=False)), None)) \
            if a.media else None
        digest = writer.finish(estimate, late, ticker)
        size = writer.size
        writer = None
        lines = summary.summary(disc, the_plan.report, size, estimated=False) + \
            signing.summary(a.signer, the_plan.programs) + the_plan.launchers.said()
        run.result.summary = outcome.summary(disc, the_plan.report, size, False, a.media, signatures, lines)
        run.result.image = {"path": str(a.out), "bytes": size, "sha256": digest,
                            "digest_file": str(digest_path(a.out)) if out_kind == "file" else None,
                            "proof": str(proof_path(a.out)) if out_kind == "file" else None}
        if out_kind == "file":
            try:
                proof_sheet.write(staging.proof, dict(run.result.data(0),
                                                      files=files.result() if files else outcome.files(disc)))
            except OSError as e:
                raise image_writer.failed_at(proof_path(a.out), e, "writing the proof sheet") from None
        staging.commit()
    except DiscError as e:
        return run.failed(e)
    except OSError as e:
        return run.failed(f"{e.filename or a.out}: {e.strerror}; nothing was written")
    finally:
        ticker.close()
        if writer is not None:
            writer.stop()
        if work is not None:
            work.cleanup()
        if staging is not None:
            staging.discard()  # after commit() only the work folder is left to remove
    for line in lines:
        run.line(line)
    run.line(f"SHA-256 {digest}" + (f" (in {a.out.name}.sha256)" if out_kind == "file" else ""))
    if out_kind == "file":
        run.line(f"proof sheet {proof_path(a.out)}")
    return run.close(0, f"wrote {a.out} with the volume label {the_plan.label}")
