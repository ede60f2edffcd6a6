#!/usr/bin/env bash
# Makes a Takeout export as a Google Photos download comes, for the benchmark of archives read in
# place against extracting them first: three parts, as .zip and as .tgz, of about MB megabytes of
# photos and videos (default 2048) with a JSON beside each, laid out as the export lays them out
# ("Takeout/Google Photos/Photos from <year>/", album folders).
#   - photos: JPEGs of camera size made from a few ffmpeg noise frames, each made unique by its
#     own EXIF block (DateTimeOriginal) and padding; one in four has no EXIF at all, so only its
#     JSON dates it, as with WhatsApp images and screenshots
#   - videos: MP4s made by ffmpeg with a creation time, each made unique by a "free" box at its end
#   - about 20% of the files are exact duplicates: the same photo again in an album folder
#   - one photo's JSON lies in another part than the photo
#   - parts are cut by size as the export cuts them; each part is made by `zip` (deflate, level 1)
#     and by `tar czf`
# Usage: bench/make_takeout.sh OUT [MB]
#   OUT gets takeout-20261216T101010Z-00{1,2,3}.zip and .tgz, and export.txt saying what is where.
set -euo pipefail
out=${1:?usage: bench/make_takeout.sh OUT [MB]}
megabytes=${2:-2048}
for tool in ffmpeg zip tar python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d /tmp/sortwell-takeout-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A few base frames of noise (they do not compress, as photos do not) and base videos.
for i in 1 2 3 4; do
  ffmpeg -loglevel error -f lavfi -i "nullsrc=s=2400x1600,geq=random(1)*255:128+$i*20:128" \
    -frames:v 1 -q:v 3 "$work/base$i.jpg"
done
for i in 1 2; do
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30,noise=alls=40:allf=t" \
    -t 20 -c:v libx264 -preset ultrafast -b:v 24M -pix_fmt yuv420p \
    -metadata creation_time="2019-0$i-15T10:00:00Z" "$work/base$i.mp4"
done

python3 - "$work" "$out" "$megabytes" <<'PY'
import json, os, random, struct, subprocess, sys

work, out, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(27)
tree = os.path.join(work, "tree")
budget = megabytes * 1024 * 1024
bases = [open(os.path.join(work, f"base{i}.jpg"), "rb").read() for i in range(1, 5)]
videos = [open(os.path.join(work, f"base{i}.mp4"), "rb").read() for i in range(1, 3)]

def exif(date):
    # APP1 "Exif": a little-endian TIFF with IFD0 holding one pointer to the Exif IFD, which holds
    # DateTimeOriginal (0x9003, ASCII, 20 bytes).
    text = date.encode() + b"\0"
    ifd0 = struct.pack("<H", 1) + struct.pack("<HHII", 0x8769, 4, 1, 26) + struct.pack("<I", 0)
    exif_ifd = struct.pack("<H", 1) + struct.pack("<HHII", 0x9003, 2, 20, 44) + struct.pack("<I", 0)
    tiff = b"II*\0" + struct.pack("<I", 8) + ifd0 + exif_ifd + text
    body = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body

def padding(size):
    # APP15 segments of random bytes: unique and, like real photos, not compressible.
    out = b""
    while size > 0:
        n = min(size, 65000)
        out += b"\xff\xef" + struct.pack(">H", n + 2) + os.urandom(n)
        size -= n
    return out

files = []  # (path below the export, bytes, timestamp)
used = 0
n = 0
while used < budget * 0.8:
    n += 1
    year = 2015 + n % 8
    stamp = 1420070400 + (year - 2015) * 31536000 + n * 3600
    folder = f"Takeout/Google Photos/Photos from {year}"
    if n % 40 == 0:
        base = random.choice(videos)
        tail = os.urandom(4096)
        data = base + struct.pack(">I", len(tail) + 8) + b"free" + tail
        name = f"VID_{n:05d}.mp4"
    else:
        base = random.choice(bases)
        date = f"{year}:{1 + n % 12:02d}:{1 + n % 28:02d} 10:{n % 60:02d}:{n % 60:02d}"
        head = exif(date) if n % 4 else b""
        data = base[:2] + head + padding(random.randint(400_000, 1_600_000)) + base[2:]
        name = f"IMG_{n:05d}.jpg" if n % 4 else f"IMG-2019{n:05d}-WA0001.jpg"
    files.append((f"{folder}/{name}", data, stamp))
    used += len(data)
# About 20% exact duplicates: photos again in album folders.
originals = list(files)
while used < budget:
    path, data, stamp = random.choice(originals)
    album = f"Takeout/Google Photos/Album {random.randint(1, 5)}"
    name = os.path.basename(path)
    if any(p == f"{album}/{name}" for p, _, _ in files):
        continue
    files.append((f"{album}/{name}", data, stamp))
    used += len(data)

entries = []  # (path, bytes) in export order
for path, data, stamp in files:
    title = os.path.basename(path)
    meta = {"title": title, "description": "", "imageViews": "0",
            "creationTime": {"timestamp": str(stamp + 86400), "formatted": ""},
            "photoTakenTime": {"timestamp": str(stamp), "formatted": ""},
            "url": "https://photos.google.com/photo/x"}
    # Since 2024: "<name>.supplemental-metadata.json", cut to the export's 51 characters.
    base = title + ".supplemental-metadata"
    json_name = os.path.join(os.path.dirname(path), base[:46] + ".json")
    entries.append((path, data))
    entries.append((json_name, json.dumps(meta, indent=2).encode()))

# Parts cut by size, in export order.
parts, part, size = [], [], 0
target = sum(len(d) for _, d in entries) / 3
for entry in entries:
    part.append(entry)
    size += len(entry[1])
    if size >= target and len(parts) < 2:
        parts.append(part)
        part, size = [], 0
parts.append(part)
# One photo's JSON moves to the next part.
last = parts[0][-1]
moved = parts[0][-1] if last[0].endswith(".json") else parts[0][-2]
parts[0].remove(moved)
parts[1].insert(0, moved)

with open(os.path.join(out, "export.txt"), "w") as said:
    for number, entries_of in enumerate(parts, 1):
        names = []
        for path, data in entries_of:
            full = os.path.join(tree, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
            names.append(path)
        listing = os.path.join(work, f"part{number}.txt")
        with open(listing, "w") as f:
            f.write("\n".join(names) + "\n")
        stem = os.path.join(out, f"takeout-20261216T101010Z-{number:03d}")
        for old in (stem + ".zip", stem + ".tgz"):
            if os.path.exists(old):
                os.remove(old)
        subprocess.run(f"cd '{tree}' && zip -q -1 -@ '{stem}.zip' < '{listing}'", shell=True,
                       check=True)
        subprocess.run(["tar", "czf", stem + ".tgz", "-C", tree, "-T", listing], check=True)
        said.write(f"part {number}: {len(names)} entries, "
                   f"{sum(len(d) for _, d in entries_of)} bytes\n")
        for path in names:
            os.remove(os.path.join(tree, path))
    photos = sum(1 for p, _, _ in files)
    said.write(f"{photos} photos and videos ({len(files) - len(originals)} exact duplicates), "
               f"{photos} JSON files; {moved[0]} lies in part 2, its photo in part 1\n")
PY
cat "$out/export.txt"
ls -l "$out"
