#!/usr/bin/env python3
"""Checks the picture of tilmar-results the way a viewer meets it.

Usage: check_svg.py TILMAR_RESULTS DATA_DIR TILMAR SAMPLE

The pictures: a hand-made output of two causes, one of eight causes, and what
TILMAR writes for SAMPLE.

The SVG must be well-formed XML (xmllint), carry the title as text and never
as markup, draw each cause's step function and the total where the tick
labels say their values are, and render (rsvg-convert) to a PNG of the stated
size whose curves and legend show the colours the SVG gives them. A missing
tool is a failure: scripts/install-deps installs both.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

SVG = "{http://www.w3.org/2000/svg}"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def tool(name, package):
    path = shutil.which(name)
    if path is None:
        sys.exit(f"FAIL: {name} is not installed (scripts/install-deps installs {package})")
    return path


def run(args, expect_status=0):
    result = subprocess.run(args, capture_output=True)
    if result.returncode != expect_status:
        sys.exit(f"FAIL: {' '.join(args)} ended with status {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def read_png(path):
    """Width, height and rows of (r, g, b, a) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"FAIL: {path} is not a PNG")
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"FAIL: PNG layout depth {depth} colour {colour} interlace {interlace} not handled")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) + ((line[x * channels + 3],) if channels == 4 else (255,))
                     for x in range(width)])
        previous = line
    return width, height, rows


def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5)) + (255,)


def by_id(root, name):
    for element in root.iter():
        if element.get("id") == name:
            return element
    sys.exit(f"FAIL: no element with id {name}")


def linear_map(pairs):
    """The map value -> coordinate through the first and the last tick; every tick must lie on it."""
    (v0, c0), (v1, c1) = pairs[0], pairs[-1]
    scale = (c1 - c0) / (v1 - v0)
    mapping = lambda value: c0 + (value - v0) * scale
    for value, coordinate in pairs:
        check(abs(mapping(value) - coordinate) < 0.02, f"tick {value} at {coordinate} is off its axis")
    return mapping


def ticks(root, group, attribute):
    return [(float(t.text), float(t.get(attribute))) for t in by_id(root, group).iter(SVG + "text")]


def step_path(d):
    """A path 'M x y (H x V y)* H x' as its start, its jumps (x, y) and its end x."""
    tokens = re.findall(r"[MHV]|-?[0-9.]+(?:e[-+]?[0-9]+)?", d)
    check(tokens[0] == "M" and tokens[-2] == "H", f"path {d[:40]} is not a step path")
    start = (float(tokens[1]), float(tokens[2]))
    jumps = []
    for i in range(3, len(tokens) - 2, 4):
        check(tokens[i] == "H" and tokens[i + 2] == "V", f"path {d[:40]} is not a step path")
        jumps.append((float(tokens[i + 1]), float(tokens[i + 3])))
    return start, jumps, float(tokens[-1])


def csv_rows(text):
    check(text.endswith(b"\r\n"), "CSV records end with CR LF")
    return [line.split(",") for line in text.decode().split("\r\n")[1:-1]]


def horizontal_segments(start, jumps, end):
    """(x from, x to, y) of each flat piece of a step path."""
    points = [start] + jumps
    xs = [x for x, _ in jumps] + [end]
    return [(points[i][0], xs[i], points[i][1]) for i in range(len(points))]


def height_at(segments, x):
    for x0, x1, y in segments:
        if x0 <= x <= x1:
            return y
    return None


