#!/usr/bin/env bash
# A power cut in the middle of a copy run: the run goes on inside a small virtual machine whose
# disk is an image file on this machine, and the machine is killed (SIGKILL to qemu) at a chosen
# moment. What the guest kernel held in its page cache and had not yet written to the virtual
# disk is gone, as it is when the power goes; tests/e2e/power_cut_test.cpp then mounts the image
# here, finishes the run and checks that nothing was lost.
#
# The guest: Debian's kernel (from the linux-image-amd64 package, downloaded once into the cache
# and unpacked, never installed) and a busybox initramfs made here. It has no root file system
# of its own: this machine's / is shared into it read-only (virtio-9p) and the job runs chrooted
# into that share, so it runs the freshly built program with this machine's libraries, reads the
# source at the same path as here, and writes only to the virtual disk (mounted at /mnt) and to
# a tmpfs at /run (TMPDIR in the job). /tmp stays this machine's, so that a build or a source
# under /tmp is found there.
#
# What is simulated, exactly:
# - Lost: every write that the guest had not issued to its disk when it was killed: dirty pages
#   of files and folders, the file system's journal not yet committed, SQLite's log pages not
#   yet synced. The guest's writeback is made eager (dirty pages may go out after 1 s instead
#   of 30 s), so that the moments at which unflushed data reaches the disk vary between trials
#   and more of the orders a loaded real machine could produce are tried.
# - Kept: every write that the guest had issued before it was killed. The disk is
#   cache=writeback with the guest's flushes honoured (each flush is an fdatasync here; never
#   cache=unsafe, which would drop flushes): what qemu had handed to this machine survives
#   qemu's death in this machine's page cache. So a drive that reorders writes or loses its
#   own volatile cache between flushes is NOT simulated: a write the guest issued but never
#   flushed always survives. This errs on the kind side only for the drive's cache; the page
#   cache, where nearly all unflushed data of a run waits, is lost in full.
# - A lighter way that also loses the drive's cache would be dm-log-writes on a loop device
#   (replaying only writes up to a flush or FUA): it needs device-mapper in this machine's
#   kernel, which these machines do not have.
#
# KVM is used where /dev/kvm can be opened; otherwise qemu emulates the processor (TCG), which
# changes only the speed, not what is kept or lost. An emulated processor on a busy machine can
# miss the timer check of the guest's early boot, which then stops the kernel: no_timer_check.
#
# Usage: scripts/power_cut.sh prepare CACHE
#          Makes CACHE/vmlinuz and CACHE/initrd (once; needs apt-get download).
#        scripts/power_cut.sh run CACHE DISK FSTYPE PROGRAM SOURCE CLEAN KILL WORK
#          Boots the guest with the image DISK (already formatted: ext4, exfat or vfat) and
#          runs `PROGRAM copy SOURCE /mnt/CLEAN` in it. KILL is the number of seconds after the
#          run starts at which the power goes, or "end" to cut it right after the run ends.
#          WORK is a folder for the console log and the job. Prints one line:
#            "cut during the run after S s"  or  "cut after the run ended with status N in S s"
#          Exits 1 if the guest never started the run.
set -euo pipefail

die() {
  echo "power_cut.sh: $*" >&2
  exit 2
}

# Made part of the cache's name check: a cached initrd made by another version of the init below
# is made again.
INIT_VERSION=2

# Modules the guest loads (with what they need, from modules.dep), in this order.
GUEST_MODULES=(virtio_pci virtio_blk 9pnet_virtio 9p crc32c_generic ext4 exfat nls_cp437
  nls_iso8859-1 nls_utf8 vfat)

prepare() {
  local cache=$1
  [ -s "$cache/vmlinuz" ] && [ -s "$cache/initrd" ] &&
    [ "$(cat "$cache/init_version" 2>/dev/null)" = "$INIT_VERSION" ] && return 0
  command -v busybox >/dev/null || die "busybox is missing (Debian: busybox-static)"
  busybox --list | grep -qx cpio || die "this busybox has no cpio"
  mkdir -p "$cache"
  local work
  work=$(mktemp -d "$cache/prepare.XXXXXX")
  # The kernel package that linux-image-amd64 names today.
  local package
  package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  [ -n "$package" ] || die "apt-cache does not know linux-image-amd64 (run apt-get update)"
  (cd "$work" && apt-get download "$package" >/dev/null 2>&1) ||
    die "apt-get download $package failed"
  dpkg-deb -x "$work"/*.deb "$work/x"
  local version
  version=$(ls "$work/x/lib/modules")
  busybox depmod -b "$work/x" "$version"

  local root=$work/tree
  mkdir -p "$root"/{bin,proc,sys,dev,host,lib/modules/"$version"}
  cp "$(command -v busybox)" "$root/bin/busybox"
  local dep=$work/x/lib/modules/$version/modules.dep
  local order=()
  for module in "${GUEST_MODULES[@]}"; do
    local line
    line=$(grep -E "/${module}\.ko:" "$dep") || die "no module $module in $package"
    # modules.dep lists what a module needs, the deepest last.
    local needs=(${line#*:})
    for ((i = ${#needs[@]} - 1; i >= 0; i--)); do order+=("${needs[i]}"); done
    order+=("${line%%:*}")
  done
  local loaded=()
  for path in "${order[@]}"; do
    [[ " ${loaded[*]} " == *" $path "* ]] && continue
    loaded+=("$path")
    cp "$work/x/lib/modules/$version/$path" "$root/lib/modules/$(basename "$path")"
  done
  printf '%s\n' "${loaded[@]##*/}" >"$root/lib/modules/order"

  cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in $(cat /lib/modules/order); do insmod /lib/modules/$module 2>/dev/null; done
