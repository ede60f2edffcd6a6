#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine, in a copy of the Windows build's Wine
# prefix that has never seen it: setup.exe /S installs into Program Files with its Start-menu
# entries and its line in the installed programs; the installed `sortwell.exe --version`, then a
# dry run and a real run of the sample source (scripts/make_sample.sh); then the uninstaller
# (/S) takes every file, entry and registry key the installer made, and nothing else. The
# portable .zip is unpacked and its program run too.
# Usage: scripts/windows_package_test.sh [WINDOWS-BUILD-DIR]   (default: build-windows; it packs
#        that build first, into a temporary folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
started=$SECONDS
work=$(mktemp -d /var/tmp/sortwell-windows-package.XXXXXX)
export WINEPREFIX=$work/wine
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
step() {
  echo "== $* ($((SECONDS - started)) s)"
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# win PROGRAM ARGUMENT...: a Windows program under Wine in this test's prefix, its status kept.
win() {
  "$root/scripts/wine_run.sh" --prefix "$WINEPREFIX" "$@"
}
# Waits until every program of the prefix has ended (the uninstaller runs on from a copy of
# itself after the one started returns) and Wine has written the registry out.
settle() {
  wineserver -w >/dev/null 2>&1 || true
}
# Every file of the Windows drive but Wine's own temporary and cache folders.
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . \( -ipath '*/temp' -o -ipath './windows' \) -prune \
    -o -print) | sort
}

step "Packing the build"
"$root/scripts/package.sh" --pack-windows "$build" "$work/package" >"$work/pack.log" 2>&1 ||
  { cat "$work/pack.log"; fail "packing"; }
setup=$(ls "$work"/package/sortwell-*-setup.exe)
portable=$(ls "$work"/package/sortwell-*-portable.zip)
version=$(basename "$setup" | sed 's/^sortwell-\(.*\)-setup\.exe$/\1/')
ls -l "$setup" "$portable" | awk '{ print $5, $9 }'

step "A Windows that has never seen the program"
[ -f "$build/wine/system.reg" ] || fail "no Wine prefix in $build (scripts/windows.sh makes it)"
cp -a "$build/wine" "$WINEPREFIX"
snapshot >"$work/before.txt"

step "setup.exe /S"
win "$setup" /S || fail "the installer ended with status $?"
settle
program="$WINEPREFIX/drive_c/Program Files/Sortwell"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Sortwell"
for file in "$program/sortwell.exe" "$program/Read me.txt" "$program/Copyright.txt" \
            "$program/uninstall.exe" "$menu/Sortwell command line.lnk" "$menu/Read me.lnk" \
            "$menu/Uninstall Sortwell.lnk"; do
  [ -f "$file" ] || fail "the installer did not make ${file#"$WINEPREFIX"/}"
done
grep -q 'Uninstall\\\\Sortwell\]' "$WINEPREFIX/system.reg" ||
  fail "the installer did not list the program among the installed ones"
grep -q '"DisplayVersion"="'"$version"'"' "$WINEPREFIX/system.reg" ||
  fail "the installed programs' list does not show version $version"

step "The installed sortwell.exe --version"
installed='C:\Program Files\Sortwell\sortwell.exe'
shown=$(win "$installed" --version | tr -d '\r')
echo "$shown"
[[ $shown == "Sortwell $version"* ]] || fail "sortwell --version said: $shown"

step "The sample source, a dry run and a real run"
"$root/scripts/make_sample.sh" "$work/Sample source" >/dev/null
# run NAME ARGUMENT...: the installed program, which must finish with nothing wrong.
run() {
  local name=$1 status=0
  shift
  win "$installed" "$@" >"$work/$name.log" 2>&1 </dev/null || status=$?
  local last
  last=$(tr -d '\r' <"$work/$name.log" | tail -n 1)
  echo "$name: $last"
  [ "$status" = 0 ] && [ "$last" = Finished ] ||
    { cat "$work/$name.log"; fail "$name ended with status $status"; }
}
source_folder="Z:$(echo "$work/Sample source" | tr / '\\')"
clean="Z:$(echo "$work/Clean" | tr / '\\')"
run "dry run" copy --dry-run "$source_folder" "$clean"
[ ! -e "$work/Clean/Photos" ] || fail "the dry run copied photos"
run "copy" copy "$source_folder" "$clean"
[ -f "$work/Clean/Photos/2019/2019-07/IMG_0101.JPG" ] || fail "the copy run kept no photo"

step "uninstall.exe /S"
win "$program/uninstall.exe" /S || fail "the uninstaller ended with status $?"
settle
[ ! -e "$program" ] || fail "the uninstaller left $(ls "$program")"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu folder"
! grep -q 'Uninstall\\\\Sortwell\]' "$WINEPREFIX/system.reg" ||
  fail "the uninstaller left the program among the installed ones"
snapshot >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" || fail "the drive differs from before the install"

step "The portable .zip"
mkdir "$work/portable"
(cd "$work/portable" && cmake -E tar xf "$portable")
unpacked="$work/portable/sortwell-$version"
ls "$unpacked"
shown=$(win "$unpacked/sortwell.exe" --version | tr -d '\r')
[[ $shown == "Sortwell $version"* ]] || fail "the portable sortwell --version said: $shown"
step "Passed"