def check_picture(program, data, work, name, title):
    svg_path = os.path.join(work, name + ".svg")
    png_path = os.path.join(work, name + ".png")
    run([program, "--svg", svg_path, "--title", title, data])
    run([tool("xmllint", "libxml2-utils"), "--noout", svg_path])
    root = ET.parse(svg_path).getroot()

    check(root.tag == SVG + "svg", "the root is an svg element")
    allowed = {"svg", "title", "rect", "text", "g", "line", "path"}
    for element in root.iter():
        check(element.tag[len(SVG):] in allowed, f"unexpected element {element.tag}")
        for attribute in element.attrib:
            check("href" not in attribute and not attribute.startswith("on"), f"attribute {attribute}")
    shown = "".join(" " if c in "\t\n\r" else c if c >= " " else "\ufffd" for c in title)
    check(root.find(SVG + "title").text == shown, "the title element holds the title as text")
    check(by_id(root, "title").text == shown, "the drawn title holds the title as text")

    # Each curve where the tick labels put it: right-continuous steps, the
    # jump of a cause at each of its support times, flat to the axis end.
    x = linear_map(ticks(root, "x-ticks", "x"))
    y = linear_map(ticks(root, "y-ticks", "y"))
    x_end = ticks(root, "x-ticks", "x")[-1][1]
    x_start = ticks(root, "x-ticks", "x")[0][1]
    causes = {}
    for cause, time, cif in csv_rows(run([program, "--csv", data])):
        causes.setdefault(cause, []).append((float(time), float(cif)))
    totals = [(float(row[0]), float(row[-1])) for row in csv_rows(run([program, "--csv", "--total", data]))]
    curves = {f"cause-{k}": points for k, points in causes.items()}
    curves["total"] = totals
    paths = {}
    for name_, points in curves.items():
        path = by_id(root, name_)
        start, jumps, end = step_path(path.get("d"))
        check(abs(start[0] - x_start) < 0.011 and abs(start[1] - y(0)) < 0.011, f"{name_} starts at 0 at the axis start")
        check(len(jumps) == len(points), f"{name_} has a jump per point")
        for (jx, jy), (time, value) in zip(jumps, points):
            check(abs(jx - x(time)) < 0.011 and abs(jy - y(value)) < 0.011,
                  f"{name_} jumps to {value} at {time}: drawn at ({jx}, {jy})")
        check(abs(end - x_end) < 0.011, f"{name_} runs to the end of the axis")
        paths[name_] = (path.get("stroke"), horizontal_segments(start, jumps, end))

    legend = by_id(root, "legend")
    labels = [t.text for t in legend.iter(SVG + "text")]
    check(labels == [f"cause {k}" for k in range(1, len(causes) + 1)] + ["total"], f"legend {labels}")
    strokes = [line.get("stroke") for line in legend.iter(SVG + "line")]
    check(strokes[:-1] == [paths[f"cause-{k}"][0] for k in range(1, len(causes) + 1)], "legend colours are the curves'")
    check(len(set(strokes)) == len(strokes), f"legend colours {strokes} are distinct")

    run([tool("rsvg-convert", "librsvg2-bin"), "-o", png_path, svg_path])
    width, height, pixels = read_png(png_path)
    check((width, height) == (float(root.get("width")), float(root.get("height"))), f"PNG size {width}x{height}")
    check(pixels[3][3] == (255, 255, 255, 255), f"background {pixels[3][3]}")
    # A stroke 2 wide around y covers the pixel row floor(y) whole: there the
    # colour is exact. Look where no other curve comes near.
    for name_, (stroke, segments) in paths.items():
        if name_ == "total":
            continue
        others = [s for n, (_, s) in paths.items() if n != name_]
        jumps = [x0 for o in others for x0, _, _ in o]
        spots = [((x0 + x1) / 2, yy) for x0, x1, yy in segments if x1 - x0 > 20 and
                 all(abs((height_at(o, (x0 + x1) / 2) or -99) - yy) > 5 for o in others) and
                 all(abs(j - (x0 + x1) / 2) > 5 for j in jumps)]
        if check(spots, f"{name_} has a stretch away from the other curves"):
            px, py = spots[0]
            got = pixels[int(py)][int(px)]
            check(got == colour(stroke), f"{name_} at ({int(px)}, {int(py)}) is {got}, not {stroke}")
    for line in legend.iter(SVG + "line"):
        # The first dash of a dashed line starts at x1.
        px, py = int(float(line.get("x1"))) + 2, int(float(line.get("y1")))
        got = pixels[py][px]
        check(got == colour(line.get("stroke")), f"legend line at ({px}, {py}) is {got}, not {line.get('stroke')}")


def eight_causes(path):
    """A tilmar output of eight causes on the grid 1 .. 8; cause k has support from time k on."""
    pad = lambda text, width: str(text).rjust(width)
    lines = ["K: 8", "T: "] + [pad(t, 6) for t in range(1, 9)]
    listing = ""
    for k in range(1, 9):
        lines.append(f"distIndex{{{k}}}:")
        lines += [pad(max(0, t - k + 1), 6) for t in range(1, 9)]
        listing += pad("solution{", 14) + f"{k}}}:" + "".join(pad(f"{0.01 * k + 0.002 * i:g}", 14) + "\n"
                                                          for i in range(9 - k))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n" + listing)


def main():
    program, data = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        check_picture(program, os.path.join(data, "tables-example-full.txt"), work, "two",
                      "</text><script>alert(1)</script> & \"q\" 'a' \x01 caf\u00e9")
        eight = os.path.join(work, "eight.txt")
        eight_causes(eight)
        check_picture(program, eight, work, "eight", "eight causes")
        solved = os.path.join(work, "solved.txt")
        run([sys.argv[3], "-i", sys.argv[4], "-o", solved])
        check_picture(program, solved, work, "solved", os.path.basename(sys.argv[4]))
    for message in failures:
        print("FAIL: " + message)
    if failures:
        sys.exit(1)
    print("picture checks passed")


if __name__ == "__main__":
    main()
