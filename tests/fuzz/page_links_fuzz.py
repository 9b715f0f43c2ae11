#!/usr/bin/env python3
"""A fuzz of page_links, the kit's reader of the pages' links: random pages, pages mutated from
odd markup and from the sample disc's pages, and pages of one piece repeated to a large size, each
read by a child process with a time limit per page. A page fails the run when its reading raises,
takes longer than its limit, or differs from the reading without the fast skip; the page is saved
to a file named in the message.

    page_links_fuzz.py [--seconds 10] [--seed N] [--page-seconds 2] [--save DIR]
"""
import argparse
import multiprocessing
import os
import random
import sys
import tempfile
import time
from pathlib import Path

from disckit import page_links

ROOT = Path(__file__).resolve().parent.parent.parent

PIECES = [
    b"<", b">", b"/", b"</", b"/>", b"=", b'"', b"'", b" ", b"\t", b"\n", b"\r", b"\x00", b"&", b"&#", b"&#x", b";",
    b"&amp;", b"&copy", b"<!--", b"-->", b"--!>", b"<!", b"<?", b"<![CDATA[", b"]]>", b"<a", b"<a href=", b"href",
    b"src", b"srcset", b"style", b"url(", b")", b"(", b",", b"@import ", b"/*", b"*/", b"<script>", b"</script>",
    b"<script", b"</script", b"<style>", b"</style>", b"<style", b"<textarea>", b"</textarea>", b"<title>",
    b"<plaintext>", b"<meta", b" charset=", b"koi8-r", b"utf-16", b"http-equiv=refresh", b" content=", b"0; url=",
    b"<base href=", b"<svg>", b"xlink:href=", b"<object data=", b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff", b"\xe9",
    b"\xc3\xa9", b"\x80", b"\\", b"x.html", b"#f", b"?q", b"a", b"Z", b"1", b"\xe2\x84\xaa",
    b"image-set(", b"-webkit-image-set(", b"type(", b" 1x", b"<form action=", b" formaction=",
]
# Pieces repeated to a large page: where a reading that goes back over what it read would show.
HEAVY = [b"<a ", b"<a b", b"a=", b'<a b="', b"<!--", b"<!-- -", b"<!", b"</a ", b"&#", b"&#1", b"&amp", b"url(",
         b"url( ", b'url("', b"/*", b"<script><!--<script>", b"<script>", b"</scrip", b"<a href=x ", b"<a\t",
         b"< ", b"<<", b"=", b"<a ==", b"<meta charset=", b"<style>url(", b" ", b"-->", b"--", b"<p ",
         b"<a b=c" + b"d" * 50, b"srcset", b"<img srcset='(", b"<meta http-equiv=refresh content='0;url=",
         b"<style>image-set(", b"image-set(", b"image-set('", b"image-set((", b"<form action=x ", b" formaction="]


def seeds():
    """Pages to mutate: the sample disc's pages and style sheets, and some odd markup."""
    found = [p.read_bytes() for p in sorted((ROOT / "examples/disc").rglob("*"))
             if p.is_file() and page_links.kind_of(p.name) and p.stat().st_size < 1 << 20]
    return found + [b'<a href="x.html">x</a><img srcset="a.png 1x, b.png 2x"><style>p{background:url(q.png)}</style>',
                    b"<script><!--<script></script></script><textarea></textarea><!-- --!>"]


def page(rng, corpus):
    """(file name, bytes) of a page made at random."""
    choice = rng.random()
    if choice < 0.35:
        data = b"".join(rng.choice(PIECES) for _ in range(rng.randrange(1, 200)))
    elif choice < 0.75:
        data = bytearray(rng.choice(corpus))
        for _ in range(rng.randrange(1, 20)):
            at = rng.randrange(len(data) + 1)
            how = rng.random()
            if how < 0.4:
                data[at:at] = rng.choice(PIECES)
            elif how < 0.7 and data:
                del data[at:at + rng.randrange(1, 40)]
            elif data:
                start = rng.randrange(len(data))
                data[at:at] = data[start:start + rng.randrange(1, 200)] * rng.randrange(1, 4)
        data = bytes(data)
    else:
        data = rng.choice(PIECES) + rng.choice(HEAVY) * rng.randrange(1000, 60000) + rng.choice(PIECES)
    return rng.choice(("p.html", "p.htm", "p.xhtml", "p.css")), data


def _child(connection):
    """Reads each (name, bytes) it is sent; answers ('ok' or the error, seconds)."""
    while True:
        job = connection.recv()
        if job is None:
            return
        name, data = job
        started = time.perf_counter()
        try:
            fast = page_links.references(name, data)
            if name.endswith(".css"):
                answer = "ok"
            else:
                slow = page_links.references(name, data, skip=False)
                answer = "ok" if fast == slow else f"the fast reading gave {fast[:5]!r}, the grammar's {slow[:5]!r}"
        except Exception as error:  # noqa: B902 - the fuzz reports it
            answer = f"{type(error).__name__}: {error}"
        connection.send((answer, time.perf_counter() - started))


def limit(data, page_seconds):
    """The time a page may take: page_seconds for each 100 kB begun (both readings)."""
    return page_seconds * (1 + len(data) // 100_000)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--seconds", type=float, default=10.0, help="how long to fuzz")
    p.add_argument("--seed", type=int, default=None, help="the random seed (default: a random one, printed)")
    p.add_argument("--page-seconds", type=float, default=2.0, help="time a page may take per 100 kB")
    p.add_argument("--save", type=Path, default=Path(tempfile.gettempdir()), help="where a failing page is saved")
    a = p.parse_args()
    # Runs side by side (ctest starts its parts at once) must not fuzz the same pages.
    seed = a.seed if a.seed is not None else int.from_bytes(os.urandom(4), "little")
    rng = random.Random(seed)
    corpus = seeds()
    context = multiprocessing.get_context("fork")
    ours, theirs = context.Pipe()
    child = context.Process(target=_child, args=(theirs,), daemon=True)
    child.start()
    theirs.close()
    end = time.monotonic() + a.seconds
    count = slowest = 0
    size = 0
    try:
        while time.monotonic() < end:
            name, data = page(rng, corpus)
            ours.send((name, data))
            allowed = limit(data, a.page_seconds)
            failure = None
            if not ours.poll(allowed):
                failure = f"took more than {allowed:.0f} s"
            else:
                try:
                    answer, seconds = ours.recv()
                except EOFError:
                    answer, seconds = f"the reading process ended (exit status {child.exitcode})", 0
                if answer != "ok":
                    failure = answer
                elif seconds > allowed:
                    failure = f"took {seconds:.1f} s, more than {allowed:.0f} s"
                if len(data) >= 100_000:
                    slowest = max(slowest, seconds / len(data) * 1e6)
            if failure:
                saved = a.save / f"page_links_fuzz-{seed}-{count}{Path(name).suffix}"
                saved.write_bytes(data)
                print(f"page_links_fuzz: FAIL: {saved} ({len(data):,} bytes, seed {seed}, page {count}): {failure}",
                      file=sys.stderr)
                return 1
            count += 1
            size += len(data)
    finally:
        if child.is_alive():
            child.kill()
        child.join(5)
    print(f"page_links_fuzz: {count:,} pages ({size:,} bytes), seed {seed}, none failed; the slowest page of 100 kB or more took "
          f"{slowest:.2f} s per MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
