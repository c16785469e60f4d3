#!/usr/bin/python3
"""Writes the default skins, one per screen class, from layout.tsv:

    make-skin.py OUTDIR

gives OUTDIR/standard.qsk (screen class 0, 1024 x 768 and more),
OUTDIR/standard-l.qsk (class 1, 800 x 600) and OUTDIR/standard-m.qsk (class 3,
1024 x 600). The layout and the pictures are our own design. Items marked
"main" are placed in main-window coordinates and scaled to the class; the
pictures are drawn (shapes only, no fonts) at their final size as PNG, so the
files come out the same on every machine. Needs Debian's python3-cairo.
"""
import io
import math
import os
import struct
import sys

import cairo

HERE = os.path.dirname(os.path.abspath(__file__))
# Screen class -> (file name, horizontal and vertical scale of "main" items).
CLASSES = {
    0: ("standard.qsk", 1.0, 1.0),
    1: ("standard-l.qsk", 790 / 1010, 580 / 720),
    3: ("standard-m.qsk", 1.0, 580 / 720),
}
PARKING = (-2000, -2000)  # where unused controls are moved
IMAGE_TYPE, BUTTON_TYPE, PLACE_TYPE, COLOUR_TYPE = 0x01, 0x10, 0x02, 0x04


def read_layout(path):
    items = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) not in (8, 9):
                sys.exit(f"layout.tsv:{number}: {len(cols)} columns")
            item_id, name, kind, scaling = int(cols[0]), cols[1], cols[2], cols[3]
            x, y, w, h = (int(v) for v in cols[4:8])
            look = cols[8].split() if len(cols) == 9 else []
            items.append(dict(id=item_id, name=name, kind=kind, scaling=scaling, x=x, y=y, w=w, h=h, look=look))
    return items


def rgb(hex_colour):
    v = int(hex_colour.lstrip("#"), 16)
    return ((v >> 16) & 255) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255


def shade(colour, factor):
    return tuple(min(1.0, c * factor) for c in colour)


def png(surface):
    out = io.BytesIO()
    surface.write_to_png(out)
    return out.getvalue()


def glyph(ctx, name, w, h):
    cx, cy, r = w / 2, h / 2, min(w, h) * 0.3
    ctx.set_source_rgb(1, 1, 1)
    ctx.set_line_width(max(1.5, r * 0.3))
    if name == "close":
        ctx.move_to(cx - r, cy - r); ctx.line_to(cx + r, cy + r)
        ctx.move_to(cx + r, cy - r); ctx.line_to(cx - r, cy + r)
        ctx.stroke()
    elif name == "minimise":
        ctx.move_to(cx - r, cy + r * 0.6); ctx.line_to(cx + r, cy + r * 0.6)
        ctx.stroke()
    elif name in ("play", "forward", "slow"):
        ctx.move_to(cx - r * 0.8, cy - r); ctx.line_to(cx + r, cy); ctx.line_to(cx - r * 0.8, cy + r)
        ctx.close_path(); ctx.fill()
        if name == "slow":
            ctx.rectangle(cx - r * 1.6, cy - r, r * 0.4, 2 * r); ctx.fill()
    elif name == "back":
        ctx.move_to(cx + r * 0.8, cy - r); ctx.line_to(cx - r, cy); ctx.line_to(cx + r * 0.8, cy + r)
        ctx.close_path(); ctx.fill()
    elif name in ("stop", "square"):
        ctx.rectangle(cx - r * 0.8, cy - r * 0.8, r * 1.6, r * 1.6); ctx.fill()
    elif name == "record":
        ctx.arc(cx, cy, r, 0, 2 * math.pi); ctx.fill()
    elif name == "refresh":
        ctx.arc(cx, cy, r, 0.3, 2 * math.pi - 0.3); ctx.stroke()
    elif name == "home":
        ctx.move_to(cx - r, cy); ctx.line_to(cx, cy - r); ctx.line_to(cx + r, cy)
        ctx.line_to(cx + r, cy + r); ctx.line_to(cx - r, cy + r); ctx.close_path(); ctx.fill()
    elif name == "server":
        for k in (-1, 0, 1):
            ctx.rectangle(cx - r, cy + k * r * 0.7 - r * 0.25, 2 * r, r * 0.5)
        ctx.fill()
    elif name == "menu":
        for k in (-1, 0, 1):
            ctx.move_to(cx - r * 1.4, cy + k * r * 0.6); ctx.line_to(cx + r * 1.4, cy + k * r * 0.6)
        ctx.stroke()
    elif name == "text":
        ctx.move_to(cx - r * 1.5, cy); ctx.line_to(cx + r * 1.5, cy); ctx.stroke()
    elif name == "faq":
        ctx.arc(cx, cy, r, 0, 2 * math.pi); ctx.stroke()


