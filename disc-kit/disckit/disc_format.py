"""What the image's format holds, as the writer (xorriso -as mkisofs -J -joliet-long -R) writes it:
the one place of the figures the rules, the estimate, the writer and the image reader share."""
import re

SECTOR = 2048  # bytes of a logical sector of ISO 9660
LARGE_FILE = 4 << 30  # a file of this size or more needs ISO 9660 level 3 (several extents)
# Windows reads the label from the Joliet descriptor, which has room for 16 characters; a longer
# ISO 9660 label would reach Zomet cut short and never match.
LABEL_MAX = 16
JOLIET_NAME_MAX = 103  # UTF-16 units a Joliet name holds with xorriso's -joliet-long
# What the disc's Joliet tree (the names Windows reads) cannot hold of a name, each of which the
# writer stores as '_': * / : ; ? \ and control characters, characters beyond U+FFFF, and bytes
# that are not UTF-8 (kept by the walk as U+DC80 to U+DCFF).
JOLIET_REPLACED = re.compile("[*/:;?\\\\\x00-\x1f\U00010000-\U0010ffff\udc80-\udcff]")


def windows_name(name):
    """name as the disc's Joliet tree holds it, which is what Windows reads: '_' in place of what
    it cannot hold (JOLIET_REPLACED)."""
    return JOLIET_REPLACED.sub("_", name)
