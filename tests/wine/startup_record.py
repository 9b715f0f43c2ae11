"""What the recording startup.exe (startup.c) appends to its record file, read back: one start a
block between the lines "start" and "end", each other line KEY=VALUE ("argv" once per argument)."""
import os


def read_record(path, encoding="latin-1", errors="strict"):
    """The starts recorded in path: [{"module": ..., "argv": [...], ...}], none when there is no file."""
    if not os.path.exists(path):
        return []
    starts, current = [], None
    # newline="": a CR inside a field is part of it, not a line end.
    for line in open(path, encoding=encoding, errors=errors, newline="").read().split("\n"):
        if line == "start":
            current = {"argv": []}
        elif line == "end" and current is not None:
            starts.append(current)
            current = None
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            if key == "argv":
                current["argv"].append(value)
            else:
                current[key] = value
    return starts
