#!/bin/sh
# Builds and runs the count_source benchmark: its time against
# `find SOURCE -type f -printf '%s\n'` over one tree of 100,000 files in 5,000 folders.
# Usage: bench/count_source.sh [BUILD_FOLDER]   (default: build-bench beside the sources)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target count_source_bench -j"${JOBS:-1}"
"$build/bench/count_source_bench"
