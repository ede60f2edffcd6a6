#!/usr/bin/env bash
# Saves a PNG of the window after a dry run of a small folder, as an Xvfb display shows it: the
# finished state with its status lines and log, for a person to look at; and one of its About box
# beside it (OUT_about.png).
# Usage: scripts/screenshot.sh [OUT.png] [build-dir]   (default: /tmp/sortwell-window.png, build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/sortwell-window.png}
build=${2:-$root/build}
cmake --build "$build" --target window_screenshot -j2 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source="$work/Old drive"
mkdir -p "$source/DCIM/100CANON" "$source/Backup of phone" "$source/Documents"
corpus="$root/../shared/corpus/files/jpeg"
n=0
for photo in "$corpus"/*; do
  [ -f "$photo" ] || continue
  cp "$photo" "$source/DCIM/100CANON/"
  n=$((n + 1))
  [ "$n" -ge 4 ] && break
done
# A copy of one photo in the phone backup, so the run finds a duplicate; a few other files.
first=$(ls "$source/DCIM/100CANON" | head -n 1)
[ -n "$first" ] && cp "$source/DCIM/100CANON/$first" "$source/Backup of phone/"
printf 'Dear Sam,\n' > "$source/Documents/letter.txt"
printf 'list\n' > "$source/Documents/shopping.txt"

# A session's runtime folder, as a desktop login gives one (the toolkit warns without it).
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" "$build/tests/window/window_screenshot" "$source" "$work/Clean" "$out"
