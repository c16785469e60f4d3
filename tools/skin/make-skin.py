#!/usr/bin/python3
"""Writes the default skins, one per screen class, from layout.tsv:

    make-skin.py OUTDIR

gives OUTDIR/standard.qsk (screen class 0, 1024 x 768 and more),
OUTDIR/standard-l.qsk (class 1, 800 x 600) and OUTDIR/standard-m.qsk (class 3,
1024 x 600). The layout and the pictures are our own design. Items marked
"main" are placed in main-window coordinates and scaled to the class; the
pictures are drawn at their final size as PNG. Texts on the pictures are set
in DejaVu Sans Bold (fonts-dejavu-core) without hinting, so the files come out
the same on every machine that has that font. A text button's text comes from
the resource bundle's sources (resources/menus.xml, resources/dialogs.xml) where
the bundle has one, else it is the item's name. Needs Debian's python3-cairo.
"""
import importlib.util
import io
import math
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

import cairo

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "resources")
FONT = "DejaVu Sans"
TEXT_COLOUR = (1, 1, 1)
CAPTION_COLOUR = (0.12, 0.23, 0.35)  # #1F3A5A: panel names on the window's ground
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


def bundle_text(reference):
    """The text a look token "text=KIND:..." names in the bundle's sources:
    menu:ID (the pop-up's text), menuitem:COMMAND (a menu item's text),
    dialog:ID:CONTROL (a control's caption) or string:ID (a string)."""
    kind, _, rest = reference.partition(":")
    if kind == "string":
        with open(os.path.join(RESOURCES, "strings.txt"), encoding="utf-8") as f:
            for line in f:
                number, _, text = line.rstrip("\n").partition("\t")
                if number == rest and text:
                    return text
        sys.exit(f"layout.tsv: no text for {reference} in the bundle's sources")
    if kind in ("menu", "menuitem"):
        root = ElementTree.parse(os.path.join(RESOURCES, "menus.xml")).getroot()
        if kind == "menu":
            found = root.find(f"./menu[@id='{rest}']/popup")
        else:
            found = root.find(f".//item[@command='{rest}']")
    elif kind == "dialog":
        dialog, _, control = rest.partition(":")
        root = ElementTree.parse(os.path.join(RESOURCES, "dialogs.xml")).getroot()
        found = root.find(f"./dialog[@id='{dialog}']/control[@id='{control}']")
    else:
        found = None
    if found is None or not found.get("text"):
        sys.exit(f"layout.tsv: no text for {reference} in the bundle's sources")
    return found.get("text")


def item_text(item):
    """The text drawn on a text button or caption: the bundle's, or the item's name."""
    if item["kind"] == "caption":
        return item["name"]
    for token in item["look"]:
        if token.startswith("text="):
            return bundle_text(token[5:])
        if token == "text":
            return item["name"]
    return None


def caption_of(item):
    """The short word under a picture button's glyph (look token caption=Word_word)."""
    for token in item["look"]:
        if token.startswith("caption="):
            return token[8:].replace("_", " ")
    return None


