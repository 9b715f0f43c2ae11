"""The addresses a disc's pages and style sheets refer to, as written: every href, src, poster and
background of an .html or .htm file (read with the standard library's HTML parser), and every
url(...) and @import of a .css file and of a page's style blocks and attributes. The walk of the
publisher's folder reads them once per file, spread over the machine's processors for a large
folder, and keeps only the addresses, not the pages' bytes.

    links = read(pages)   # {disc path: [address, ...]} of [(disc path, file)]
"""
from __future__ import annotations

import html.parser
import multiprocessing
import os
import re

# Attributes that name a file the browser loads or goes to.
LINKING_ATTRIBUTES = {"href", "src", "poster", "background"}
CSS_COMMENT = re.compile(r"/\*.*?\*/", re.S)
CSS_URL = re.compile(r"""url\(\s*(?:"([^"]*)"|'([^']*)'|([^)'"\s]*))\s*\)|@import\s+(?:"([^"]*)"|'([^']*)')""")
# Below this many files a pool of processes costs more than it saves.
SERIAL_FILES = 200
CHUNK = 256


class _Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.references, self.base, self._style = [], False, False

    def handle_starttag(self, tag, attrs):
        if tag == "base" and any(name == "href" for name, _ in attrs):
            self.base = True
        for name, value in attrs:
            if value is None:
                continue
            if name in LINKING_ATTRIBUTES or (tag == "object" and name == "data"):
                self.references.append(value)
            elif name == "style":
                self.references += css_references(value)
        self._style = tag == "style"

    handle_startendtag = handle_starttag

    def handle_endtag(self, tag):
        self._style = False

    def handle_data(self, data):
        if self._style:
            self.references += css_references(data)


def css_references(text):
    return [next(g for g in m.groups() if g is not None) for m in CSS_URL.finditer(CSS_COMMENT.sub("", text))]


def references(path, data):
    """The addresses a page or style sheet at path refers to, as written."""
    text = data.decode("utf-8", "surrogateescape")
    if path.lower().endswith(".css"):
        return css_references(text)
    page = _Page()
    page.feed(text)
    page.close()
    # A <base href> makes every relative address relative to something else; such a page is
    # not judged.
    return [] if page.base else page.references


def read_file(page):
    """(disc path, its addresses) of page, a (disc path, file) pair."""
    path, source = page
    with open(source, "rb") as f:
        return path, references(path, f.read())


def read(pages):
    """{disc path: [address, ...]} of every (disc path, file) in pages, in their order."""
    if len(pages) < SERIAL_FILES or (os.cpu_count() or 1) < 2:
        return dict(map(read_file, pages))
    # fork: the workers need nothing but this module, and start at once.
    with multiprocessing.get_context("fork").Pool(os.cpu_count()) as pool:
        return dict(pool.imap(read_file, pages, CHUNK))
