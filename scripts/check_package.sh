#!/usr/bin/env bash
# The checks of the Debian package that need no machine of its own: its file list against
# packaging/files.txt, its fields (the dependencies come from dpkg-shlibdeps), lintian with no
# error, the metainfo under appstreamcli, the desktop entry under desktop-file-validate, the
# manual pages without a warning from groff, the completion as bash reads it, and no trace of the
# build folder in what is installed.
# Usage: scripts/check_package.sh DEB
#        scripts/check_package.sh --build BUILD-DIR   (packs that build first, into a temporary
#                                                      folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build=
if [ "${1:-}" = --build ]; then
  build=$(cd "${2:?usage: scripts/check_package.sh --build BUILD-DIR}" && pwd)
  deb=$("$root/scripts/package.sh" --pack "$build" "$work/out" | tail -n 1)
else
  deb=${1:?usage: scripts/check_package.sh DEB | --build BUILD-DIR}
fi

failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

echo "== $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Depends

# Every file it installs, and none else.
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort \
  >"$work/files.txt"
if ! diff -u <(sort "$root/packaging/files.txt") "$work/files.txt" >"$work/files.diff"; then
  fail "the package's files differ from packaging/files.txt:"
  cat "$work/files.diff"
fi

# Dependencies found from the libraries linked, not written by hand: the C library is one.
depends=$(dpkg-deb --field "$deb" Depends)
[[ $depends == *libc6* && $depends == *libsqlite3* ]] ||
  fail "the dependencies do not name the libraries linked: $depends"

# lintian: errors fail; warnings and notes are shown.
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1; then
  fail "lintian found errors:"
fi
cat "$work/lintian.txt"

root_fs="$work/root"
dpkg-deb --extract "$deb" "$root_fs"
for metainfo in "$root_fs"/usr/share/metainfo/*.xml; do
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli: $(basename "$metainfo")"
done
for entry in "$root_fs"/usr/share/applications/*.desktop; do
  out=$(desktop-file-validate "$entry" 2>&1) || true
  [ -z "$out" ] || fail "desktop-file-validate: $out"
done
for page in "$root_fs"/usr/share/man/man1/*.1.gz; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || true
  [ -z "$out" ] || fail "man $(basename "$page"): $out"
done
for completion in "$root_fs"/usr/share/bash-completion/completions/*; do
  bash -n "$completion" || fail "bash cannot read $(basename "$completion")"
done
if [ -n "$build" ]; then
  for program in "$root_fs"/usr/bin/* "$root_fs"/usr/lib/sortwell/*; do
    ! grep -qF "$build" "$program" || fail "$(basename "$program") names the build folder $build"
  done
fi

[ "$failed" = 0 ] && echo "The package passed every check."
exit "$failed"