def picture(item, w, h, places):
    """A still picture; the main window shows frames where its places lie."""
    s = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
    ctx = cairo.Context(s)
    ground = rgb(item["look"][0])
    ctx.set_source_rgb(*ground)
    ctx.paint()
    ctx.set_source_rgb(*shade(ground, 0.75))
    ctx.set_line_width(1)
    ctx.rectangle(0.5, 0.5, w - 1, h - 1)
    ctx.stroke()
    if item["id"] == 0:
        ctx.set_source_rgb(0.23, 0.43, 0.65)
        ctx.rectangle(0, 0, w, round(36 * h / 720))
        ctx.fill()
        ctx.set_source_rgb(0.75, 0.8, 0.88)
        for px, py, pw, ph in places:
            ctx.rectangle(px + 0.5, py + 0.5, max(pw - 1, 0), max(ph - 1, 0))
        ctx.stroke()
    return png(s)


def button(item, w, h):
    """Four looks one below the other: normal, pressed, hovered, disabled."""
    s = cairo.ImageSurface(cairo.FORMAT_RGB24, w, 4 * h)
    ctx = cairo.Context(s)
    ground = rgb(item["look"][0])
    for k, colour in enumerate((ground, shade(ground, 0.7), shade(ground, 1.25), (0.7, 0.7, 0.7))):
        ctx.save()
        ctx.translate(0, k * h)
        ctx.set_source_rgb(*colour)
        ctx.rectangle(0, 0, w, h)
        ctx.fill()
        if len(item["look"]) > 1:
            glyph(ctx, item["look"][1], w, h)
        ctx.restore()
    return png(s)


def skin_bytes(items, screen_class, sx, sy):
    def scaled(item):
        if item["scaling"] != "main":
            return item["x"], item["y"], item["w"], item["h"]
        return (round(item["x"] * sx), round(item["y"] * sy), round(item["w"] * sx), round(item["h"] * sy))

    places = [scaled(i) for i in items if i["kind"] == "place" and i["scaling"] == "main" and i["w"] > 0]
    records, images = b"", b""
    for item in items:
        name = item["name"].encode("ascii")[:31].ljust(32, b"\0")
        if item["kind"] == "colour":
            fields = (item["id"], COLOUR_TYPE, item["w"], 0, item["x"], item["y"])
        else:
            x, y, w, h = scaled(item)
            kind = {"image": IMAGE_TYPE, "button": BUTTON_TYPE, "place": PLACE_TYPE}[item["kind"]]
            fields = (item["id"], kind, w, h, x & 0xFFFF, y & 0xFFFF)
            if item["kind"] == "image":
                data = picture(item, w, h, places)
                images += struct.pack("<I", len(data)) + data
            elif item["kind"] == "button":
                data = button(item, w, h)
                images += struct.pack("<I", len(data)) + data
        records += name + struct.pack("<6H", *fields)
    header = struct.pack("<HHhh", len(items), screen_class, *PARKING)
    return header + records + images


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    items = read_layout(os.path.join(HERE, "layout.tsv"))
    ids = [i["id"] for i in items]
    if len(ids) != len(set(ids)) or max(ids) > 255:
        sys.exit("layout.tsv: ids must be unique and at most 255")
    os.makedirs(argv[1], exist_ok=True)
    for screen_class, (file_name, sx, sy) in CLASSES.items():
        with open(os.path.join(argv[1], file_name), "wb") as f:
            f.write(skin_bytes(items, screen_class, sx, sy))


if __name__ == "__main__":
    main(sys.argv)
