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


def shown(value):
    """A name or an address as it was written, for a message: UTF-8 as its characters, any other
    byte and every control character as \\xHH."""
    data = os.fsencode(value) if isinstance(value, str) else value
    text = data.decode("utf-8", "backslashreplace")
    return re.sub(r"[\x00-\x1f\x7f]", lambda m: f"\\x{ord(m.group()):02x}", text)


def fold(name):
    """A name as Windows compares names: letters in any case (character by character)."""
    upper = name.upper()
    if len(upper) == len(name):  # no letter became two (no case mapping shortens one)
        return upper
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in name)
