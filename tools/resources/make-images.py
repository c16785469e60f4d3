#!/usr/bin/python3
"""Draws the bundle's pictures and writes its binary entries, deterministically
(shapes only, no fonts), so nothing binary is kept in the source tree.

    make-images.py OUTDIR

writes OUTDIR/bitmap/<id>.bmp (24 bits per pixel; 147 with 16 colours),
OUTDIR/icon/128/<size>-<bits>.png (the nine images of icon group 128) and
OUTDIR/init/<dialog>-<control>.bin (the initial data of the browser controls).
Needs Debian's python3-cairo and python3-pil.
"""
import math
import os
import struct
import sys

import cairo
from PIL import Image

BLUE = (0.10, 0.32, 0.66)
LIGHT = (0.93, 0.95, 0.98)
GREY = (0.55, 0.55, 0.55)


def canvas(w, h, background=None):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_GRAY)
    if background:
        ctx.set_source_rgb(*background)
        ctx.paint()
    return surface, ctx


def rgba_rows(surface):
    """Rows of (r, g, b, a) tuples, un-premultiplied."""
    surface.flush()
    w, h, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    data = bytes(surface.get_data())
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            b, g, r, a = data[y * stride + 4 * x:y * stride + 4 * x + 4]
            if a:
                r, g, b = (min(255, (c * 255 + a // 2) // a) for c in (r, g, b))
            row.append((r, g, b, a))
        rows.append(row)
    return rows


def write_bmp24(path, surface):
    rows = rgba_rows(surface)
    w, h = len(rows[0]), len(rows)
    row_bytes = (w * 3 + 3) & ~3
    pixels = b"".join(
        b"".join(bytes((b, g, r)) for r, g, b, _ in row).ljust(row_bytes, b"\0") for row in reversed(rows))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
         (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
         (0, 255, 255), (255, 255, 255)]


def write_bmp4(path, surface):
    """16 colours: the standard palette, each pixel its nearest colour."""
    rows = rgba_rows(surface)
    w, h = len(rows[0]), len(rows)

    def nearest(c):
        return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(VGA16[i], c[:3])))

    row_bytes = ((w + 1) // 2 + 3) & ~3
    out = b""
    for row in reversed(rows):
        idx = [nearest(c) for c in row] + [0]
        packed = bytes((idx[i] << 4) | idx[i + 1] for i in range(0, w, 2))
        out += packed.ljust(row_bytes, b"\0")
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in VGA16)
    offset = 54 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(out), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(out), 2835, 2835, 16, 16)
    with open(path, "wb") as f:
        f.write(header + info + palette + out)


def logo(ctx, cx, cy, r):
    """The product's mark: a ring with a rising pitch curve."""
    ctx.set_source_rgb(*BLUE)
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.fill()
    ctx.set_source_rgb(1, 1, 1)
    ctx.set_line_width(max(1.0, r * 0.18))
    ctx.move_to(cx - r * 0.6, cy + r * 0.25)
    ctx.curve_to(cx - r * 0.2, cy + r * 0.3, cx + r * 0.1, cy - r * 0.6, cx + r * 0.6, cy - r * 0.35)
    ctx.stroke()


def button_face(state, glyph):
    s, ctx = canvas(25, 23, (0.85, 0.85, 0.85))
    ctx.set_source_rgb(*((0.6, 0.6, 0.6) if state == "pressed" else (1, 1, 1)))
    ctx.rectangle(0.5, 0.5, 24, 22)
    ctx.set_line_width(1)
    ctx.stroke()
    off = 1 if state == "pressed" else 0
    colour = GREY if state == "disabled" else None
    glyph(ctx, 12.5 + off, 11.5 + off, colour)
    return s


def stop_glyph(ctx, cx, cy, colour):
    ctx.set_source_rgb(*(colour or (0, 0, 0)))
    ctx.rectangle(cx - 5, cy - 5, 10, 10)
    ctx.fill()


def play_glyph(ctx, cx, cy, colour):
    ctx.set_source_rgb(*(colour or (0, 0, 0)))
    ctx.move_to(cx - 4, cy - 6)
    ctx.line_to(cx + 6, cy)
    ctx.line_to(cx - 4, cy + 6)
    ctx.close_path()
    ctx.fill()


def record_glyph(ctx, cx, cy, colour):
    ctx.set_source_rgb(*(colour or (0.6, 0.0, 0.0)))
    ctx.arc(cx, cy, 5.5, 0, 2 * math.pi)
    ctx.fill()


def triangle(colour):
    s, ctx = canvas(16, 16, LIGHT)
    play_glyph(ctx, 7, 8, colour)
    return s


