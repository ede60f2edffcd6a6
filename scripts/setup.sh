#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages), then configures and builds:
# the programs first, then (unless --program) the tests, benchmarks and everything else.
# Safe to run again: it installs only what is missing and says nothing when all is there.
# Usage: scripts/setup.sh [--program | --no-build] [build-dir]   (default: build)
#        --no-build: only install what is missing
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libsqlite3-dev sqlite3 libssl-dev libpcre2-dev libutf8proc-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libimage-exiftool-perl ffmpeg
  rsync time python3
  dosfstools fusefat exfatprogs exfat-fuse ntfs-3g e2fsprogs qemu-system-x86 busybox-static
  imagemagick
  libvips-dev libheif1 chromium fonts-dejavu-core
  nlohmann-json3-dev libarchive-dev zip unzip
  qt6-base-dev qt6-svg-dev xvfb libxcb1-dev dbus-daemon
  git dpkg-dev lintian appstream desktop-file-utils man-db debootstrap
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

only_program=no
case "${1:-}" in
  --program) only_program=yes; shift ;;
  --no-build) exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target sortwell sortwell-window
[ "$only_program" = yes ] || cmake --build "$build" -j"$(nproc)"
