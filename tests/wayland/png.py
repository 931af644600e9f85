"""Just enough PNG reading to judge a capture: the size from the header,
whether every pixel holds one colour, and whether each row holds the runs of
colour it should."""

import struct
import zlib
from collections import Counter

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {2: 3, 6: 4}  # truecolour, truecolour with alpha


class PngError(Exception):
    pass


def _chunks(data):
    if not data.startswith(SIGNATURE):
        raise PngError("not a PNG (bad signature)")
    at = len(SIGNATURE)
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def size(data):
    for kind, body in _chunks(data):
        if kind != b"IHDR":
            raise PngError("first chunk is not IHDR")
        width, height = struct.unpack_from(">II", body)
        return width, height
    raise PngError("no IHDR chunk")


def _header(data):
    body = next(_chunks(data))[1]
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
    if depth != 8 or colour_type not in CHANNELS or interlace:
        raise PngError(f"unsupported PNG: depth {depth}, colour type {colour_type}, "
                       f"interlace {interlace}")
    return width, height, CHANNELS[colour_type]


def _scanlines(data):
    width, height, channels = _header(data)
    raw = zlib.decompress(b"".join(body for kind, body in _chunks(data) if kind == b"IDAT"))
    stride = width * channels + 1
    if len(raw) != stride * height:
        raise PngError(f"image data holds {len(raw)} bytes, expected {stride * height}")
    return [raw[i:i + stride] for i in range(0, len(raw), stride)], channels


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(line, previous, channels):
    kind, row = line[0], bytearray(line[1:])
    for i in range(len(row)):
        a = row[i - channels] if i >= channels else 0
        b = previous[i]
        c = previous[i - channels] if i >= channels else 0
        if kind == 1:
            row[i] = (row[i] + a) & 0xFF
        elif kind == 2:
            row[i] = (row[i] + b) & 0xFF
        elif kind == 3:
            row[i] = (row[i] + (a + b) // 2) & 0xFF
        elif kind == 4:
            row[i] = (row[i] + _paeth(a, b, c)) & 0xFF
        elif kind != 0:
            raise PngError(f"unknown filter type {kind}")
    return bytes(row)


def _filter(kind, row, previous, channels):
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - channels] if i >= channels else 0
        b = previous[i]
        c = previous[i - channels] if i >= channels else 0
        predictor = (0, a, b, (a + b) // 2, _paeth(a, b, c))[kind]
        out.append((x - predictor) & 0xFF)
    return bytes(out)


def _add_bytes(a, b):
    """Byte-wise sums modulo 256, on whole rows at once: the low seven bits
    added without carries between bytes, the top bit by exclusive or."""
    n = len(a)
    high = int.from_bytes(b"\x80" * n, "big")
    low = high >> 7 | int.from_bytes(b"\x7f" * n, "big")
    x, y = int.from_bytes(a, "big"), int.from_bytes(b, "big")
    return (((x & low) + (y & low)) ^ ((x ^ y) & high)).to_bytes(n, "big")


def rgb(data):
    """Every pixel's red, green and blue bytes, row after row. Rows
    filtered Up or not at all (those of large flat areas) are undone a row
    at a time; others byte by byte."""
    lines, channels = _scanlines(data)
    previous = bytes(len(lines[0]) - 1)
    rows = []
    for line in lines:
        if line[0] == 0:
            previous = bytes(line[1:])
        elif line[0] == 2:
            previous = _add_bytes(line[1:], previous)
        else:
            previous = _unfilter(line, previous, channels)
        rows.append(previous if channels == 3 else
                    b"".join(previous[i:i + 3] for i in range(0, len(previous), 4)))
    return b"".join(rows)


def density(data):
    """The pHYs chunk as (pixels a unit across, down, unit), if one comes
    before the image data; else None."""
    for kind, body in _chunks(data):
        if kind == b"IDAT":
            return None
        if kind == b"pHYs":
            return struct.unpack(">IIB", body)
    return None


def colours(data):
    """Counts every pixel's (r, g, b, a); slow, meant for failure reports."""
    lines, channels = _scanlines(data)
    previous = bytes(len(lines[0]) - 1)
    counts = Counter()
    for line in lines:
        previous = _unfilter(line, previous, channels)
        for i in range(0, len(previous), channels):
            pixel = tuple(previous[i:i + channels])
            counts[pixel + (255,) * (4 - channels)] += 1
    return counts


def is_uniform(data, rgb):
    """Whether every pixel is opaque `rgb`. A uniform image has only two
    possible scanlines per filter type (the first row, whose predecessor is
    zero, and the rest), so each line is compared with those instead of
    decoding it."""
    lines, channels = _scanlines(data)
    pixel = bytes(rgb) + (b"\xff" if channels == 4 else b"")
    row = pixel * ((len(lines[0]) - 1) // channels)
    expected = {}
    for n, line in enumerate(lines):
        key = (line[0], n == 0)
        if key not in expected:
            if line[0] > 4:
                return False
            previous = bytes(len(row)) if n == 0 else row
            expected[key] = _filter(line[0], row, previous, channels)
        if line != expected[key]:
            return False
    return True


def _row(runs, channels):
    return b"".join(bytes(rgba[:channels]) * width for rgba, width in runs)


def first_wrong_row(data, runs_of_row):
    """The first row y whose pixels are not `runs_of_row(y)`, a tuple of
    ((r, g, b, a), width) runs from the left, or None when every row is
    right. Like is_uniform it compares filtered scanlines, each worked out
    once per filter type and pair of row kinds, so large images stay quick."""
    lines, channels = _scanlines(data)
    expected = {}
    previous = None
    for y, line in enumerate(lines):
        runs = runs_of_row(y)
        key = (line[0], runs, previous)
        if key not in expected:
            row = _row(runs, channels)
            if line[0] > 4 or len(row) != len(line) - 1:
                return y
            above = bytes(len(row)) if previous is None else _row(previous, channels)
            expected[key] = _filter(line[0], row, above, channels)
        if line != expected[key]:
            return y
        previous = runs
    return None


def describe(data, limit=4):
    """The most frequent colours, e.g. "#336699 x 90000, #ffffff80 x 12"."""
    parts = []
    for (r, g, b, a), count in colours(data).most_common(limit):
        alpha = "" if a == 255 else f"{a:02x}"
        parts.append(f"#{r:02x}{g:02x}{b:02x}{alpha} x {count}")
    return ", ".join(parts)
