"""Reading an ISO 9660 image as the two systems read it: Windows its Joliet tree and label, Linux
its Rock Ridge tree (names and modes). Used by make-disc-image to check what it wrote and by try-disc
to run what an image holds."""
import re
import subprocess


def labels(image):
    """The volume ids of the primary (ISO 9660) and the Joliet descriptors, blanks trimmed."""
    found = {}
    with open(image, "rb") as f:
        for sector in range(16, 32):
            f.seek(sector * 2048)
            block = f.read(2048)
            if len(block) < 2048 or block[1:6] != b"CD001" or block[0] == 255:
                break
            if block[0] == 1:
                found["iso9660"] = block[40:72].decode("ascii").rstrip(" ")
            elif block[0] == 2 and block[88:91] in (b"%/@", b"%/C", b"%/E"):
                found["joliet"] = block[40:72].decode("utf-16-be").rstrip(" ")
    return found


def tree(image, joliet):
    """{path: kind} of every entry in the image's Rock Ridge or Joliet tree, as xorriso lists it."""
    read = ["-read_fs", "norock"] if joliet else []
    run = subprocess.run(["xorriso", *read, "-indev", str(image), "-find", "/", "-exec", "lsdl"],
                         capture_output=True, check=True)
    tree = {}
    for line in run.stdout.decode("utf-8", "surrogateescape").splitlines():
        m = re.match(r"^(\S)\S+\s.*?'(.*)'$", line)
        if m and m.group(2) != "/":
            tree[m.group(2).replace("'\"'\"'", "'").lstrip("/")] = m.group(1)
    return tree


def extract(image, folder, joliet):
    """Extracts the image's Joliet tree (joliet true) or its Rock Ridge tree into folder."""
    read = ["-read_fs", "norock"] if joliet else []
    run = subprocess.run(["xorriso", *read, "-osirrox", "on", "-indev", str(image), "-extract", "/", str(folder)],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise OSError(f"xorriso could not extract {image}: {run.stderr.strip()[-500:]}")
