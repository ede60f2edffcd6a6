#!/usr/bin/env python3
"""Makes a source of many small files for the scale benchmark: FILES files of MIN to MAX bytes
spread evenly over FOLDERS folders (one folder: all of them side by side, as in a phone's camera
folder), named like a camera names them, with DUPLICATES (a share, 0 to 1) of them exact copies
of earlier ones. Contents are slices of one random pool, each with its own number in front, so
every file that is not a duplicate is unique. The same arguments make the same source.

Usage: make_scale_source.py ROOT FILES FOLDERS [MIN MAX DUPLICATES]
       (defaults: 1024 16384 0.1)
"""
import os
import random
import sys


def main():
    root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    low = int(sys.argv[4]) if len(sys.argv) > 4 else 1024
    high = int(sys.argv[5]) if len(sys.argv) > 5 else 16384
    duplicates = float(sys.argv[6]) if len(sys.argv) > 6 else 0.1
    random.seed(23)
    pool = random.randbytes(8 << 20)
    per_folder = -(-files // folders)
    recent = []  # a few recent originals to duplicate: no list that grows with the count
    folder = None
    for i in range(files):
        if i % per_folder == 0:
            folder = os.path.join(root, f"DCIM{i // per_folder:06d}") if folders > 1 else root
            os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"IMG_{i:07d}.JPG")
        if recent and random.random() < duplicates:
            data = random.choice(recent)
        else:
            size = random.randint(low, high)
            start = random.randrange(0, len(pool) - size)
            data = i.to_bytes(8, "little") + pool[start:start + size - 8]
            recent.append(data)
            if len(recent) > 64:
                recent.pop(0)
        with open(path, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