def set_font(ctx, size):
    ctx.select_font_face(FONT, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    options = cairo.FontOptions()
    options.set_hint_style(cairo.HINT_STYLE_NONE)
    options.set_hint_metrics(cairo.HINT_METRICS_OFF)
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    ctx.set_font_options(options)
    ctx.set_font_size(size)


def draw_text(ctx, text, x, y, w, h, size, colour, centre=True, right=False):
    """Text in the box (x, y, w, h): at most `size` pixels, smaller until it fits the width;
    centred, or at the box's left edge, or (right) ending at its right edge."""
    while True:
        set_font(ctx, size)
        extents = ctx.text_extents(text)
        if extents.x_advance <= w - 4 or size <= 6:
            break
        size -= 0.5
    ascent, descent = ctx.font_extents()[:2]
    if right:
        left = x + w - 2 - extents.x_advance
    else:
        left = x + (w - extents.x_advance) / 2 if centre else x + 2
    base = y + (h + ascent - descent) / 2
    ctx.set_source_rgb(*colour)
    ctx.move_to(left, base)
    ctx.show_text(text)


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
    elif name == "server":  # a globe: the web server
        ctx.set_line_width(max(1.2, r * 0.18))
        ctx.arc(cx, cy, r, 0, 2 * math.pi)
        ctx.stroke()
        ctx.save()
        ctx.translate(cx, cy)
        ctx.scale(0.45, 1)
        ctx.arc(0, 0, r, 0, 2 * math.pi)
        ctx.restore()
        ctx.move_to(cx - r, cy); ctx.line_to(cx + r, cy)
        ctx.stroke()
    elif name == "faq":
        draw_text(ctx, "?", 0, 0, w, h, h * 0.7, TEXT_COLOUR)


# The overall result dialog's row names, left of the places where it writes each
# score (its own fixed coordinates: the score's top and bottom), and the names of
# the four weights, left of each weight's place (its left edge; top 356).
RESULT_ROWS = (("Pronunciation", 99, 126), ("Pitch", 145, 172), ("Timing", 192, 219),
               ("Intensity", 237, 264), ("Overall", 274, 301))
RESULT_WEIGHTS = (("Pron.", 58), ("Pitch", 140), ("Timing", 222), ("Int.", 308))
WEIGHT_WIDTH = 30  # room the dialog's weight text takes right of its left edge ("100" included)
OVERALL_BAND = (0.17, 0.29, 0.47)  # behind the overall row, which the dialog writes in white


def result_dialog_texts(ctx, w):
    draw_text(ctx, "Your scores", 0, 30, w, 24, 15, CAPTION_COLOUR)
    ctx.set_source_rgb(*OVERALL_BAND)
    ctx.rectangle(4, 268, w - 8, 40)
    ctx.fill()
    for name, top, bottom in RESULT_ROWS:
        colour = (1, 1, 1) if name == "Overall" else CAPTION_COLOUR
        draw_text(ctx, name, 4, top, 100, bottom - top, 12, colour, centre=False)
    draw_text(ctx, "Weights of the overall score", 0, 330, w, 20, 11, CAPTION_COLOUR)
    # Each name ends just left of its own weight, so the gap after a weight parts it from the next name.
    previous = 4
    for name, left in RESULT_WEIGHTS:
        draw_text(ctx, name, previous, 356, left - previous - 2, 16, 11, CAPTION_COLOUR, right=True)
        previous = left + WEIGHT_WIDTH


# The four detail views (pronunciation, pitch, intensity, timing): their title, the headings of
# their list's columns and the name of the score the dialog writes in white below the list. The
# list shows the rows of the work picture from x 19, y 84 of the dialog to x 461, y 363; a column
# is given by its left and right edge in the dialog. Timing and intensity draw the teacher's and
# the learner's bars in the skin's colours 76 and 77, named in a legend.
VIEW_LEFT, VIEW_TOP, VIEW_RIGHT, VIEW_BOTTOM = 19, 84, 461, 363
DETAIL_VIEWS = {
    41: ("Pronunciation", False, (("Word", 22, 130), ("Teacher", 120, 176), ("You", 176, 206),
                                  ("Sound", 212, 274), ("Score", 276, 319), ("Comment", 322, 457))),
    42: ("Pitch", False, (("Word", 22, 143), ("Syllable", 144, 236), ("Mark", 237, 312),
                          ("Comment", 313, 460))),
    43: ("Intensity", True, (("Word", 22, 177), ("Loudness", 178, 260), ("Comment", 261, 421))),
    44: ("Timing", True, (("Word", 22, 143), ("Syllable", 144, 229), ("Length", 230, 290),
                          ("Comment", 313, 421))),
}
SCORE_BAND_TOP, SCORE_BAND_BOTTOM = 364, 394  # the dialog writes the score at y 365 to 390
TEACHER_BAR, LEARNER_BAR = 76, 77


def detail_view_texts(ctx, item_id, w, colours):
    title, legend, columns = DETAIL_VIEWS[item_id]
    draw_text(ctx, title, 0, 8, w, 26, 16, CAPTION_COLOUR)
    if legend:
        x = VIEW_RIGHT - 150
        for name, colour_id in (("Teacher", TEACHER_BAR), ("You", LEARNER_BAR)):
            ctx.set_source_rgb(*(v / 255 for v in colours[colour_id]))
            ctx.rectangle(x, 42, 22, 10)
            ctx.fill()
            draw_text(ctx, name, x + 24, 36, 56, 22, 12, CAPTION_COLOUR, centre=False)
            x += 84
    for name, left, right in columns:
        draw_text(ctx, name, left, 60, right - left, 22, 11, CAPTION_COLOUR, centre=name != "Word" and name != "Comment")
    ctx.set_source_rgb(1, 1, 1)
    ctx.rectangle(VIEW_LEFT, VIEW_TOP, VIEW_RIGHT - VIEW_LEFT, VIEW_BOTTOM - VIEW_TOP)
    ctx.fill()
    ctx.set_source_rgb(*OVERALL_BAND)
    ctx.rectangle(4, SCORE_BAND_TOP, w - 8, SCORE_BAND_BOTTOM - SCORE_BAND_TOP)
    ctx.fill()
    draw_text(ctx, f"Your {title.lower()} score", VIEW_LEFT, SCORE_BAND_TOP, 170 - VIEW_LEFT,
              SCORE_BAND_BOTTOM - SCORE_BAND_TOP, 12, (1, 1, 1), right=True)


def row_bands(ctx, item, w, h):
    """A bar picture: the ground of the list's rows, white and a light tint of the
    item's colour in turn, each row closed by a thin line."""
    rows = int(next(t[5:] for t in item["look"] if t.startswith("rows=")))
    tint = tuple(1 - (1 - c) * 0.12 for c in rgb(item["look"][0]))
    line = tuple(1 - (1 - c) * 0.3 for c in rgb(item["look"][0]))
    for top in range(0, h, rows):
        ctx.set_source_rgb(*((1, 1, 1) if (top // rows) % 2 == 0 else tint))
        ctx.rectangle(0, top, w, rows)
        ctx.fill()
        ctx.set_source_rgb(*line)
        ctx.rectangle(0, top + rows - 1, w, 1)
        ctx.fill()


def about_texts(ctx, w):
    """The About box's upper half, above the version line: the product's mark,
    its name and what it is for."""
    source = importlib.util.spec_from_file_location(
        "make_images", os.path.join(os.path.dirname(HERE), "resources", "make-images.py"))
    images = importlib.util.module_from_spec(source)
    source.loader.exec_module(images)
    images.logo(ctx, w / 2, 84, 56)
    draw_text(ctx, bundle_text("string:100"), 0, 148, w, 44, 34, CAPTION_COLOUR)
    draw_text(ctx, "Practise speaking English, Mandarin and Japanese", 0, 196, w, 22, 13, CAPTION_COLOUR)


# The hint pop-ups' pictures (92 noisy recording, 93 unclear recording, 96 popping sounds): the
# pop-up shows its message only here (the templates' statics are hidden). Title and message lie
# above the buttons (94, 95 at y 110) and left of the help button (97, top right of 96).
NOTICES = {
    92: ("Too much noise",
         "Kelo hears sound all the time and cannot tell where your speech ends. "
         "Move to a quieter place, or run the Sound Check Wizard."),
    93: ("Pardon?",
         "Kelo cannot hear you. Speak a little louder, or check your microphone "
         "with the Sound Check Wizard."),
    96: ("Popping sounds",
         "Your breath hits the microphone and makes it pop. Hold the microphone "
         "a little away from your mouth, or to one side."),
}
NOTICE_TITLE = (12, 8, 252, 24)      # x, y, width, height
NOTICE_MESSAGE = (12, 36, 276, 68)


def wrapped_lines(ctx, text, width):
    """The words of text in lines no wider than width in the context's font."""
    lines, line = [], ""
    for word in text.split():
        candidate = f"{line} {word}" if line else word
        if line and ctx.text_extents(candidate).x_advance > width:
            lines.append(line)
            line = word
        else:
            line = candidate
    return lines + [line] if line else lines


def draw_paragraph(ctx, text, x, y, w, h, size, colour):
    """Text wrapped at word gaps in the box (x, y, w, h), each line at the left edge: at most
    `size` pixels, smaller until every line fits."""
    while True:
        set_font(ctx, size)
        line_height = size * 1.3
        lines = wrapped_lines(ctx, text, w - 4)
        if (len(lines) * line_height <= h and all(ctx.text_extents(l).x_advance <= w - 4 for l in lines)) or size <= 6:
            break
        size -= 0.5
    ascent = ctx.font_extents()[0]
    ctx.set_source_rgb(*colour)
    for i, line in enumerate(lines):
        ctx.move_to(x + 2, y + i * line_height + ascent)
        ctx.show_text(line)


def notice_texts(ctx, item_id):
    title, message = NOTICES[item_id]
    draw_text(ctx, title, *NOTICE_TITLE, 15, CAPTION_COLOUR, centre=False)
    draw_paragraph(ctx, message, *NOTICE_MESSAGE, 12, CAPTION_COLOUR)


def picture(item, w, h, places, captions, colours):
    """A still picture; the main window shows frames where its places lie and
    the panels' names at its captions; the result dialogs and the hint pop-ups
    their texts; a bar picture the rows of a list."""
    s = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
    ctx = cairo.Context(s)
    if any(t.startswith("rows=") for t in item["look"]):
        row_bands(ctx, item, w, h)
        return png(s)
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
        for text, (px, py, pw, ph) in captions:
            draw_text(ctx, text, px, py, pw, ph, ph * 0.8, CAPTION_COLOUR, centre=False)
    elif item["id"] == 39:
        about_texts(ctx, w)
    elif item["id"] == 40:
        result_dialog_texts(ctx, w)
    elif item["id"] in DETAIL_VIEWS:
        detail_view_texts(ctx, item["id"], w, colours)
    elif item["id"] in NOTICES:
        notice_texts(ctx, item["id"])
    return png(s)


def button(item, w, h):
    """Four looks one below the other: normal, pressed, hovered, disabled. A
    text button carries its text; a picture button its glyph, with a short
    caption under it when the layout gives one. The hovered look is a little
    darker than the normal one, so its white text stands out at least as well."""
    s = cairo.ImageSurface(cairo.FORMAT_RGB24, w, 4 * h)
    ctx = cairo.Context(s)
    ground = rgb(item["look"][0])
    text, caption = item_text(item), caption_of(item)
    glyph_name = item["look"][1] if len(item["look"]) > 1 and "=" not in item["look"][1] else None
    for k, colour in enumerate((ground, shade(ground, 0.7), shade(ground, 0.85), (0.7, 0.7, 0.7))):
        ctx.save()
        ctx.translate(0, k * h)
        ctx.set_source_rgb(*colour)
        ctx.rectangle(0, 0, w, h)
        ctx.fill()
        if text is not None:
            draw_text(ctx, text, 0, 0, w, h, min(14, h * 0.55), TEXT_COLOUR)
        elif caption is not None:
            glyph_h = round(h * 0.68)
            if glyph_name:
                glyph(ctx, glyph_name, w, glyph_h)
            draw_text(ctx, caption, 0, glyph_h - 2, w, h - glyph_h, h * 0.27, TEXT_COLOUR)
        elif glyph_name:
            glyph(ctx, glyph_name, w, h)
        ctx.restore()
    return png(s)


def scaled_rect(item, sx, sy):
    if item["scaling"] != "main":
        return item["x"], item["y"], item["w"], item["h"]
    return (round(item["x"] * sx), round(item["y"] * sy), round(item["w"] * sx), round(item["h"] * sy))


def skin_bytes(items, screen_class, sx, sy):
    places = [scaled_rect(i, sx, sy) for i in items
              if i["kind"] == "place" and i["scaling"] == "main" and i["w"] > 0 and "plain" not in i["look"]]
    captions = [(item_text(i), scaled_rect(i, sx, sy)) for i in items if i["kind"] == "caption"]
    colours = {i["id"]: (i["x"], i["y"], i["w"]) for i in items if i["kind"] == "colour"}
    records, images = b"", b""
    for item in items:
        name = item["name"].encode("ascii")[:31].ljust(32, b"\0")
        if item["kind"] == "colour":
            fields = (item["id"], COLOUR_TYPE, item["w"], 0, item["x"], item["y"])
        else:
            x, y, w, h = scaled_rect(item, sx, sy)
            kind = {"image": IMAGE_TYPE, "button": BUTTON_TYPE, "place": PLACE_TYPE, "caption": PLACE_TYPE}[item["kind"]]
            fields = (item["id"], kind, w, h, x & 0xFFFF, y & 0xFFFF)
            if item["kind"] == "image":
                data = picture(item, w, h, places, captions, colours)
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
