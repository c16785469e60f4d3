#!/usr/bin/python3
"""Draws the main window's clips, cursors and images into the program's data
folder, deterministically (shapes only, no fonts):

    make-vdata.py OUTDIR

writes into OUTDIR (the program folder's VData/en-US/):
  clips, animated GIF under the clip names: smile.qav (logo), 93267961.qav
    (busy sign), Pr000.qav, Pi001.qav, Ti002.qav, In003.qav (the four result
    animations: pronunciation, pitch, timing, intensity), each also as its
    "86" variant for the smaller screen classes (smile86.qav, 89177478.qav,
    Pr00086.qav, ...);
  cursors, PNG: download.acu and analysis.acu (32 x 32, hot spot at the centre);
  images, 24-bit BMP: 1350602.qbm and 47871398.qbm (the busy sign's idle
    picture), logo.qbm and logo86.qbm.
Sizes are those of the skin items the pictures fill (tools/skin/layout.tsv),
scaled for the "86" variants as the skin of screen class 1 is.
Needs Debian's python3-cairo and python3-pil.
"""
import importlib.util
import math
import os
import sys

import cairo
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)


def load_tool(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# The bundle's drawing helpers and the skin's layout are the one source of both.
images = load_tool(os.path.join(HERE, "make-images.py"), "make_images")
skin = load_tool(os.path.join(TOOLS, "skin", "make-skin.py"), "make_skin")

FRAMES = 12
FRAME_MS = 90
GREEN = (0.18, 0.55, 0.34)
ORANGE = (1.0, 0.64, 0.0)
RED = (0.70, 0.27, 0.27)


def item_sizes():
    """Skin item id -> (width, height) in screen class 0 and in class 1 (the "86" size)."""
    _, sx, sy = skin.CLASSES[1]
    sizes = {}
    for item in skin.read_layout(os.path.join(TOOLS, "skin", "layout.tsv")):
        w, h = item["w"], item["h"]
        sizes[item["id"]] = ((w, h), (round(w * sx), round(h * sy)))
    return sizes


def to_image(surface):
    rows = images.rgba_rows(surface)
    img = Image.new("RGBA", (len(rows[0]), len(rows)))
    img.putdata([c for row in rows for c in row])
    flat = Image.new("RGB", img.size, (255, 255, 255))
    flat.paste(img, mask=img.split()[3])
    return flat


def write_gif(path, frames):
    pictures = [to_image(f).convert("P", palette=Image.Palette.WEB, dither=Image.Dither.NONE) for f in frames]
    pictures[0].save(path, "GIF", save_all=True, append_images=pictures[1:], duration=FRAME_MS, loop=0,
                     optimize=False, disposal=1)


def frame_canvas(w, h):
    return images.canvas(w, h, images.LIGHT)


def phase(i):
    return 2 * math.pi * i / FRAMES


def frame_border(ctx, w, h):
    """The outline the main window draws around the place these pictures cover."""
    ctx.set_source_rgb(0.75, 0.8, 0.88)
    ctx.set_line_width(1)
    ctx.rectangle(0.5, 0.5, w - 1, h - 1)
    ctx.stroke()


# Clips: each function draws frame i of FRAMES at w x h.
def smile_frame(w, h, i):
    s, ctx = frame_canvas(w, h)
    r = min(w, h) * (0.36 + 0.03 * math.sin(phase(i)))
    images.logo(ctx, w / 2, h / 2, r)
    frame_border(ctx, w, h)
    return s


def busy_frame(w, h, i):
    s, ctx = frame_canvas(w, h)
    r = min(w, h) * 0.38
    ctx.set_line_width(max(2.0, r * 0.25))
    ctx.set_source_rgb(0.80, 0.85, 0.92)
    ctx.arc(w / 2, h / 2, r, 0, 2 * math.pi)
    ctx.stroke()
    ctx.set_source_rgb(*images.BLUE)
    start = phase(i)
    ctx.arc(w / 2, h / 2, r, start, start + math.pi * 0.6)
    ctx.stroke()
    return s


def pronunciation_frame(w, h, i):
    """A mouth opening and closing over a sound wave."""
    s, ctx = frame_canvas(w, h)
    open_ = 0.25 + 0.75 * abs(math.sin(phase(i) / 2))
    ctx.set_source_rgb(*RED)
    ctx.save()
    ctx.translate(w * 0.3, h / 2)
    ctx.scale(w * 0.16, h * 0.28 * open_ + 1)
    ctx.arc(0, 0, 1, 0, 2 * math.pi)
    ctx.restore()
    ctx.fill()
    ctx.set_source_rgb(*GREEN)
    ctx.set_line_width(2)
    for k in range(5):
        x = w * (0.55 + 0.08 * k)
        amp = h * 0.3 * open_ * (1 - 0.15 * k)
        ctx.move_to(x, h / 2 - amp)
        ctx.line_to(x, h / 2 + amp)
    ctx.stroke()
    return s


def pitch_frame(w, h, i):
    """A pitch curve drawn from left to right."""
    s, ctx = frame_canvas(w, h)
    ctx.set_source_rgb(*images.BLUE)
    ctx.set_line_width(3)
    end = (i + 1) / FRAMES
    steps = 40
    for k in range(int(steps * end) + 1):
        t = k / steps
        x = w * (0.1 + 0.8 * t)
        y = h * (0.55 - 0.3 * math.sin(math.pi * t * 1.5))
        (ctx.move_to if k == 0 else ctx.line_to)(x, y)
    ctx.stroke()
    return s


def timing_frame(w, h, i):
    """A clock whose hand goes round once."""
    s, ctx = frame_canvas(w, h)
    r = min(w, h) * 0.38
    cx, cy = w / 2, h / 2
    ctx.set_source_rgb(1, 1, 1)
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.fill_preserve()
    ctx.set_source_rgb(*images.BLUE)
    ctx.set_line_width(3)
    ctx.stroke()
    angle = phase(i) - math.pi / 2
    ctx.set_source_rgb(*ORANGE)
    ctx.move_to(cx, cy)
    ctx.line_to(cx + r * 0.8 * math.cos(angle), cy + r * 0.8 * math.sin(angle))
    ctx.stroke()
    return s


def intensity_frame(w, h, i):
    """Level bars rising and falling."""
    s, ctx = frame_canvas(w, h)
    bars = 6
    for k in range(bars):
        level = 0.2 + 0.75 * abs(math.sin(phase(i) / 2 + k * 0.5))
        x = w * (0.12 + 0.13 * k)
        ctx.set_source_rgb(*(GREEN if level < 0.7 else ORANGE))
        ctx.rectangle(x, h * (0.9 - 0.8 * level), w * 0.09, h * 0.8 * level)
        ctx.fill()
    return s


# Skin item -> clip names (class 0, "86") and drawing.
CLIPS = [
    (35, "smile.qav", "smile86.qav", smile_frame),
    (36, "93267961.qav", "89177478.qav", busy_frame),
    (88, "Pr000.qav", "Pr00086.qav", pronunciation_frame),
    (89, "Pi001.qav", "Pi00186.qav", pitch_frame),
    (90, "Ti002.qav", "Ti00286.qav", timing_frame),
    (91, "In003.qav", "In00386.qav", intensity_frame),
]


def download_cursor():
    s, ctx = images.canvas(32, 32)
    ctx.set_source_rgb(*images.BLUE)
    ctx.move_to(12, 3)
    ctx.line_to(20, 3)
    ctx.line_to(20, 14)
    ctx.line_to(26, 14)
    ctx.line_to(16, 25)
    ctx.line_to(6, 14)
    ctx.line_to(12, 14)
    ctx.close_path()
    ctx.fill_preserve()
    ctx.set_source_rgb(1, 1, 1)
    ctx.set_line_width(1)
    ctx.stroke()
    ctx.set_source_rgb(0.2, 0.2, 0.2)
    ctx.rectangle(5, 27, 22, 3)
    ctx.fill()
    return s


def analysis_cursor():
    s, ctx = images.canvas(32, 32)
    ctx.set_source_rgb(1, 1, 1)
    ctx.arc(13, 13, 9, 0, 2 * math.pi)
    ctx.fill()
    ctx.set_source_rgb(*images.BLUE)
    ctx.set_line_width(3)
    ctx.arc(13, 13, 9, 0, 2 * math.pi)
    ctx.stroke()
    ctx.set_line_width(4)
    ctx.move_to(20, 20)
    ctx.line_to(29, 29)
    ctx.stroke()
    ctx.set_source_rgb(*GREEN)
    ctx.set_line_width(1.5)
    ctx.move_to(7, 15)
    for k, y in enumerate((9, 17, 11, 15)):
        ctx.line_to(9 + 3 * k, y)
    ctx.stroke()
    return s


def idle_image(w, h):
    s, ctx = images.canvas(w, h, images.LIGHT)
    images.logo(ctx, w / 2, h / 2, min(w, h) * 0.4)
    return s


def logo_image(w, h):
    """The mark on the left, a stylised pitch contour beside it."""
    s, ctx = images.canvas(w, h, images.LIGHT)
    r = min(w * 0.2, h * 0.35)
    images.logo(ctx, w * 0.25, h / 2, r)
    ctx.set_source_rgb(*images.BLUE)
    ctx.set_line_width(max(2.0, h * 0.03))
    for k in range(24):
        t = k / 23
        x = w * (0.5 + 0.42 * t)
        y = h * (0.5 - 0.25 * math.sin(2 * math.pi * t))
        (ctx.move_to if k == 0 else ctx.line_to)(x, y)
    ctx.stroke()
    frame_border(ctx, w, h)
    return s


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    sizes = item_sizes()
    for item, name, name86, draw in CLIPS:
        for file_name, (w, h) in ((name, sizes[item][0]), (name86, sizes[item][1])):
            write_gif(os.path.join(out, file_name), [draw(w, h, i) for i in range(FRAMES)])
    for file_name, surface in (("download.acu", download_cursor()), ("analysis.acu", analysis_cursor())):
        images.write_png(os.path.join(out, file_name), surface, 32)
    for item, name, name86, draw in ((36, "1350602.qbm", "47871398.qbm", idle_image),
                                     (35, "logo.qbm", "logo86.qbm", logo_image)):
        for file_name, (w, h) in ((name, sizes[item][0]), (name86, sizes[item][1])):
            images.write_bmp24(os.path.join(out, file_name), draw(w, h))


if __name__ == "__main__":
    main(sys.argv)
