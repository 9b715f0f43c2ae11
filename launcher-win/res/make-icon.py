#!/usr/bin/env python3
"""Draws Zomet's icon, an optical disc with a blue Z across it, and writes it as an .ico.

    make-icon.py [OUTPUT]        (default: zomet.ico beside this script)
    make-icon.py --check ICO     exit 1 unless ICO is exactly what this script draws

The output depends on nothing but this script, so running it again reproduces the committed
zomet.ico byte for byte (the Windows builds' tests check that). Small sizes are 32-bit DIB images, which every
Windows reads; the 256-pixel image is a PNG, as Windows Vista and later expect at that size.
"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4  # per axis: 16 samples a pixel smooth the edges

SILVER_IN = (232, 236, 242)
SILVER_OUT = (168, 178, 194)
RIM = (92, 102, 120)
Z_BLUE = (30, 94, 200)
Z_EDGE = (12, 40, 96)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def over(dst, colour, alpha):
    """Composites colour with alpha over the premultiplied-free RGBA sample dst."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    k = a * (1 - alpha)
    return (
        (colour[0] * alpha + r * k) / out_a,
        (colour[1] * alpha + g * k) / out_a,
        (colour[2] * alpha + b * k) / out_a,
        out_a,
    )


def in_z(x, y):
    """The letter Z in unit coordinates (0..1), with a slanted stroke between two bars."""
    top, bottom, left, right, bar = 0.27, 0.73, 0.29, 0.71, 0.10
    if left <= x <= right and (top <= y <= top + bar or bottom - bar <= y <= bottom):
        return True
    if top + bar <= y <= bottom - bar:
        # The diagonal runs from the upper right to the lower left; its width is measured along x.
        t = (y - (top + bar)) / ((bottom - bar) - (top + bar))
        centre = right - 0.06 - t * ((right - left) - 0.12)
        return abs(x - centre) <= 0.075
    return False


def sample(x, y):
    """RGBA (0..255 floats, alpha 0..1) of one point of the icon in unit coordinates."""
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)
    px = (0.0, 0.0, 0.0, 0.0)
    if 0.085 < r <= 0.47:
        # Brushed silver with a faint rainbow sheen that turns with the angle, as on a real disc.
        t = (r - 0.085) / (0.47 - 0.085)
        base = mix(SILVER_IN, SILVER_OUT, t)
        angle = math.atan2(dy, dx)
        sheen = 0.5 + 0.5 * math.cos(2 * angle)
        tint = (base[0] - 18 * sheen, base[1] + 6 * sheen, base[2] + 10 * (1 - sheen))
        px = over(px, tint, 1.0)
        if r > 0.445 or r < 0.11:
            px = over(px, RIM, 1.0)
        elif 0.16 < r < 0.175:
            px = over(px, RIM, 0.35)
    if in_z(x, y):
        # The letter's own outline keeps it legible at 16 pixels.
        edge = not (in_z(x - 0.03, y) and in_z(x + 0.03, y) and in_z(x, y - 0.03) and in_z(x, y + 0.03))
        px = over(px, Z_EDGE if edge else Z_BLUE, 1.0)
    return px


def render(size):
    """Rows of RGBA bytes, top row first."""
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x = (i + (si + 0.5) / SAMPLES) / size
                    y = (j + (sj + 0.5) / SAMPLES) / size
                    r, g, b, a = sample(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3] > 0:
                colour = [min(255, round(c / acc[3])) for c in acc[:3]]
            else:
                colour = [0, 0, 0]
            row += bytes(colour + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def dib(size, rows):
    """A 32-bit BGRA bitmap as an icon holds it: bottom-up, double height, with an AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i : i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for i in range(size):
            if row[i * 4 + 3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + row for row in rows)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def icon_file():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size >= 256 else dib(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 stands for 256 in an icon directory
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    args = sys.argv[1:]
    if args[:1] == ["--check"] and len(args) == 2:
        with open(args[1], "rb") as f:
            if f.read() != icon_file():
                print("%s is not what make-icon.py draws: run it again and commit the icon" % args[1])
                return 1
        return 0
    target = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "zomet.ico")
    with open(target, "wb") as f:
        f.write(icon_file())
    return 0


if __name__ == "__main__":
    sys.exit(main())
