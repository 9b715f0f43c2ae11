"""What the kit tells a publisher: a problem or a warning (the file at fault, what is wrong, the
cure), the build's error, and names and addresses as a message shows them. Imports nothing of the
kit's, so every other module can use it.
"""
from __future__ import annotations

import os
import re
from dataclasses import dataclass

PROG = "make-disc-image"


class DiscError(Exception):
    """A build that cannot go on, in one line for the publisher."""


@dataclass(frozen=True)
class Problem:
    path: str  # the file at fault as it is in the folder (or the target of links, for those)
    what: str  # what is wrong, and why it matters
    cure: str = ""  # what to do about it, where there is more to say than the reverse of what

    def __str__(self):
        return f"{self.path}: {self.what}" + (f"; {self.cure}" if self.cure else "")


def _control(match):
    return "".join(f"\\x{byte:02x}" for byte in match.group().encode("utf-8"))


def shown(value):
    """Outside text (a name, an address, a certificate's names) as a message shows it, as korvan
    shows it too (launcher-linux/message_text.h): UTF-8 as its characters; each byte that is no
    UTF-8, and each control character (C0, DEL, and C1 written in UTF-8, byte by byte) as \\xHH,
    so that nothing in it drives the terminal."""
    data = os.fsencode(value) if isinstance(value, str) else value
    text = data.decode("utf-8", "backslashreplace")
    return re.sub("[\x00-\x1f\x7f-\x9f]", _control, text)


def fold(name):
    """A name as Windows compares names: letters in any case (character by character)."""
    upper = name.upper()
    if len(upper) == len(name):  # no letter became two (no case mapping shortens one)
        return upper
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in name)
