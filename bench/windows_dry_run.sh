#!/usr/bin/env bash
# The Windows build at scale: a dry run of FILES made files (1 to 64 KB, 100 to a folder, a fifth
# of them duplicates) by the Windows program under Wine and by the Linux program, over one
# source. Wine is not Windows, so its time is no measure of the program on Windows: this checks
# that the run finishes and that its reports equal the Linux build's, once the systems' own forms
# are brought to one (paths, line ends) and what differs between any two runs is masked (run ids,
# times, free space). Prints both times for the record.
# Usage: bench/windows_dry_run.sh [build-dir] [windows-build-dir] [files]
#        (defaults: build build-windows 10000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
windows_build=$(cd "${2:-$root/build-windows}" && pwd)
files=${3:-10000}
linux_program=$build/app/cli/sortwell
windows_program=$windows_build/app/cli/sortwell.exe
for program in "$linux_program" "$windows_program"; do
  [ -x "$program" ] || { echo "not built: $program" >&2; exit 1; }
done
work=$(mktemp -d /tmp/sortwell-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "Making $files source files in $work/source ..."
python3 "$root/bench/make_bench_source.py" "$work/source" "$files" 1024 65536 16000 100

windows_form() { printf 'Z:%s' "$1" | tr / '\\'; }

# timed LABEL COMMAND...: its status (0 or 3: finished) and seconds, its output in LABEL.log.
timed() {
  local label=$1; shift
  local start status=0
  start=$(date +%s%N)
  TZ=UTC LC_ALL=C.UTF-8 "$@" > "$work/$label.log" 2>&1 || status=$?
  printf '%-8s exit %d, %.1f s\n' "$label" "$status" \
    "$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { print ns / 1e9 }')"
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    tail -5 "$work/$label.log" >&2
    exit 1
  fi
}

timed linux "$linux_program" copy --dry-run "$work/source" "$work/CleanLinux"
timed windows "$root/scripts/wine_run.sh" --prefix "$windows_build/wine" "$windows_program" \
  copy --dry-run "$(windows_form "$work/source")" "$(windows_form "$work/CleanWindows")"

python3 - "$work" "$(windows_form "$work")" <<'PY'
import pathlib, re, sys
work, windows_work = sys.argv[1], sys.argv[2]
MASKS = [
    (re.compile(r"[0-9]{8}_[0-9]{6}_[0-9a-f]{6}"), "<run id>"),
    (re.compile(r"(Started: |Ended: |Time taken: )[^<\r\n]*"), r"\1<masked>"),
    (re.compile(r"(Free space on that drive: )[^<\r\n]*"), r"\1<masked>"),
]
def reports(side, text_of):
    folders = list((pathlib.Path(work) / f"Clean{side}" / "Reports").iterdir())
    folder = next(f for f in folders if f.is_dir() and f.name.endswith("_dry_run"))
    out = {}
    for file in sorted(p for p in folder.rglob("*") if p.is_file()):
        text = text_of(file.read_text(encoding="utf-8-sig", errors="surrogateescape"))
        text = text.replace("\r", "")
        for pattern, mask in MASKS:
            text = pattern.sub(mask, text)
        out[str(file.relative_to(folder))] = text
    return out
linux = reports("Linux", lambda t: t.replace(work + "/CleanLinux", "<clean>").replace(work, "<work>"))
def as_here(text):
    text = text.replace(windows_work + "\\CleanWindows", "<clean>").replace(windows_work, "<work>")
    return text.replace("\\", "/")
windows = reports("Windows", as_here)
differ = sorted(name for name in set(linux) | set(windows) if linux.get(name) != windows.get(name))
rows = sum(t.count("\n") for n, t in linux.items() if n.endswith(".csv"))
print(f"reports: {len(linux)} files, {rows} CSV lines; "
      + ("equal on both builds" if not differ else "differ: " + ", ".join(differ)))
for name in differ[:2]:
    a, b = linux.get(name, "").splitlines(), windows.get(name, "").splitlines()
    first = next((i for i in range(max(len(a), len(b)))
                  if (a[i] if i < len(a) else None) != (b[i] if i < len(b) else None)), None)
    print(f"  {name}, first at line {first + 1}:\n    linux:   {a[first] if first < len(a) else ''}"
          f"\n    windows: {b[first] if first < len(b) else ''}")
sys.exit(1 if differ else 0)
PY