for word in $(cat /proc/cmdline); do
  case $word in
    sortwell.job=*) job=${word#sortwell.job=} ;;
    sortwell.fs=*) fs=${word#sortwell.fs=} ;;
  esac
done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 host /host ||
  echo "SORTWELL-GUEST-FAILED no share"
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
mount -t tmpfs run /host/run
mount -t "$fs" /dev/vda /host/mnt || echo "SORTWELL-GUEST-FAILED no disk"
# Dirty pages may reach the disk at any moment after a second, not only after half a minute.
echo 100 >/proc/sys/vm/dirty_expire_centisecs
echo 50 >/proc/sys/vm/dirty_writeback_centisecs
chroot /host /bin/sh "$job"
# The power is cut from outside; nothing here flushes anything.
while :; do sleep 3600; done
EOF
  chmod +x "$root/init"
  (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1 >"$work/initrd")
  cp "$work/x/boot/vmlinuz-$version" "$work/vmlinuz"
  mv "$work/initrd" "$cache/initrd"
  mv "$work/vmlinuz" "$cache/vmlinuz"
  echo "$INIT_VERSION" >"$cache/init_version"
  rm -rf "$work"
}

# Seconds since the epoch with fractions, from bash alone.
now() {
  echo "${EPOCHREALTIME}"
}

seconds_between() {
  awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", b - a}'
}

run() {
  local cache=$1 disk=$2 fs=$3 program=$4 source=$5 clean=$6 kill_after=$7 work=$8
  prepare "$cache"
  mkdir -p "$work"
  local job=$work/job.sh console=$work/console.log
  [[ "$job" != *[[:space:]]* ]] || die "the work folder's path must have no spaces: $work"
  {
    echo '#!/bin/sh'
    echo 'export TMPDIR=/run'
    echo 'echo SORTWELL-RUN-START >/dev/console'
    printf '%q copy %q %q >/run/run.log 2>&1\n' "$program" "$source" "/mnt/$clean"
    echo 'echo "SORTWELL-RUN-END $?" >/dev/console'
  } >"$job"
  : >"$console"
  local accel=tcg
  if [ -c /dev/kvm ] && { : <>/dev/kvm; } 2>/dev/null; then accel=kvm; fi
  qemu-system-x86_64 -accel "$accel" -m 1024 -smp 1 -nographic -no-reboot \
    -kernel "$cache/vmlinuz" -initrd "$cache/initrd" \
    -append "console=ttyS0 quiet panic=-1 no_timer_check sortwell.job=$job sortwell.fs=$fs" \
    -drive "file=$disk,format=raw,if=virtio,cache=writeback" \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    -serial "file:$console" -monitor none -display none </dev/null >"$work/qemu.log" 2>&1 &
  local qemu=$!
  # The shell's own note of a job killed ("Killed") is kept out of the output that is parsed.
  cut_power() {
    { kill -KILL "$qemu" && wait "$qemu"; } 2>/dev/null || true
  }
  local started="" deadline=""
  local boot_limit=$(($(date +%s) + 600))
  while :; do
    if ! kill -0 "$qemu" 2>/dev/null; then
      wait "$qemu" || true
      die "qemu ended by itself: $(tail -c 2000 "$console" "$work/qemu.log")"
    fi
    if [ -z "$started" ]; then
      if grep -q SORTWELL-GUEST-FAILED "$console" || [ "$(date +%s)" -gt "$boot_limit" ]; then
        cut_power
        echo "the guest never started the run:" >&2
        tail -c 3000 "$console" >&2
        exit 1
      fi
      if grep -q SORTWELL-RUN-START "$console"; then
        started=$(now)
        [ "$kill_after" = end ] ||
          deadline=$(awk -v a="$started" -v b="$kill_after" 'BEGIN {printf "%.6f", a + b}')
      fi
    else
      local ended
      ended=$(grep -a -o 'SORTWELL-RUN-END [0-9]*' "$console" || true)
      if [ -n "$ended" ]; then
        cut_power
        printf 'cut after the run ended with status %s in %s s\n' "${ended##* }" \
          "$(seconds_between "$started" "$(now)")"
        return 0
      fi
      if [ -n "$deadline" ] && awk -v now="$(now)" -v at="$deadline" 'BEGIN {exit !(now >= at)}'
      then
        local cut
        cut=$(now)
        cut_power
        # The run may have ended in the last moment before the cut.
        ended=$(grep -a -o 'SORTWELL-RUN-END [0-9]*' "$console" || true)
        if [ -n "$ended" ]; then
          printf 'cut after the run ended with status %s in %s s\n' "${ended##* }" \
            "$(seconds_between "$started" "$cut")"
        else
          printf 'cut during the run after %s s\n' "$(seconds_between "$started" "$cut")"
        fi
        return 0
      fi
    fi
    sleep 0.02
  done
}

case "${1:-}" in
  prepare) prepare "${2:?usage: power_cut.sh prepare CACHE}" ;;
  run)
    [ $# = 9 ] || die "usage: power_cut.sh run CACHE DISK FSTYPE PROGRAM SOURCE CLEAN KILL WORK"
    shift
    run "$@"
    ;;
  *) die "usage: power_cut.sh prepare CACHE | run CACHE DISK FSTYPE PROGRAM SOURCE CLEAN KILL WORK" ;;
esac
