#!/usr/bin/env bash
# The package as a user meets it, on a Debian 12 system that has never seen it: a minimal
# chroot made by debootstrap from Debian's packages (made once and kept, with the packages
# downloaded for it, in a cache on this machine). In it: `apt-get install ./sortwell_*.deb`
# pulls what the package needs; `sortwell --version`, a dry run and a real run of the sample
# source (scripts/make_sample.sh), the similar-photo finder (which loads the image-library
# module from /usr/lib/sortwell), the window started on the offscreen platform, `man sortwell`
# and the desktop entry under desktop-file-validate; then `apt-get remove` takes every path the
# package brought and nothing else, and leaves nothing of its own behind.
# Usage: scripts/chroot_test.sh DEB | --build BUILD-DIR   (as root; the network reaches the
#        Debian mirror. --build packs that build first, into a temporary folder.)
#   SORTWELL_CHROOT_CACHE: the cache (default /var/cache/sortwell-chroot)
#   SORTWELL_DEBIAN_MIRROR: the mirror (default http://deb.debian.org/debian)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${SORTWELL_CHROOT_CACHE:-/var/cache/sortwell-chroot}
mirror=${SORTWELL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" = 0 ] || { echo "The chroot test needs root (chroot, mounts)." >&2; exit 2; }
started=$SECONDS

work=$(mktemp -d /tmp/sortwell-chroot.XXXXXX)
system="$work/root"
cleanup() {
  for mount in var/cache/apt/archives dev proc; do
    umount -l "$system/$mount" 2>/dev/null || true
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
if [ "${1:-}" = --build ]; then
  deb=$("$root/scripts/package.sh" --pack "${2:?usage: scripts/chroot_test.sh --build BUILD-DIR}" \
    "$work/package" | tail -n 1)
else
  deb=$(realpath "${1:?usage: scripts/chroot_test.sh DEB | --build BUILD-DIR}")
fi

step() {
  echo "== $* ($((SECONDS - started)) s)"
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The system, made once: Debian 12 as debootstrap makes it, with man and the desktop entry
# checker a desktop has.
base="$cache/bookworm.tar"
mkdir -p "$cache/archives/partial"
if [ ! -f "$base" ]; then
  step "Making a Debian 12 system with debootstrap (kept in $cache)"
  fresh="$work/fresh"
  debootstrap --variant=minbase --include=man-db,desktop-file-utils \
    --cache-dir="$cache/archives" bookworm "$fresh" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; fail "debootstrap"; }
  tar -C "$fresh" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf --one-file-system "$fresh"
fi

step "A fresh copy of it"
mkdir "$system"
tar -C "$system" -xf "$base"
mount -t proc proc "$system/proc"
mount --bind /dev "$system/dev"
# Packages downloaded once serve every later run.
mount --bind "$cache/archives" "$system/var/cache/apt/archives"
cp /etc/resolv.conf "$system/etc/resolv.conf"
cat >"$system/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF

inside() {
  chroot "$system" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
# Every path of the system but those that change by themselves or hold this test's own files.
snapshot() {
  inside find / -xdev \( -path /proc -o -path /dev -o -path /sys -o -path /run -o -path /tmp \
    -o -path /root -o -path /var/cache -o -path /var/log -o -path /var/lib/apt \
    -o -path /var/lib/dpkg \) -prune -o -print | sort
}

# Up to date, as a user's system is, before anything of ours comes in. dpkg need not wait for
# the disk after each file in a system thrown away at the end.
echo force-unsafe-io >"$system/etc/dpkg/dpkg.cfg.d/sortwell-test-unsafe-io"
inside sh -c 'apt-get update -qq && apt-get upgrade -y -qq' >"$work/update.log" 2>&1 ||
  { cat "$work/update.log"; fail "apt-get update and upgrade"; }

step "apt-get install ./$(basename "$deb")"
cp "$deb" "$system/tmp/"
inside apt-get install -y --no-install-suggests "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
  { tail -30 "$work/install.log"; fail "apt-get install"; }
grep -E "^[0-9]+ upgraded, [0-9]+ newly installed" "$work/install.log" || true
snapshot >"$work/installed.txt"

step "sortwell --version"
version=$(inside sortwell --version)
echo "$version"
[[ $version == "Sortwell $(dpkg-deb --field "$deb" Version)"* ]] || fail "sortwell --version: $version"

step "The sample source, a dry run and a real run"
"$root/scripts/make_sample.sh" "$system/tmp/Sample source" >/dev/null
# run NAME COMMAND...: the command inside, which must finish with nothing wrong.
run() {
  local name=$1
  shift
  local status=0
  inside "$@" >"$work/$name.log" 2>&1 </dev/null || status=$?
  tail -n 1 "$work/$name.log" | sed "s/^/$name: /"
  [ "$status" = 0 ] && [ "$(tail -n 1 "$work/$name.log")" = Finished ] ||
    { cat "$work/$name.log"; fail "$name ended with status $status"; }
}
run "dry run" sortwell copy --dry-run "/tmp/Sample source" /tmp/Clean
[ ! -e "$system/tmp/Clean/Photos" ] || fail "the dry run copied photos"
run "copy" sortwell copy "/tmp/Sample source" /tmp/Clean
[ -f "$system/tmp/Clean/Photos/2019/2019-07/IMG_0101.JPG" ] || fail "the copy run kept no photo"

step "sortwell similar (the image-library module from /usr/lib/sortwell)"
run "similar" sortwell similar /tmp/Clean
ls "$system"/tmp/Clean/Reports/*_similar_photos/similar_photos.html >/dev/null ||
  fail "similar wrote no page"

step "Every library the programs and the module link is installed"
missing=$(inside ldd /usr/bin/sortwell /usr/bin/sortwell-window \
  /usr/lib/sortwell/libsortwell-imaging.so | grep "not found" || true)
[ -z "$missing" ] || fail "libraries not installed: $missing"

step "sortwell-window starts (offscreen platform)"
status=0
inside sh -c 'QT_QPA_PLATFORM=offscreen timeout 5 sortwell-window /tmp' >"$work/window.log" 2>&1 ||
  status=$?
# Still running when it was stopped: the window was up, not refused by a missing part.
[ "$status" = 124 ] || { cat "$work/window.log"; fail "sortwell-window ended with $status"; }

step "man sortwell"
inside man sortwell >"$work/man.txt" 2>&1 || { cat "$work/man.txt"; fail "man sortwell"; }
grep -q "sortwell copy \[--dry-run\] \[--reread\] \[--open-archives\] SOURCE CLEAN" "$work/man.txt" ||
  { head -20 "$work/man.txt"; fail "man sortwell shows no synopsis"; }

step "desktop-file-validate"
out=$(inside sh -c 'desktop-file-validate /usr/share/applications/*.desktop' 2>&1) ||
  fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"

step "apt-get remove sortwell: nothing left behind"
inside apt-get remove -y sortwell >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "remove"; }
state=$(inside dpkg-query -W -f='${db:Status-Status}' sortwell 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || fail "after apt-get remove, dpkg says: $state"
snapshot >"$work/removed.txt"
# What went is the package's own (its files, and its folders that were left empty), all of its
# files went, and nothing came that was not there after the install (nothing the programs wrote
# outside the folders they were given, no state of the package's own).
dpkg-deb --contents "$deb" | awk '{ sub(/^\./, "", $6); sub(/\/$/, "", $6); print $6 }' |
  sort >"$work/package.txt"
comm -23 "$work/installed.txt" "$work/removed.txt" >"$work/gone.txt"
# (The icon theme's cache is the system's, made again or dropped by its trigger as icons come
# and go.)
comm -23 "$work/gone.txt" "$work/package.txt" | grep -v '/icon-theme\.cache$' \
  >"$work/gone-other.txt" || true
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort |
  comm -23 - "$work/gone.txt" >"$work/left.txt"
comm -13 "$work/installed.txt" "$work/removed.txt" >"$work/new.txt"
[ ! -s "$work/left.txt" ] || { cat "$work/left.txt"; fail "apt-get remove left these files"; }
[ ! -s "$work/gone-other.txt" ] || { cat "$work/gone-other.txt"; fail "apt-get remove took these"; }
[ ! -s "$work/new.txt" ] || { cat "$work/new.txt"; fail "these came after the install"; }
echo "$(wc -l <"$work/gone.txt") paths went, as the package brought them."

step "Passed"
