#!/usr/bin/env bash
# The first thing to try: makes a small sample source, runs a dry run of it and then a real
# run into a Clean folder, and shows where every file went.
# Usage: scripts/try.sh [build-dir] [folder]
#        (the sample and its Clean folder go to the folder, by default /tmp/sortwell-try)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sortwell=${1:-$root/build}/app/cli/sortwell
place=${2:-/tmp/sortwell-try}
rm -rf "$place"
"$root/scripts/make_sample.sh" "$place/Sample source"
echo
echo "== A dry run: everything is checked, nothing is copied"
"$sortwell" copy --dry-run "$place/Sample source" "$place/Clean" || true
echo
echo "== The real run"
"$sortwell" copy "$place/Sample source" "$place/Clean" || true
echo
echo "== Where the files went (reports in $place/Clean/Reports)"
(cd "$place/Clean" && find . -path ./Reports -prune -o -type f -print | sed 's|^\./||' | sort)