def speaker():
    s, ctx = canvas(16, 16, LIGHT)
    ctx.set_source_rgb(0.2, 0.2, 0.2)
    ctx.move_to(2, 6)
    ctx.line_to(5, 6)
    ctx.line_to(9, 2)
    ctx.line_to(9, 14)
    ctx.line_to(5, 10)
    ctx.line_to(2, 10)
    ctx.close_path()
    ctx.fill()
    ctx.set_line_width(1.2)
    for r in (3.5, 6):
        ctx.arc(9, 8, r, -0.9, 0.9)
        ctx.stroke()
    return s


def printer():
    s, ctx = canvas(16, 15, (1, 1, 1))
    ctx.set_source_rgb(0.5, 0.5, 0.5)
    ctx.rectangle(1, 6, 14, 6)
    ctx.fill()
    ctx.set_source_rgb(1, 1, 1)
    ctx.rectangle(4, 1, 8, 5)
    ctx.fill()
    ctx.set_source_rgb(0, 0, 0)
    ctx.set_line_width(1)
    ctx.rectangle(4.5, 1.5, 7, 5)
    ctx.rectangle(4.5, 10.5, 7, 4)
    ctx.stroke()
    return s


def tutor_face():
    s, ctx = canvas(140, 105, LIGHT)
    ctx.set_source_rgb(0.96, 0.80, 0.66)
    ctx.arc(70, 55, 38, 0, 2 * math.pi)
    ctx.fill()
    ctx.set_source_rgb(0.25, 0.18, 0.12)
    ctx.arc(70, 45, 40, math.pi, 2 * math.pi)
    ctx.fill()
    for ex in (56, 84):
        ctx.set_source_rgb(0.1, 0.1, 0.1)
        ctx.arc(ex, 55, 4, 0, 2 * math.pi)
        ctx.fill()
    ctx.set_source_rgb(0.7, 0.2, 0.2)
    ctx.set_line_width(3)
    ctx.arc(70, 66, 14, 0.2 * math.pi, 0.8 * math.pi)
    ctx.stroke()
    return s


def logo_bitmap(w, h, background):
    s, ctx = canvas(w, h, background)
    logo(ctx, w / 2, h / 2, min(w, h) * 0.42)
    return s


def blue_logo():
    s, ctx = canvas(202, 150, BLUE)
    ctx.set_source_rgb(1, 1, 1)
    ctx.arc(101, 75, 55, 0, 2 * math.pi)
    ctx.fill()
    logo(ctx, 101, 75, 48)
    return s


def icon(size):
    s, ctx = canvas(size, size)
    logo(ctx, size / 2, size / 2, size * 0.46)
    return s


def write_png(path, surface, bits):
    rows = rgba_rows(surface)
    img = Image.new("RGBA", (len(rows[0]), len(rows)))
    img.putdata([c for row in rows for c in row])
    if bits == 8:
        # 256 colours: laid over white, then the web-safe palette (no dithering).
        flat = Image.new("RGB", img.size, (255, 255, 255))
        flat.paste(img, mask=img.split()[3])
        img = flat.convert("P", palette=Image.Palette.WEB, dither=Image.Dither.NONE)
    img.save(path, "PNG", optimize=False)


def init_data(width, height):
    """The persisted state of a browser control: its extent in 0.01 mm, then zeros."""
    return struct.pack("<ii", width, height) + bytes(152)


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    out = argv[1]
    for sub in ("bitmap", "icon/128", "init"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    bitmaps = {
        145: logo_bitmap(33, 21, LIGHT),
        148: button_face("normal", stop_glyph), 149: button_face("disabled", stop_glyph),
        150: button_face("pressed", stop_glyph),
        151: button_face("pressed", play_glyph), 152: button_face("disabled", play_glyph),
        153: button_face("normal", play_glyph),
        154: button_face("pressed", record_glyph), 155: button_face("disabled", record_glyph),
        156: button_face("normal", record_glyph),
        # The word replays of the pronunciation view: the teacher's in the teacher's
        # bar colour, the learner's in the learner's (the skin's colours 76 and 77).
        157: speaker(), 158: triangle((214 / 255, 120 / 255, 30 / 255)), 159: triangle((40 / 255, 110 / 255, 200 / 255)),
        160: tutor_face(), 161: blue_logo(),
    }
    for bid, surface in bitmaps.items():
        write_bmp24(os.path.join(out, "bitmap", f"{bid}.bmp"), surface)
    write_bmp4(os.path.join(out, "bitmap", "147.bmp"), printer())
    for size, bits in [(48, 8), (32, 8), (24, 8), (16, 8), (256, 32), (48, 32), (32, 32), (24, 32), (16, 32)]:
        write_png(os.path.join(out, "icon", "128", f"{size}-{bits}.png"), icon(size), bits)
    for (dialog, control), (w, h) in {(102, 1000): (10610, 8678), (102, 1002): (5450, 4048),
                                       (218, 1058): (7938, 8678)}.items():
        with open(os.path.join(out, "init", f"{dialog}-{control}.bin"), "wb") as f:
            f.write(init_data(w, h))


if __name__ == "__main__":
    main(sys.argv)
