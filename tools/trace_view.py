#!/usr/bin/python3
"""Draws a corvane --trace file as a picture: a row per track, slices as
boxes stacked by how deep they nest, instants as ticks, over a window of
machine time (one field by default). For a look at a trace where no trace
viewer runs (Perfetto's page needs the network). Needs python3-pil.

Usage: trace_view.py TRACE.json OUT.png [--field N] [--from-ms A --to-ms B] [--width PX]
"""
import argparse
import json
import sys

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    sys.exit("trace_view: needs python3-pil (apt-get install python3-pil)")

ROW = 18          # pixels per nesting level
LABELS = 190      # the column of track names
CHAR = 6          # the width of a letter of PIL's default font
COLOURS = [(78, 121, 167), (242, 142, 43), (225, 87, 89), (118, 183, 178), (89, 161, 79),
           (237, 201, 72), (176, 122, 161), (255, 157, 167), (156, 117, 95), (186, 176, 172)]


def colour(name):
    return COLOURS[sum(name.encode()) % len(COLOURS)]


def nest(slices):
    """Each slice with its depth: the number of slices open around it (of
    slices alike in time, the one the trace says is deeper goes inside)."""
    out, open_ends = [], []
    for e in sorted(slices, key=lambda e: (e["ts"], -e["dur"], e["args"].get("depth", 0))):
        while open_ends and open_ends[-1] <= e["ts"]:
            open_ends.pop()
        out.append((len(open_ends), e))
        open_ends.append(e["ts"] + e["dur"])
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("trace")
    ap.add_argument("png")
    ap.add_argument("--field", type=int, help="the field to show (its slice on the Video track)")
    ap.add_argument("--from-ms", type=float)
    ap.add_argument("--to-ms", type=float)
    ap.add_argument("--width", type=int, default=1600)
    a = ap.parse_args()

    events = json.load(open(a.trace))["traceEvents"]
    names = {e["tid"]: e["args"]["name"] for e in events if e["ph"] == "M" and e["name"] == "thread_name"}
    order = {e["tid"]: e["args"]["sort_index"] for e in events if e["ph"] == "M" and e["name"] == "thread_sort_index"}
    timed = [e for e in events if e["ph"] in ("X", "i")]
    fields = [e for e in timed if e["ph"] == "X" and e["name"].startswith("field ")]
    if a.from_ms is not None and a.to_ms is not None:
        lo, hi = a.from_ms * 1000, a.to_ms * 1000
    else:
        pick = [f for f in fields if a.field is None or f["args"]["field"] == a.field]
        if not pick:
            sys.exit("trace_view: no such field in %s" % a.trace)
        lo, hi = pick[0]["ts"], pick[0]["ts"] + pick[0]["dur"]
    scale = (a.width - LABELS - 10) / (hi - lo)

    def x(ts):
        return LABELS + (min(max(ts, lo), hi) - lo) * scale

    tracks = sorted({e["tid"] for e in timed}, key=lambda t: (order.get(t, t), t))
    rows = []
    for tid in tracks:
        mine = [e for e in timed if e["tid"] == tid and e["ts"] <= hi and e["ts"] + e.get("dur", 0) >= lo]
        nested = nest([e for e in mine if e["ph"] == "X"])
        depth = max([d for d, _ in nested], default=0) + 1
        rows.append((tid, nested, [e for e in mine if e["ph"] == "i"], depth))
    height = 40 + sum(d * ROW + 8 for _, _, _, d in rows)
    img = Image.new("RGB", (a.width, height), (250, 250, 250))
    draw = ImageDraw.Draw(img)
    font = ImageFont.load_default()
    draw.text((8, 8), "%s: %.3f to %.3f ms of machine time" % (a.trace.split("/")[-1], lo / 1000, hi / 1000),
              fill=(0, 0, 0), font=font)
    for ms in range(int(lo // 1000) + 1, int(hi // 1000) + 1):
        draw.line([(x(ms * 1000), 24), (x(ms * 1000), height)], fill=(225, 225, 225))
        draw.text((x(ms * 1000) + 2, 24), "%d ms" % ms, fill=(120, 120, 120), font=font)
    y = 40
    for tid, nested, instants, depth in rows:
        draw.rectangle([0, y, a.width, y + depth * ROW + 4], fill=(240, 240, 244))
        draw.text((8, y + 3), names.get(tid, str(tid)), fill=(0, 0, 0), font=font)
        for d, e in nested:
            x0, x1 = x(e["ts"]), x(e["ts"] + e["dur"])
            top = y + 2 + d * ROW
            draw.rectangle([x0, top, max(x1, x0 + 1), top + ROW - 2], fill=colour(e["name"]))
            fits = int((x1 - x0 - 4) // CHAR)  # the name, cut to the box
            if fits >= 3:
                name = e["name"] if len(e["name"]) <= fits else e["name"][:fits - 1] + "~"
                draw.text((x0 + 3, top + 3), name, fill=(255, 255, 255), font=font)
        for e in instants:
            draw.line([(x(e["ts"]), y + 2), (x(e["ts"]), y + depth * ROW)], fill=(60, 60, 60))
        y += depth * ROW + 8
    img.save(a.png)


if __name__ == "__main__":
    main()
