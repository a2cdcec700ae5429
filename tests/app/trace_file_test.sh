#!/usr/bin/env bash
# corvane --trace as a viewer reads it: the file is JSON in the trace event
# format, the slices of each track nest or follow each other, every event
# lies in the fields asked for, and --profile=FILE has a row per field.
# Usage: trace_file_test.sh CORVANE [ELF]
set -euo pipefail
corvane=$1
elf=${2:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

check() {  # trace csv first last fields_run
  python3 - "$@" <<'PY'
import json, sys
trace, csv, first, last, run = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
events = json.load(open(trace))["traceEvents"]
timed = [e for e in events if e["ph"] != "M"]
assert {e["ph"] for e in timed} <= {"X", "i"}, "only slices and instants"
fields = sorted(e["args"]["field"] for e in timed if e["name"].startswith("field "))
assert fields == list(range(first, last + 1)), fields
# The fields asked for span from the first one's start to the last one's
# end (in console time the boot before the first blank takes time too).
# Times are printed to the nanosecond: sums are rounded there.
def end_of(e):
    return round(e["ts"] + e.get("dur", 0), 3)
spans = sorted((e["ts"], end_of(e)) for e in timed if e["name"].startswith("field "))
lo, hi = spans[0][0], spans[-1][1]
assert all(b - a <= 20001 for a, b in spans[1:]), "a later PAL field lasts 20 ms"
for e in timed:
    assert lo <= e["ts"] <= end_of(e) <= hi, (lo, hi, e)
# Slices on one track nest: each lies inside the one open before it or
# starts after it ended.
for tid in {e["tid"] for e in timed}:
    open_ends = []
    for e in sorted((e for e in timed if e["tid"] == tid and e["ph"] == "X"), key=lambda e: (e["ts"], -e["dur"])):
        while open_ends and open_ends[-1] <= e["ts"]:
            open_ends.pop()
        end = end_of(e)
        assert not open_ends or end <= open_ends[-1], ("overlap", tid, e)
        open_ends.append(end)
names = {e["name"] for e in timed}
for wanted in ("GIF transfer", "GS work", "vblank %d" % last):
    assert wanted in names, wanted
rows = [line.split(",") for line in open(csv).read().splitlines()]
assert rows[0] == ["field", "measure", "count"], rows[0]
assert {int(r[0]) for r in rows[1:] if r[0]} == set(range(1, run + 2)), "a row per field"
assert any(r[1] == "kernel_call FlushCache" for r in rows), "kernel calls"
print("ok", trace, len(timed), "events")
PY
}

"$corvane" --headless --frames 8 --trace "$dir/host.json" --trace-frames 3-5 --profile="$dir/host.csv" >/dev/null
check "$dir/host.json" "$dir/host.csv" 3 5 8
"$corvane" --headless --frames 3 --trace "$dir/boot.json" --profile="$dir/boot.csv" >/dev/null
check "$dir/boot.json" "$dir/boot.csv" 1 3 3
grep -q '"bind module loader"' "$dir/boot.json"
grep -q '"module loader: load host0:amigamod.irx -> 2"' "$dir/boot.json"
if [ -n "$elf" ] && [ -f "$elf" ]; then
  "$corvane" --headless --elf "$elf" --frames 3 --trace "$dir/elf.json" --profile="$dir/elf.csv" >/dev/null
  check "$dir/elf.json" "$dir/elf.csv" 1 3 3
  # The executable's calls on the EE functions track (nesting and range are
  # checked above with every track's): the demo's frame loop under the
  # start-up code, the calls it makes under it, and a word on what is left out.
  python3 - "$dir/elf.json" "$dir/elf.csv" <<'PY'
import json, sys
trace = json.load(open(sys.argv[1]))
tracks = {e["args"]["name"]: e["tid"] for e in trace["traceEvents"] if e["name"] == "thread_name"}
calls = [e for e in trace["traceEvents"] if e.get("tid") == tracks["EE functions"] and e["ph"] == "X"]
names = {e["name"] for e in calls}
for wanted in ("_start", "demo_main", "gs_draw_triangle_outline"):
    assert wanted in names, (wanted, sorted(names)[:20])
main = next(e for e in calls if e["name"] == "demo_main")
inner = [e for e in calls if e["name"] == "gs_draw_triangle_outline"]
assert all(main["ts"] <= e["ts"] and e["ts"] + e["dur"] <= main["ts"] + main["dur"] + 0.001 for e in inner)
# Calls under 1 us are left out; a call the range's end cuts may be shorter.
range_end = max(round(e["ts"] + e["dur"], 3) for e in calls)
assert all(e["dur"] >= 1 for e in calls if round(e["ts"] + e["dur"], 3) < range_end), "calls under 1 us left out"
assert "1.000 us" in trace["otherData"]["ee_functions"], trace["otherData"]
rows = [line.split(",") for line in open(sys.argv[2]).read().splitlines()]
assert any(r[1] == "function demo_main inclusive_cycles" for r in rows)
assert any(r[1] == "ee_cycles" for r in rows)
PY
  # The picture of a trace where no viewer runs: a PNG of the width asked
  # for, a row at least for each of the trace's tracks; a field the trace
  # does not hold is refused.
  viewer=$(dirname "$0")/../../tools/trace_view.py
  "$viewer" "$dir/elf.json" "$dir/elf.png" --field 2 --width 900
  python3 - "$dir/elf.json" "$dir/elf.png" <<'PY'
import json, struct, sys
tracks = [e for e in json.load(open(sys.argv[1]))["traceEvents"] if e["name"] == "thread_name"]
png = open(sys.argv[2], "rb").read()
assert png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height = struct.unpack(">II", png[16:24])
assert width == 900, width
assert height >= 18 * len(tracks), (height, len(tracks))
PY
  if "$viewer" "$dir/elf.json" "$dir/none.png" --field 9 2>"$dir/err"; then
    echo "trace_view drew a field the trace does not hold" >&2; exit 1
  fi
  grep -q "no such field" "$dir/err"
  # A stripped executable is profiled whole, and the profile says why it
  # names no function.
  if command -v mipsel-linux-gnu-strip >/dev/null; then
    mipsel-linux-gnu-strip -o "$dir/stripped.elf" "$elf"
    "$corvane" --headless --elf "$dir/stripped.elf" --frames 2 --profile >"$dir/stripped.txt"
    grep -q "no function symbols (stripped?)" "$dir/stripped.txt"
    grep -q "(outside the symbols) .* 100.0%" "$dir/stripped.txt"
  fi
  # Both forms reach the same board: the same transfers, calls and RPC on
  # each track, and the same kernel calls from the program and from its
  # handlers (the console executable's own heap asks the kernel for its
  # end, where the host build's heap is the machine's). Between tracks the
  # order may differ: in console time the IOP's answer comes as soon as the
  # next instruction, before the program waits for it.
  python3 - "$dir/boot.json" "$dir/elf.json" <<'PY'
import json, sys
def view(f):
    tracks = {}
    for e in json.load(open(f))["traceEvents"]:
        if e["ph"] != "M" and e["tid"] in (2, 3, 5, 6, 7, 8, 9) and e["name"] != "EndOfHeap":
            args = e.get("args", {})
            tracks.setdefault((e["tid"], args.get("in_handler", False)), []).append((e["name"], args.get("bytes")))
    return tracks
host, elf = view(sys.argv[1]), view(sys.argv[2])
assert host.keys() == elf.keys(), (host.keys(), elf.keys())
for track in host:
    assert host[track] == elf[track], ("host build and console executable differ", track)
PY
fi
echo ok
