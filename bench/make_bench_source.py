#!/usr/bin/env python3
"""A made source for the copy-run benchmarks: COUNT files of LOW to HIGH bytes (random, of
exponential sizes about MEAN), PER to a folder, about a fifth of them exact duplicates of an
earlier one. Names, sizes and duplicates come from a fixed seed, the bytes from os.urandom.
Usage: make_bench_source.py FOLDER COUNT LOW HIGH MEAN PER"""
import os, random, sys
root, count, low, high, mean, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
random.seed(7)
made = []
for i in range(count):
    folder = os.path.join(root, f"folder{i // per:04d}")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"IMG_{i:06d}.JPG")
    if made and random.random() < 0.2:
        data = open(random.choice(made), "rb").read()  # an exact duplicate
    else:
        size = int(min(high, max(low, random.expovariate(1 / mean))))
        data = os.urandom(size)
        made.append(path)
    with open(path, "wb") as out:
        out.write(data)
